// The object one parse runs in: it holds the input, the file name and the
// messages, and wires a scanner, a tree builder and the parser together.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "detail/input_buffer.hpp"
#include "detail/messages.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox_detail {

class ParseDriver {
public:
    /// Largest input the scanner takes: its positions are signed 32-bit
    /// counts, and so is the column just after its last byte (one more than
    /// the length on a single line), hence one less than the largest such
    /// count.
    static constexpr std::size_t max_input_size = 2147483646;

    ParseDriver(const std::filesystem::path& file, const std::string& input);
    ParseDriver(const std::filesystem::path& file, std::string&& input);
    /// Parses `input` in place, without a copy: the caller keeps it alive and
    /// unchanged for the driver's lifetime.
    struct Borrow {};
    ParseDriver(const std::filesystem::path& file, std::string_view input, Borrow);
    /// Parses `input`, which the driver takes, and gives its pages back to
    /// the system as the parse moves past them (the tree keeps copies of
    /// what it needs), so that input and tree are not both whole at once.
    ParseDriver(const std::filesystem::path& file, InputBuffer&& input);
    ParseDriver(const ParseDriver&) = delete;
    ParseDriver& operator=(const ParseDriver&) = delete;

    /// Runs the parse, once. True when the input was accepted and nothing
    /// was reported.
    bool parse();

    const std::vector<lumox::ErrorMessage>& errors() const { return messages_.list(); }
    /// Hands the finished root to the caller (empty unless parse() succeeded).
    std::unique_ptr<lumox::Root> take_root() { return std::move(root_); }
    /// Inputs longer than this are refused by parse() (lowered by tests).
    void set_input_limit(std::size_t limit) { input_limit_ = limit; }
    /// The input behind the parse goes back in steps of at least this many
    /// bytes (lowered by tests).
    void set_release_step(std::size_t step) { release_step_ = step; }
    /// Bytes of the input given back so far.
    std::size_t released() const { return buffer_.released(); }
    /// Whether the tree holds an include directive.
    bool built_includes() const { return built_includes_; }

private:
    std::string input_;      // the text, when the driver owns it as a string
    InputBuffer buffer_;     // the text, when it is given back as the parse goes
    std::string_view text_;  // the text parsed: input_, buffer_ or a borrowed text
    std::size_t input_limit_ = max_input_size;
    std::size_t release_step_ = std::size_t{2} << 20;
    Messages messages_;
    std::unique_ptr<lumox::Root> root_;
    bool built_includes_ = false;
};

}  // namespace lumox_detail
