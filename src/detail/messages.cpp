// The located messages of one parse.
#include "detail/messages.hpp"

#include <utility>

namespace lumox_detail {

void Messages::report(int line, int column, std::string text) {
    if (list_.size() >= max_kept) {
        ++dropped_;
        return;
    }
    report_final(line, column, std::move(text));
}

void Messages::report_final(int line, int column, std::string text) {
    list_.push_back(lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), line, column, std::move(text)});
}

void Messages::finish() {
    if (dropped_ == 0) return;
    // After the messages kept, before the syntax error (if any) that was
    // recorded past the limit.
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(max_kept),
                 lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), 0, 0,
                                     "too many errors: " + std::to_string(dropped_) + " more not shown"});
    dropped_ = 0;
}

}  // namespace lumox_detail
