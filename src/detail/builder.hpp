// The seam between the parser and what it builds: the parser reports each
// construct once, in document order, as soon as it is complete, and the
// builder makes of it what it makes (a tree of nodes; another builder could
// make plain data or keep the document's text).
#pragma once

#include <string>
#include <string_view>

#include "detail/location.hpp"

namespace lumox_detail {

/// Texts are slices of the input, valid for the whole parse. Positions are
/// where the construct begins: a section's `[`, a field's name, a comment's
/// `#`, an include directive's `!include`.
class Builder {
public:
    virtual ~Builder() = default;

    /// A section header `[path]`: the items that follow, up to the matching
    /// close_section, belong to it.
    virtual void open_section(std::string_view path, position at) = 0;
    /// The `[]` that ends the innermost open section.
    virtual void close_section() = 0;
    /// A field with a value read from the input: a scalar, or the inner text
    /// of a triple-quoted string (`verbatim`).
    virtual void field(std::string_view name, bool is_override, std::string_view value, bool verbatim, position at) = 0;
    /// A field with a value text made by the parser (the stored text of a
    /// quoted array).
    virtual void field(std::string_view name, bool is_override, std::string&& value, position at) = 0;
    /// A field with a quoted array whose stored text stands in the input as
    /// it is (single quotes, rows joined by "; ", no spacing at their ends):
    /// `stored` is that slice of the input. Builders that keep texts of their
    /// own take it as they take a text made by the parser.
    virtual void array_field(std::string_view name, bool is_override, std::string_view stored, position at) {
        field(name, is_override, std::string(stored), at);
    }
    virtual void comment(std::string_view text, position at) = 0;
    virtual void blank() = 0;
    virtual void include(std::string_view path, position at) = 0;
    /// The end of the top level: the document is complete (no section is open).
    virtual void finish() = 0;
};

}  // namespace lumox_detail
