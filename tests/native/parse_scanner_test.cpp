// The scanner: tokens, texts, locations and lexical messages of each mode.
#include "parse_util.hpp"

namespace {

using namespace std::string_literals;
using parse_test::tokens;
using V = std::vector<std::string>;

// One document and all that scanning it must give: the tokens in order up to the end-of-file
// token, then the messages as "! line:column text". Messages are listed after every token, so a
// case fixes where a message is placed but not between which tokens it came.
struct Case {
    const char* name;
    std::string input;
    V want;
};

// Each input goes through tokens(), which scans it twice, with and without the scanner's
// shortcuts, and expects equal results; so a case added here tests both ways. A failing case is
// reported by its name and the ones after it still run.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(tokens(c.input), c.want) << c.name;
}

// Locations are half-open and columns count bytes: the two bytes of "\xc3\xa9" get messages at
// columns 2 and 3. The line end that closes a line with text is not part of a blank line: in the
// first case the blank-line token starts at 2:1 and runs to 5:1, where y starts. The end-of-file
// token repeats the last location, here y's, unless something was skipped after it: "x = 1\n" puts
// it at 1:6-2:1, over the line end.
TEST(Scanner, TopLevel) {
    // The input with a zero byte needs the s suffix: built from a plain literal, the string would
    // stop at that byte and the x after it would never be scanned.
    check({
        {"blank lines",
         "x\n\n \t\n\ny",
         {"identifier[x]@1:1-1:2", "blank line@2:1-5:1", "identifier[y]@5:1-5:2", "end of file@5:1-5:2"}},
        {"single line end is no blank line",
         "x\ny",
         {"identifier[x]@1:1-1:2", "identifier[y]@2:1-2:2", "end of file@2:1-2:2"}},
        {"CR breaks a blank line",
         "x\r\n\r\ny",
         {"identifier[x]@1:1-1:2", "identifier[y]@3:1-3:2", "end of file@3:1-3:2"}},
        {"comment keeps CR, comment at end",
         "# a\r\n#b",
         {"comment[# a\r]@1:1-1:5", "comment[#b]@2:1-2:3", "end of file@2:1-2:3"}},
        {"keyword and names",
         "!include a\n!include/a.i\n!includes",
         {"!include@1:1-1:9", "include path[a]@1:10-1:11", "identifier[!include/a.i]@2:1-2:13",
          "identifier[!includes]@3:1-3:10", "end of file@3:1-3:10"}},
        {"brackets",
         "[]\n[ a ]\n[ ]\n[a b]",
         {"[]@1:1-1:3", "[@2:1-2:2", "section path[a]@2:3-2:4", "']'@2:5-2:6", "[@3:1-3:2", "']'@3:3-3:4", "[@4:1-4:2",
          "section path[a]@4:2-4:3", "section path[b]@4:4-4:5", "']'@4:5-4:6", "end of file@4:5-4:6"}},
        {"header keeps slashes and odd bytes",
         "[./a#\xff/]",
         {"[@1:1-1:2", "section path[./a#\xff/]@1:2-1:8", "']'@1:8-1:9", "end of file@1:8-1:9"}},
        {"unexpected bytes, one message each",
         "?\xc3\xa9\x00x"s,
         {"identifier[x]@1:5-1:6", "end of file@1:5-1:6", "! 1:1 unexpected character '?'",
          "! 1:2 unexpected character '\xc3'", "! 1:3 unexpected character '\xa9'",
          "! 1:4 unexpected character '\\0'"}},
        {"end of file after trailing line end",
         "x = 1\n",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "integer[1]@1:5-1:6", "end of file@1:6-2:1"}},
        {"empty input", "", {"end of file@1:1-1:1"}},
    });
}

// A line end gives up the header: there is no ']' token, and "x = 1" on the next line is read as
// an ordinary assignment. A CR or a second '[' gets its message and is skipped, but the header
// goes on, so b is still a section path and the ']' still closes it.
TEST(Scanner, HeaderErrors) {
    check({
        {"newline in header",
         "[a\nx = 1",
         {"[@1:1-1:2", "section path[a]@1:2-1:3", "identifier[x]@2:1-2:2", "=@2:3-2:4", "integer[1]@2:5-2:6",
          "end of file@2:5-2:6", "! 1:3 newline in section header"}},
        {"CR and [ in header",
         "[a\r[b]",
         {"[@1:1-1:2", "section path[a]@1:2-1:3", "section path[b]@1:5-1:6", "']'@1:6-1:7", "end of file@1:6-1:7",
          "! 1:3 unexpected character '\r'", "! 1:4 unexpected character '['"}},
    });
}

