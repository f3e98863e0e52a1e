// The object one parse runs in: input, scanner state, building operations,
// section merging and overrides, collected errors and the finished root.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "detail/location.hpp"
#include "detail/parser.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox_detail {

struct Scanner;

/// The non-empty pieces of a slash-separated name; the whole name when there
/// are none (an empty name or only slashes).
std::vector<std::string_view> split_path(std::string_view name);

class ParseDriver {
public:
    /// Largest input the scanner takes: its length is a signed 32-bit count,
    /// and so is the column just after its last byte (one more than the
    /// length on a single line), hence one less than the largest such count.
    static constexpr std::size_t max_input_size = 2147483646;
    /// Messages kept per parse, besides the syntax error that ends it: a
    /// binary file would otherwise yield one message per byte. The rest are
    /// counted and summed up in one last message.
    static constexpr std::size_t max_messages = 1000;

    ParseDriver(const std::filesystem::path& file, const std::string& input);
    ParseDriver(const std::filesystem::path& file, std::string&& input);
    /// Parses `input` in place, without a copy: the caller keeps it alive and
    /// unchanged for the driver's lifetime.
    struct Borrow {};
    ParseDriver(const std::filesystem::path& file, std::string_view input, Borrow);
    ~ParseDriver();
    ParseDriver(const ParseDriver&) = delete;
    ParseDriver& operator=(const ParseDriver&) = delete;

    /// Runs the scanner and the parser over the input once. True when the
    /// input was accepted and no error was reported.
    bool parse();

    const std::vector<lumox::ErrorMessage>& errors() const { return errors_; }
    bool had_error() const { return had_error_; }
    /// Hands the finished root to the caller (empty before set_root).
    std::unique_ptr<lumox::Root> take_root() { return std::move(root_); }
    /// Inputs longer than this are refused by parse() (lowered by tests).
    void set_input_limit(std::size_t limit) { input_limit_ = limit; }
    /// With the fast path off, parse() runs the LALR parser alone (tests
    /// compare the two).
    void set_fast_path(bool on) { fast_path_ = on; }
    /// Whether the tree holds an include directive.
    bool built_includes() const { return built_includes_; }
    /// Whether the last parse() kept the fast path's result.
    bool took_fast_path() const { return took_fast_path_; }

    // ---- scanner interface ------------------------------------------------
    /// Creates the scanner over the input (parse() does this itself; a caller
    /// may also pull tokens with lex() alone).
    void start_scanner();
    /// Delivers the next token: its text (if any) goes into `value`, its range
    /// into `loc`; returns the token code (0 at the end of the input).
    int lex(Parser::value_type* value, location* loc);
    /// Advances the position over the bytes of the current token text not yet
    /// counted; starts a new token unless the previous match continues it.
    void on_token_action(const char* text, int length);
    /// Records "unexpected character '<text>'" at the current token's begin.
    void lex_error(const char* text);
    /// Records `message` unchanged at the current token's begin.
    void lex_error(const std::string& message);

    // ---- building operations (called by the grammar) -------------------------
    std::unique_ptr<lumox::Node> build_section(std::string name, std::vector<std::unique_ptr<lumox::Node>> items,
                                               const location& loc);
    std::unique_ptr<lumox::Node> build_field(std::string name, bool is_override, std::string value,
                                             const location& loc);
    /// The stored text of a quoted array from its elements: fields whose value
    /// is the element's text and whose name is the spacing before it in its
    /// row, with an empty entry between two rows. (The grammar builds the same
    /// text directly, element by element: see finish_array_value.)
    std::string build_array_value(std::vector<std::unique_ptr<lumox::Node>> elements);
    std::unique_ptr<lumox::Node> build_include(std::string include_path, const location& loc);
    std::unique_ptr<lumox::Node> build_comment(std::string text, const location& loc);
    void set_root(std::vector<std::unique_ptr<lumox::Node>> items);
    void report_error(const location& loc, const std::string& message);

    /// The stored text of a quoted array from the joined text of its rows:
    /// the rows between single quotes.
    static std::string finish_array_value(std::string rows);
    /// Appends the spacing read since the last element to `row`, and empties it.
    void append_array_separator(std::string& row) {
        row += array_separator_;
        array_separator_.clear();
    }
    void clear_array_separator() { array_separator_.clear(); }

