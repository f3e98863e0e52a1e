// Lossless documents: the text of a document with every item's place in it,
// edited by path so that nothing but the edit changes.
//
// A Document holds the text exactly as read. Every byte belongs to an item's
// tokens or to the trivia between them (spacing, line ends, a byte order
// mark), so text() gives the input back byte for byte. Edits splice the text:
// lines they do not touch stay byte-identical, and every edit is checked by
// parsing the result, which must mean what the edit asked for; otherwise the
// document is left as it was and lumox::Error is thrown.
//
// Include directives stay directives. Reads see the included items, as
// parse_file does; an edit of something that lives in an included file is
// refused with an error naming that file (edit a Document of that file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox {

/// What a document item is.
enum class ItemKind : std::uint8_t {
    Section,  ///< a `[path]` … `[]` block
    Field,    ///< `name = value` or `name := value`
    Comment,  ///< `# …`, on a line of its own or at the end of a line
    Include,  ///< `!include path`
    Blank,    ///< a run of empty lines
};

/// A byte range [begin, end) of the document's text.
struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::size_t size() const { return end - begin; }
};

/// One item of a document, in document order. Spans index the text.
struct Item {
    /// The whole item: a section from its `[` to the end of its `[]`; a field
    /// from its name to the end of its value; a comment from `#` to the end of
    /// its text (a carriage return before the line end included); an include
    /// from `!include` to the end of its path; a blank run from the line end
    /// that starts it to the last line end.
    Span span;
    /// Section path, field name, include path or comment text.
    Span name;
    /// Field: the operator as written (`=`, `:=` or `:override=`).
    /// Section: the header, from `[` to `]`.
    Span op;
    /// Field: the value as written (quotes and triple quotes included).
    /// Section: the closing `[]`.
    Span value;
    int line = 0;    ///< 1-based line of span.begin
    int column = 0;  ///< 1-based byte column of span.begin
    /// Index of the enclosing section item, or -1 at the top level.
    std::int32_t parent = -1;
    /// Nesting depth: the number of enclosing section blocks.
    std::int32_t depth = 0;
    /// Section: index one past its last nested item.
    std::uint32_t last = 0;
    /// Tokens of an array value: [first_token, end_token) in the document's
    /// token list (empty for any other value).
    std::uint32_t first_token = 0;
    std::uint32_t end_token = 0;
    ItemKind kind = ItemKind::Blank;
    bool is_override = false;  ///< field written with `:=`
    bool verbatim = false;     ///< field value in triple quotes
    bool end_of_line = false;  ///< comment after an item on the same line
};

/// Token kinds of an array value, as the scanner delivers them: its quotes,
/// its elements (brace expressions included) and the `;` between rows.
enum class ValueToken : std::uint8_t { Quote, Element, Separator };

/// One token of an array value.
struct Token {
    ValueToken kind;
    Span span;
};

/// A value written by Document::set: the text a field holds (what the typed
/// reads start from, before brace expressions are expanded), a list written
/// as one row of an array, or a table of rows.
struct Value {
    enum class Shape : std::uint8_t { Text, List, Table };
    Shape shape = Shape::Text;
    std::string text;
    std::vector<std::vector<std::string>> rows;  // List: one row; Table: every row

    Value() = default;
    Value(std::string t) : text(std::move(t)) {}                // NOLINT: implicit by design
    Value(const char* t) : text(t) {}                           // NOLINT
    Value(std::vector<std::string> list) : shape(Shape::List), rows{std::move(list)} {}  // NOLINT
    Value(std::vector<std::vector<std::string>> table) : shape(Shape::Table), rows(std::move(table)) {}  // NOLINT
};

class Document {
public:
    /// Reads `text` as a document whose locations carry `file` (empty for a
    /// text without a file). Relative includes are resolved against the
    /// directory of `file`, or the working directory when it is empty.
    /// Throws lumox::Error with every message when the text does not parse.
    explicit Document(std::string text, std::filesystem::path file = {});
    /// Reads the file at `path`: "cannot open file '{path}'" when it cannot.
    static Document load(const std::filesystem::path& path);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    /// The document's text, byte for byte as read and edited.
    const std::string& text() const { return text_; }
    const std::filesystem::path& file() const { return file_; }
    const std::vector<Item>& items() const { return items_; }
    const std::vector<Token>& tokens() const { return tokens_; }
    std::string_view slice(Span s) const { return std::string_view(text_).substr(s.begin, s.size()); }
    /// Line end of the document: that of its first line, "\n" without any.
    std::string_view line_end() const;

    /// The files its include directives name, in document order, resolved as
    /// the parse resolves them: each is a document of its own.
    std::vector<std::filesystem::path> includes() const;

    /// The tree the document means, includes expanded (built on first use).
    const Root& tree() const;

    /// Writes the text atomically to `path` (the document's file when empty):
    /// a temporary file beside it is renamed over it, so readers see either
    /// the old or the new text, never a part.
    void save(const std::filesystem::path& path = {}) const;

    // ---- edits -------------------------------------------------------------
    /// Sets the field at `path` to `value`, keeping its operator, its place
    /// and everything around it; adds the field (and missing sections) when
    /// there is none. The quoting is the first form that holds the value:
    /// plain, '…', "…", '''…''', """…""". Throws when none can.
    void set(const std::string& path, const Value& value);
    /// Adds `name = value` as the last field of the section at
    /// `section_path` (the top level when empty), indented like its siblings.
    void add_field(const std::string& section_path, const std::string& name, const Value& value);
    /// Adds an empty section block at `path`, inside the section its parent
    /// path names (created as well when missing).
    void add_section(const std::string& path);
    /// Removes the field or section at `path` (with the comment at the end
    /// of its line; a section with every line that adds to it).
    void remove(const std::string& path);
    /// Renames the field or section at `path` to `new_name` (one name).
    void rename(const std::string& path, const std::string& new_name);

    /// How `value` is written in a document, or Error naming `what` when no
    /// quoting holds it.
    static std::string quote(const Value& value, const std::string& what);

private:
    struct Lines;
    void build();
    /// The item of this document that the tree node stands for; throws when
    /// the node comes from an included file.
    std::size_t item_of(const Node& node, const std::string& path) const;
    const Node* find_node(const std::string& path) const;
    /// The section block that the section at `section_path` begins with, or -1.
    std::int32_t block_of(const std::string& section_path) const;
    /// Replaces the text, rebuilding everything; on failure restores it and
    /// throws `what` with the parser's messages.
    void commit(std::string text, const std::string& what, const std::function<bool()>& check = {});
    std::uint32_t offset_of(int line, int column) const;
    std::string indent_for(std::int32_t parent) const;

    std::string text_;
    std::filesystem::path file_;
    std::filesystem::path base_;
    std::vector<Item> items_;
    std::vector<Token> tokens_;
    mutable std::vector<std::uint32_t> line_starts_;  // offsets of the lines, for edits
    mutable std::unique_ptr<Root> tree_;
    mutable bool expanded_ = false;
    bool has_includes_ = false;
};

}  // namespace lumox