// A name takes the longest run of name bytes, and ':' is one of them, so "a:=1" is the name "a:"
// followed by "=". Only the space in "a := 1" makes ":=" an operator. ":override=" gives the same
// token kind and differs just in its width, 2:3-2:13. With no operator found, as after the lone
// colon, the 1 is read as a name; a line end after an operator likewise drops the wait for a
// value, so y is a name.
TEST(Scanner, Assignment) {
    check({
        {"colon is a name byte",
         "a:=1",
         {"identifier[a:]@1:1-1:3", "=@1:3-1:4", "integer[1]@1:4-1:5", "end of file@1:4-1:5"}},
        {"override operators",
         "a := 1\nb :override= 2",
         {"identifier[a]@1:1-1:2", ":=@1:3-1:5", "integer[1]@1:6-1:7", "identifier[b]@2:1-2:2", ":=@2:3-2:13",
          "integer[2]@2:14-2:15", "end of file@2:14-2:15"}},
        {"lone colon",
         "a : 1",
         {"identifier[a]@1:1-1:2", "identifier[1]@1:5-1:6", "end of file@1:5-1:6", "! 1:3 unexpected character ':'"}},
        {"name then line end",
         "x\ny = 1",
         {"identifier[x]@1:1-1:2", "identifier[y]@2:1-2:2", "=@2:3-2:4", "integer[1]@2:5-2:6", "end of file@2:5-2:6"}},
        {"operator then line end",
         "x =\ny",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "identifier[y]@2:1-2:2", "end of file@2:1-2:2"}},
    });
}

// A value that opens with neither a quote nor an error is one run of bytes, and its kind is
// settled by how much of that run a number can cover.
TEST(Scanner, Scalars) {
    // Numbers against the longest run of value bytes; a tie goes to the number.
    struct Num {
        // Put after "x = " as it stands; it must make exactly one token, with no bytes left over.
        const char* value;
        // The kind's display name as the parser's symbol_name() gives it, not an enumerator.
        const char* kind;
    };
    // In "1.5x" the number covers three bytes and the value run four, so it is a string; in "5."
    // both cover two bytes, so it is a number. "1;" is a string because ';' is an ordinary value
    // byte outside arrays.
    for (auto [value, kind] : std::vector<Num>{{"1.5x", "unquoted string"},
                                               {"1e", "unquoted string"},
                                               {"1e5", "floating-point number"},
                                               {"-.5e-3", "floating-point number"},
                                               {"5.", "floating-point number"},
                                               {"3E4", "floating-point number"},
                                               {"+5", "integer"},
                                               {"007", "integer"},
                                               {"-", "unquoted string"},
                                               {".", "unquoted string"},
                                               {"e5", "unquoted string"},
                                               {"1;", "unquoted string"},
                                               {"1.2.3", "unquoted string"}}) {
        auto t = tokens(std::string("x = ") + value);
        // The four entries are the name, the operator, the value and the end of file. A scanner
        // message would add a fifth, so this also checks that there is none, and it guards the
        // t[2] below. Being an ASSERT, it ends the whole test, including the cases after the loop.
        ASSERT_EQ(t.size(), 4u) << value;
        // "x = " fills columns 1 to 4, so the value starts at column 5 and ends at 5 plus its
        // length: "-.5e-3" has six bytes and gives 1:5-1:11.
        EXPECT_EQ(t[2], std::string(kind) + "[" + value + "]@1:5-1:" + std::to_string(5 + strlen(value))) << value;
    }
    // Braces nest, and inside them quotes, '#', ';' and line ends are plain text. A '$' there also
    // takes the byte after it, so in "${'#;\n$}}z" the first '}' does not close and the second
    // does. An unclosed brace gives neither a value token nor a message, only the end of file. '#'
    // starts a comment after a value, but right after the operator it is an unexpected character.
    check({
        {"brace expressions belong to the value",
         "x = a${b c}d \ny = ${a ${b}}c",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[a${b c}d]@1:5-1:13", "identifier[y]@2:1-2:2",
          "=@2:3-2:4", "unquoted string[${a ${b}}c]@2:5-2:15", "end of file@2:5-2:15"}},
        {"inside braces everything counts, $ takes the next byte",
         "x = ${'#;\n$}}z",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[${'#;\n$}}z]@1:5-2:5", "end of file@1:5-2:5"}},
        {"space ends the value",
         "x = foo bar",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[foo]@1:5-1:8", "identifier[bar]@1:9-1:12",
          "end of file@1:9-1:12"}},
        {"# ends the value and starts a comment",
         "x = foo#bar",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[foo]@1:5-1:8", "comment[#bar]@1:8-1:12",
          "end of file@1:8-1:12"}},
        {"$ ends the value and is unexpected",
         "x = foo$bar",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[foo]@1:5-1:8", "identifier[bar]@1:9-1:12",
          "end of file@1:9-1:12", "! 1:8 unexpected character '$'"}},
        {"[ ends the value",
         "x = a[b]",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[a]@1:5-1:6", "[@1:6-1:7", "section path[b]@1:7-1:8",
          "']'@1:8-1:9", "end of file@1:8-1:9"}},
        {"value ended by the end of the input",
         "x = ab",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[ab]@1:5-1:7", "end of file@1:5-1:7"}},
        {"value_start errors",
         "x = #\ny = \\",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "identifier[y]@2:1-2:2", "=@2:3-2:4", "end of file@2:5-2:6",
          "! 1:5 unexpected character '#'", "! 2:5 unexpected character '\\'"}},
        {"unclosed brace drops the value", "x = a${b", {"identifier[x]@1:1-1:2", "=@1:3-1:4", "end of file@1:8-1:9"}},
        {"$ as the last byte inside braces", "x = ${$", {"identifier[x]@1:1-1:2", "=@1:3-1:4", "end of file@1:7-1:8"}},
    });
}