    /// Merges same-named sections, applies `:=` overrides and reports repeated
    /// fields among `items`, then below the sections that received children.
    /// Every sibling list the driver hands in is already resolved below its
    /// own level, so each list is resolved once, plus once more wherever a
    /// merge appended to it.
    void apply_overrides(std::vector<std::unique_ptr<lumox::Node>>& items);

private:
    friend struct Scanner;
    /// The hand-written parser for documents without any message; false when
    /// it gave up (the driver's state is then reset and the LALR parser runs).
    bool parse_fast();
    /// Back to the state of a new driver (input and file kept).
    void reset();
    /// lex() for the fast path: the token text (if any) is a view of the input.
    int next_token(std::string_view& text, location& loc);
    /// After an identifier, reads `= value` or `:= value` at once when the
    /// value is one plain run (see scanner.cpp); false leaves all to next_token.
    bool simple_assignment(int& op, std::string_view& value);
    /// After the opening quote of an array, reads the whole array at once
    /// when it is plain (see scanner.cpp); false leaves all to next_token.
    bool simple_array(std::string& value);
    /// build_field over a name and a value read from the input, located at
    /// `line` and `column`.
    std::unique_ptr<lumox::Node> make_field(std::string_view name, bool is_override, std::string_view value, int line,
                                            int column);
    /// The same with a value text made elsewhere (moved into the field).
    std::unique_ptr<lumox::Node> make_field(std::string_view name, bool is_override, std::string&& value, int line,
                                            int column);
    struct FastLists;
    /// Adds an item to the innermost list being built, resolving merges and
    /// overrides against the items before it; false for a duplicate field.
    bool add_item(FastLists& lists, std::unique_ptr<lumox::Node> node);
    /// Completes the innermost list: drops replaced fields, resolves merge
    /// targets again; false when that reported an error.
    bool finish_level(FastLists& lists);
    /// apply_overrides on the children of `parent`.
    void apply_overrides(lumox::Node& parent);
    /// Resolves again, depth first, the sections that received children.
    void resolve_grown(std::vector<lumox::Node*>& grown);
    int scan();
    void advance(const char* text, int length);
    void error_at_token(std::string message);
    void unexpected_byte(unsigned char byte);
    /// True (and the message counted as dropped) once max_messages are kept.
    bool drop_message();
    std::unique_ptr<lumox::Node> wrap_in_sections(const std::vector<std::string_view>& pieces,
                                                  std::unique_ptr<lumox::Node> node, int line, int column);
    /// Passes 1 and 2 over one sibling list; appends the sections that
    /// received children to `grown`.
    /// Moves the children of `from` to the end of `into`'s (a merge); `into`
    /// stays implicit only if `from` was implicit too.
    static void merge_section(lumox::Section& from, lumox::Section& into);
    void resolve_siblings(std::vector<std::unique_ptr<lumox::Node>>& items, std::vector<lumox::Node*>& grown);
    void resolve_siblings(lumox::Node& parent, std::vector<lumox::Node*>& grown);
    template <class List>
    void resolve_list(List& items, std::vector<lumox::Node*>& grown);
    /// Moves `items` (null entries skipped) to the end of `parent`'s children.
    static void adopt(lumox::Node& parent, std::vector<std::unique_ptr<lumox::Node>>& items);

    std::shared_ptr<const std::filesystem::path> file_;
    std::string input_;      // the text, when the driver owns it
    std::string_view text_;  // the text parsed: input_ or a borrowed text
    std::size_t input_limit_ = max_input_size;
    bool fast_path_ = true;
    bool took_fast_path_ = false;

    // scanner state
    std::unique_ptr<Scanner> scanner_;
    position position_;
    position token_begin_;
    bool continuing_ = false;
    int counted_ = 0;
    std::string_view token_text_;  // a slice of the input: every token text is one
    bool has_text_ = false;
    bool verbatim_pending_ = false;
    int brace_depth_ = 0;
    const char* value_start_ = nullptr;  // first byte of the unquoted value being read
    position value_begin_;
    std::string array_separator_;
    // Tokens exactly as the LALR parser needs them: array elements sorted into
    // numbers and others, array separators kept. The fast path needs neither
    // (it takes array rows from the input as they stand).
    bool lalr_tokens_ = true;
    const char* verbatim_start_ = nullptr;  // first byte inside the triple quotes

    // tree building
    // Fields made from a `:=` line, and duplicates already reported, are
    // marked on the fields themselves.
    std::unique_ptr<lumox::Root> root_;
    bool had_error_ = false;
    bool built_includes_ = false;
    std::vector<lumox::ErrorMessage> errors_;
    std::size_t dropped_ = 0;
};

}  // namespace lumox_detail
