// The one error type of the library: a list of located messages.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace lumox {

class Node;

/// One located message. Line and column are 1-based byte positions; 0 means
/// "no location", and an empty filename means "no file".
struct ErrorMessage {
    std::filesystem::path filename;
    int line = 0;
    int column = 0;
    std::string message;

    /// The message with its location prefix: "f.i:4:7: text", "f.i:4: text",
    /// "f.i: text", or just "text" when there is no filename.
    std::string str() const;
};

/// Every line's str(), joined by '\n' (no trailing newline).
std::string join_messages(const std::vector<ErrorMessage>& messages);

/// Every failure of the library is thrown as an Error holding one or more
/// located messages; what() joins them, one per line.
class Error : public std::exception {
public:
    /// Keeps a copy of the messages; what() is join_messages() of them.
    explicit Error(const std::vector<ErrorMessage>& messages);
    /// One message without location; what() is the text itself.
    explicit Error(const std::string& message);
    /// One message located at `node` (unlocated when `node` is null);
    /// what() is that message's str().
    Error(const std::string& message, const Node* node);

    ~Error() override;
    const char* what() const noexcept override;

    const std::vector<ErrorMessage>& messages() const noexcept { return messages_; }

private:
    std::vector<ErrorMessage> messages_;
    std::string what_;
};

}  // namespace lumox
