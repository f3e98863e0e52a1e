// The located messages of one parse, in the order they were reported.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumox/error.hpp"

namespace lumox_detail {

class Messages {
public:
    /// Messages kept per parse, besides the syntax error that ends it: a
    /// binary file would otherwise yield one message per byte. The rest are
    /// counted and summed up in one message after those kept.
    static constexpr std::size_t max_kept = 1000;

    explicit Messages(std::shared_ptr<const std::filesystem::path> file) : file_(std::move(file)) {}

    /// The file every message of the parse names (null for a text).
    const std::shared_ptr<const std::filesystem::path>& file() const { return file_; }
    /// Records `text` at `line` and `column` of the file, or only counts it
    /// once max_kept messages are kept.
    void report(int line, int column, std::string text);
    /// Records `text` whatever the count: the syntax error that ends a parse.
    void report_final(int line, int column, std::string text);
    /// Whether anything was reported (kept or counted).
    bool any() const { return !list_.empty() || dropped_ > 0; }
    /// Adds the summary of the messages counted but not kept, after those
    /// kept; called once at the end of the parse.
    void finish();
    const std::vector<lumox::ErrorMessage>& list() const { return list_; }

private:
    std::shared_ptr<const std::filesystem::path> file_;
    std::vector<lumox::ErrorMessage> list_;
    std::size_t dropped_ = 0;
};

}  // namespace lumox_detail
