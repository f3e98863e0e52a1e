// Scalar conversions, list and table splitting, and the type registry.
#include "lumox/values.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

#include "detail/numbers.hpp"
#include "lumox/brace.hpp"

namespace lumox_detail {

namespace {

// The classic locale, made once: numbers read the same whatever locale the
// host program has set (a comma decimal point must not make "1.5" fail).
locale_t classic_locale() {
    // The handle is made on the first call and kept for the rest of the process. If the lambda
    // throws, the static stays uninitialised and the next call tries again.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (!l) throw std::bad_alloc();
        return l;
    }();
    return loc;
}

// Calls `read` with `text` as a terminated C string, copied to the stack when
// short.
template <typename Read>
bool terminated(std::string_view text, Read read) {
    char buf[64];
    // The strict comparison keeps one byte for the terminator: 63 characters still fit the buffer,
    // 64 go through the heap copy.
    if (text.size() < sizeof buf) {
        std::memcpy(buf, text.data(), text.size());
        buf[text.size()] = '\0';
        // The end pointer is passed along so that a reader can tell whether it used the whole
        // text. A NUL inside the text stops the C function early, short of that end, and the text
        // is refused.
        return read(buf, buf + text.size());
    }
    const std::string copy(text);
    return read(copy.c_str(), copy.c_str() + copy.size());
}

}  // namespace

// Takes off one matching pair: 'a' becomes a, while "a' and a single quote character stay as they
// are. The result points into the caller's text and must not outlive it.
std::string_view strip_quotes(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    return text;
}

bool read_bool(std::string_view text, bool& out) {
    // The match is exact, so True or a word with a space beside it fails. On failure `out` keeps
    // its old value.
    if (text != "true" && text != "false") return false;
    out = text == "true";
    return true;
}

bool read_long(std::string_view text, long& out) {
    // The cast from long long to long below has no range check of its own and relies on the two
    // having the same size.
    static_assert(sizeof(long) == sizeof(long long), "integers are read as 64-bit longs");
    return terminated(text, [&](const char* begin, const char* end) {
        char* stop = nullptr;
        // A successful strtoll_l leaves errno alone, so an ERANGE left from an earlier call would
        // make a good number fail.
        errno = 0;
        const long long v = strtoll_l(begin, &stop, 10, classic_locale());
        // `stop == begin` catches empty text and text without digits; `stop != end` catches
        // leftovers such as 12x, 1.5 or a trailing space. Leading white space passes, because
        // strtoll_l skips it.
        if (stop == begin || errno == ERANGE || stop != end) return false;
        out = static_cast<long>(v);
        return true;
    });
}

bool read_double(std::string_view text, double& out) {
    return terminated(text, [&](const char* begin, const char* end) {
        char* stop = nullptr;
        errno = 0;
        const double v = strtod_l(begin, &stop, classic_locale());
        // 1e999 sets ERANGE and is refused instead of turning into an infinity, whereas the word
        // inf is a valid number to strtod_l and gets through.
        if (stop == begin || errno == ERANGE || stop != end) return false;
        out = v;
        return true;
    });
}

}  // namespace lumox_detail