// Both kinds of quote give the same token, and just the kind that opened the array closes it.
// Unlike in a plain value, ';' is a separator here, so "-3.5;b" is a number, a separator and an
// element, and a brace expression is a token of its own, not part of the text around it. An
// unclosed array gets no message from the scanner.
TEST(Scanner, Arrays) {
    check({
        {"elements, numbers, separators, closing quote",
         "x = ' 1 a2\t-3.5;b '",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "\"'\"@1:5-1:6", "integer[1]@1:7-1:8", "array element[a2]@1:9-1:11",
          "floating-point number[-3.5]@1:12-1:16", ";@1:16-1:17", "array element[b]@1:17-1:18", "\"'\"@1:19-1:20",
          "end of file@1:19-1:20"}},
        {"double-quoted array; the other quote and # are unexpected",
         "x = \"a'#\\b\"",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "\"'\"@1:5-1:6", "array element[a]@1:6-1:7",
          "array element[b]@1:10-1:11", "\"'\"@1:11-1:12", "end of file@1:11-1:12", "! 1:7 unexpected character '''",
          "! 1:8 unexpected character '#'", "! 1:9 unexpected character '\\'"}},
        {"brace expression is one token over several lines",
         "x = 'a${b ${c}\n}d'",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "\"'\"@1:5-1:6", "array element[a]@1:6-1:7",
          "brace expression[${b ${c}\n}]@1:7-2:2", "array element[d]@2:2-2:3", "\"'\"@2:3-2:4", "end of file@2:3-2:4"}},
        {"empty arrays",
         "x = ''\ny = \"\"",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "\"'\"@1:5-1:6", "\"'\"@1:6-1:7", "identifier[y]@2:1-2:2", "=@2:3-2:4",
          "\"'\"@2:5-2:6", "\"'\"@2:6-2:7", "end of file@2:6-2:7"}},
        {"unclosed array",
         "x = '1\n",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "\"'\"@1:5-1:6", "integer[1]@1:6-1:7", "end of file@1:7-2:1"}},
    });
}

// The include path's text loses its trailing spaces but its location keeps them: "a b.i" has five
// bytes and spans columns 11 to 18. A '#' before any path is unexpected and ends the include, so
// the c after it is a name. A verbatim string closes at the first three quotes in a row, which
// leaves a fourth quote as an unexpected character; its token is placed on those three quotes, not
// on the text.
TEST(Scanner, IncludeAndVerbatim) {
    check({
        {"include path keeps inner spaces, # starts a comment",
         "!include  a b.i  # c",
         {"!include@1:1-1:9", "include path[a b.i]@1:11-1:18", "comment[# c]@1:18-1:21", "end of file@1:18-1:21"}},
        {"include without path", "!include\nx", {"!include@1:1-1:9", "identifier[x]@2:1-2:2", "end of file@2:1-2:2"}},
        {"include then #",
         "!include #c",
         {"!include@1:1-1:9", "identifier[c]@1:11-1:12", "end of file@1:11-1:12", "! 1:10 unexpected character '#'"}},
        {"verbatim keeps line ends and lone quotes; located at the closing delimiter",
         "x = '''a\n''b'c'''",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[a\n''b'c]@2:6-2:9", "end of file@2:6-2:9"}},
        {"six quotes, a fourth quote",
         "x = \"\"\"\"\"\"\ny = '''a''''",
         {"identifier[x]@1:1-1:2", "=@1:3-1:4", "unquoted string[]@1:8-1:11", "identifier[y]@2:1-2:2", "=@2:3-2:4",
          "unquoted string[a]@2:9-2:12", "end of file@2:12-2:13", "! 2:12 unexpected character '''"}},
        {"unclosed verbatim", "x = '''ab", {"identifier[x]@1:1-1:2", "=@1:3-1:4", "end of file@1:8-1:10"}},
    });
}

}  // namespace
