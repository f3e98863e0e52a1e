// The formatter: a document's text laid out the same way every time, with
// everything it holds kept (comments where they stand, `:=`, include
// directives, triple-quoted values, the rows of multi-line arrays, line ends).
#pragma once

#include <string>

#include "lumox/document.hpp"

namespace lumox {

struct FormatOptions {
    /// One level of indentation.
    std::string indent = "  ";
};

/// The formatted text of `doc`:
/// - every item on a line of its own, indented by its depth; a comment that
///   ends a line stays there, one space after the item;
/// - one space around `=` and `:=` (the operator as written), `[path]`
///   headers without inner spacing, array rows as `1 2; 3 4`;
/// - continuation lines of a multi-line array aligned under its first
///   element, except where the line break is spacing inside a row, which is
///   part of the value and kept as written;
/// - triple-quoted values, brace expressions and include directives as
///   written;
/// - runs of empty lines as one, none at the start or the end, no trailing
///   spaces outside values, the document's line ends (CRLF stays CRLF), and
///   a line end after the last line.
/// The result means the same tree as `doc` (comments compared without their
/// trailing spaces, blank lines at the very start and end of the document
/// not counted), and formatting it again changes nothing.
std::string format(const Document& doc, const FormatOptions& options = {});

/// format() of the document `text`; throws lumox::Error when it does not parse.
std::string format_text(const std::string& text, const FormatOptions& options = {});

}  // namespace lumox
