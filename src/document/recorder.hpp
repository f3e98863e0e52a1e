// The recorder of a lossless document: it listens to the one parse of the
// text and makes an item of each construct the parser reports, with its
// spans. What lies between two constructs is spacing and line ends only, read
// back from the text where an item needs it (the `[]` of a section, blank
// lines); an array value is scanned once more, on its own, for its tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detail/builder.hpp"
#include "lumox/document.hpp"

namespace lumox_document {

class ItemRecorder final : public lumox_detail::Builder {
public:
    /// `text` is the whole text; the parse reads it from `body` on (after a
    /// byte order mark), and reports slices of it. Items and tokens are
    /// appended to `items` and `tokens`.
    ItemRecorder(std::string_view text, std::uint32_t body, std::vector<lumox::Item>& items,
                 std::vector<lumox::Token>& tokens);

    void open_section(std::string_view path, lumox_detail::position at) override;
    void close_section() override;
    void field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
               lumox_detail::position at) override;
    void field(std::string_view name, bool is_override, std::string&& value, lumox_detail::position at) override;
    void comment(std::string_view text, lumox_detail::position at) override;
    void blank() override;
    void include(std::string_view path, lumox_detail::position at) override;
    void finish() override;

private:
    std::uint32_t offset(std::string_view slice) const {
        return static_cast<std::uint32_t>(slice.data() - text_.data());
    }
    /// A new item starting at `begin`, after the blank lines that precede it.
    lumox::Item& add(lumox::ItemKind kind, std::uint32_t begin, lumox_detail::position at);
    /// Items for the blank lines reported since the last construct, all of
    /// them between its end and `until`.
    void blanks_before(std::uint32_t until);
    /// The operator after the field name ending at `from`.
    lumox::Span operator_after(std::uint32_t from, bool is_override) const;

    std::string_view text_;
    std::uint32_t body_;
    std::vector<lumox::Item>& items_;
    std::vector<lumox::Token>& tokens_;
    std::vector<std::int32_t> open_;  // section items whose `[]` is still to come
    std::uint32_t prev_end_;          // end of the last construct
    int blanks_ = 0;                  // blank lines reported since then
    // A line whose start is known, the last one a construct was found on or
    // a blank line was counted to: lines of blank lines are counted from it.
    int anchor_line_ = 1;
    std::uint32_t anchor_start_;
};

}  // namespace lumox_document