namespace lumox {

using lumox_detail::split_tokens;
using lumox_detail::strip_quotes;

namespace {

[[noreturn]] void not_an_integer(const std::string& text, const Node* ctx) {
    throw Error("'" + text + "' is not a valid integer", ctx);
}

int parse_int32(const std::string& text, const Node* ctx) {
    const long v = parse_int(text, ctx);
    // Text such as 2147483648 fits a long and is reported here as an overflow. Digits too many
    // even for a long have already failed in parse_int as not a valid integer.
    if (v < INT_MIN || v > INT_MAX) throw Error("'" + text + "' overflows int", ctx);
    return static_cast<int>(v);
}

unsigned int parse_uint32(const std::string& text, const Node* ctx) {
    const long v = parse_int(text, ctx);
    // The sign is checked before the range so that -1 gets its own message. The largest value
    // accepted is 4294967295.
    if (v < 0) throw Error("'" + text + "' cannot be read as unsigned int (value is negative)", ctx);
    if (v > static_cast<long>(UINT_MAX)) throw Error("'" + text + "' overflows unsigned int", ctx);
    return static_cast<unsigned int>(v);
}

unsigned long parse_size(const std::string& text, const Node* ctx) {
    // Reading goes through the signed parser, so the largest result is 9223372036854775807;
    // anything above it is reported as not a valid integer.
    const long v = parse_int(text, ctx);
    if (v < 0) throw Error("'" + text + "' cannot be read as size_t (value is negative)", ctx);
    return static_cast<unsigned long>(v);
}


// The text a list or table is split from: quotes off, expressions expanded.
// `view` points into the field's stored text, or into `expanded`.
struct Prepared {
    // Not copyable, because `view` may point into this object's own `expanded`, and a copied view
    // would still refer to the source object.
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    // A null node and a node that is not a Field both fail the cast and end in the same Error.
    explicit Prepared(const Node* node) {
        const Field* field = dynamic_cast<const Field*>(node);
        if (!field) throw Error("node has no value", node);
        // Quotes come off before expansion, so quotes brought in by a referenced value stay in the
        // text.
        view = strip_quotes(field->raw_val());
        if (has_brace_expr(view)) {
            // The field itself is the context from which references in its text are looked up.
            expanded = expand_brace_expr(std::string(view), field, nullptr);
            view = expanded;
        }
    }
    std::string expanded;
    std::string_view view;
};

template <typename T>
void add_builtin(TypeRegistry::Table& table, T (*parse)(const std::string&, const Node*)) {
    // The any holds exactly T, so a reader has to cast to that same type. emplace keeps an
    // existing entry if the key is already there.
    table.emplace(std::type_index(typeid(T)), [parse](const std::string& text, const Node* ctx) -> std::any {
        return std::any(parse(text, ctx));
    });
}

// Gives the string type the same signature as the other parsers. Unlike them it leaves surrounding
// quotes in place.
std::string identity(const std::string& text, const Node*) { return text; }

}  // namespace

// ---- conversions ----------------------------------------------------------

std::string strip_outer_quotes(const std::string& text) { return std::string(strip_quotes(text)); }

bool parse_bool(const std::string& text, const Node* ctx) {
    bool v = false;
    if (!lumox_detail::read_bool(strip_quotes(text), v))
        throw Error("'" + text + "' is not a boolean value (expected 'true' or 'false')", ctx);
    return v;
}

long parse_int(const std::string& text, const Node* ctx) {
    long v = 0;
    // The quotes are off for reading, so '42' gives 42, but the message shows the text as it was
    // passed in.
    if (!lumox_detail::read_long(strip_quotes(text), v)) not_an_integer(text, ctx);
    return v;
}

double parse_double(const std::string& text, const Node* ctx) {
    double v = 0;
    if (!lumox_detail::read_double(strip_quotes(text), v)) throw Error("'" + text + "' is not a valid number", ctx);
    return v;
}

float parse_float(const std::string& text, const Node* ctx) {
    const double v = parse_double(text, ctx);
    // Round to nearest: from halfway between FLT_MAX and 2^128 upwards the
    // result is an infinity (the cast itself is only defined within range).
    constexpr double overflow = 0x1.ffffffp127;
    // The test for finite values lets infinities and NaN go on to the cast, which preserves them.
    // 3.5e38 becomes an infinity here; 3.4028235e38 lies below the halfway point and rounds to
    // FLT_MAX.
    if (std::isfinite(v) && std::fabs(v) >= overflow)
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

void Node::_assert_not_verbatim(const Node* node) {
    // Null and nodes that are not Fields pass this check silently; it refuses nothing but verbatim
    // fields.
    const Field* field = dynamic_cast<const Field*>(node);
    if (field && field->verbatim())
        throw Error("verbatim (triple-quoted) field '" + field->fullpath() +
                        "' can only be read as a string via param_str()",
                    field);
}

// ---- lists and tables -----------------------------------------------------

std::vector<std::string> Node::_token_list(const Node* node) {
    // Must be a named local: the view being split may point into its `expanded` string.
    const Prepared text(node);
    std::vector<std::string> tokens;
    split_tokens(text.view, tokens);
    return tokens;
}

std::vector<std::vector<std::string>> Node::_row_list(const Node* node) {
    const Prepared text(node);
    const std::string_view view = text.view;
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // For "1 2; 3 4" the cuts fall at 3 and 8, and start = 9 ends the loop. Text ending in ';'
    // allows one more pass with start equal to the size, where substr still gives an empty piece.
    while (start <= view.size()) {
        // The cut is made before tokens are looked at, so a ';' separates rows even between inner
        // quotes.
        std::size_t cut = view.find(';', start);
        if (cut == std::string_view::npos) cut = view.size();
        std::vector<std::string> row;
        split_tokens(view.substr(start, cut - start), row);
        // Pieces without tokens add no row, so doubled or trailing semicolons do not create empty
        // ones.
        if (!row.empty()) rows.push_back(std::move(row));
        start = cut + 1;
    }
    return rows;
}

// ---- type registry --------------------------------------------------------

TypeRegistry::Table& TypeRegistry::_store() {
    // Filled on first use, so code that runs during static initialisation already finds the
    // built-in types. Callers get a reference to this one table, and entries they add stay in it.
    static Table table = [] {
        Table t;
        add_builtin<bool>(t, parse_bool);
        add_builtin<int>(t, parse_int32);
        add_builtin<unsigned int>(t, parse_uint32);
        add_builtin<long>(t, parse_int);
        add_builtin<unsigned long>(t, parse_size);
        add_builtin<double>(t, parse_double);
        add_builtin<float>(t, parse_float);
        add_builtin<std::string>(t, identity);
        return t;
    }();
    return table;
}

void TypeRegistry::_throw_parse_error(const std::string& value, const char* type, const std::string& reason,
                                      const Node* ctx) {
    throw Error("failed to parse '" + value + "' as type '" + type + "': " + reason, ctx);
}

void TypeRegistry::_throw_unregistered(const char* type) {
    throw Error(std::string("lumox::TypeRegistry: no parser registered for type '") + type +
                "'. Call lumox::TypeRegistry::register_parser<T>() before using param<T>().");
}

void TypeRegistry::_throw_already_registered(const char* type) {
    throw Error(std::string("lumox::TypeRegistry: type '") + type +
                "' is already registered (built-in types cannot be re-registered).");
}

}  // namespace lumox
