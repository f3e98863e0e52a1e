// Located messages and the library's error type.
#include "lumox/error.hpp"

#include "lumox/node.hpp"

namespace lumox {

// A line shows only with a file name, and a column only with a positive line: `a.cfg`, 3, 0 gives
// `a.cfg:3: ` before the message.
std::string ErrorMessage::str() const {
    if (filename.empty()) return message;
    std::string out = filename.native();
    if (line > 0) {
        out += ':';
        out += std::to_string(line);
        if (column > 0) {
            out += ':';
            out += std::to_string(column);
        }
    }
    out += ": ";
    out += message;
    return out;
}

std::string join_messages(const std::vector<ErrorMessage>& messages) {
    std::string out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // The newline goes between messages, so one message gets none and an empty list gives an
        // empty string.
        if (i) out += '\n';
        out += messages[i].str();
    }
    return out;
}

Error::Error(const std::vector<ErrorMessage>& messages) : messages_(messages), what_(join_messages(messages)) {}

Error::Error(const std::string& message) : messages_{ErrorMessage{{}, 0, 0, message}}, what_(message) {}

Error::Error(const std::string& message, const Node* node) : Error(message) {
    // The delegated constructor has already stored one unlocated message, which a null node leaves
    // as it is.
    if (!node) return;
    ErrorMessage& m = messages_.front();
    m.filename = node->filename();
    m.line = node->line();
    m.column = node->column();
    // Rebuilt last, since what_ still holds the bare message without the location.
    what_ = m.str();
}

Error::~Error() = default;

const char* Error::what() const noexcept { return what_.c_str(); }

}  // namespace lumox
