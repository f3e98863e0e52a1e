// The scanner's tokens with their byte ranges: what the lossless document is
// built from. The spans between tokens are trivia (spacing and line ends).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lumox_document {

enum class Tok : std::uint8_t {
    End,
    SectionPath,
    Identifier,
    Number,
    Unquoted,  // an unquoted value or the inner text of a triple-quoted one
    Element,   // a non-numeric array element
    Brace,     // a brace expression standing as an array element
    Comment,
    IncludePath,
    LBracket,
    SectionEnd,
    Assign,
    Override,
    Quote,
    Semicolon,
    Include,
    BlankLine,
    RBracket,
};

struct RawToken {
    Tok kind = Tok::End;
    std::uint32_t begin = 0;  // byte offsets into the text
    std::uint32_t end = 0;
    int line = 0;  // of begin, 1-based
    int column = 0;
};

/// Pulls the tokens of `text` one at a time.
class TokenSource {
public:
    explicit TokenSource(std::string_view text);
    ~TokenSource();
    TokenSource(const TokenSource&) = delete;
    TokenSource& operator=(const TokenSource&) = delete;

    /// The next token; false at the end of the text.
    bool next(RawToken& token);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Offsets of the first byte of every line of `text`.
std::vector<std::uint32_t> line_starts(std::string_view text);

}  // namespace lumox_document
