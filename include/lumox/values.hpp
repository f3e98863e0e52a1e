// Typed values: conversion of field text to booleans and numbers, the
// process-wide registry of value parsers, and the typed reads Node::param<T>
// and Node::param_or.
//
// Types param<T> reads out of the box: bool, int, unsigned int, long,
// unsigned long (also size_t), double, float and std::string, and for each
// of them a list std::vector<E> and a table std::vector<std::vector<E>>.
// Every other type, `long long` and `short` included, throws "no parser
// registered" when read until a parser is registered for it, once, before
// the first read:
//
//     struct Rgb { unsigned r, g, b; };
//     lumox::TypeRegistry::register_parser<Rgb>([](const std::string& text) {
//         Rgb c{};
//         if (std::sscanf(text.c_str(), "#%2x%2x%2x", &c.r, &c.g, &c.b) != 3)
//             throw std::invalid_argument("expected #rrggbb");
//         return c;
//     });
//     Rgb tint = root->param<Rgb>("palette/tint");
//     auto ramp = root->param<std::vector<Rgb>>("palette/ramp");  // lists follow
//
// The parser gets the field's text with outer quotes removed and brace
// expressions expanded (each token of a list or table separately); the
// exception it throws becomes a located "failed to parse" error (see
// register_parser). The built-in types cannot be registered again.
#pragma once

#include <any>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox {

/// `text` without one pair of matching outer quotes (both `"` or both `'`);
/// anything else comes back unchanged. Nothing inside is touched.
/// \detail `'a b'` gives `a b`; `''` gives the empty text; `'a"` is unchanged.
std::string strip_outer_quotes(const std::string& text);

// The conversions below remove one pair of outer quotes first, never depend
// on the process locale, and throw Error located at `ctx` (unlocated when it
// is null) with the text exactly as passed in.

/// "true" or "false", exactly. Else "'{text}' is not a boolean value
/// (expected 'true' or 'false')".
bool parse_bool(const std::string& text, const Node* ctx);
/// Base 10, optional leading spacing and sign, the whole text consumed, in
/// the 64-bit range. Else "'{text}' is not a valid integer".
long parse_int(const std::string& text, const Node* ctx);
/// Decimal or hexadecimal floating forms, inf, infinity, nan (any case),
/// optional leading spacing and sign, the whole text consumed, no overflow or
/// underflow. Else "'{text}' is not a valid number".
double parse_double(const std::string& text, const Node* ctx);
/// parse_double rounded to float; beyond float's range gives an infinity.
float parse_float(const std::string& text, const Node* ctx);

/// The process-wide table from value type to parser. Built in: bool, int,
/// unsigned int, long, unsigned long (size_t), double, float, std::string.
///
/// Threads: the table is created and filled exactly once, safely under
/// concurrent first use. Lookups take no lock, so register_parser must not run
/// while any other thread uses the registry: register every type before other
/// threads start reading parameters.
class TypeRegistry {
public:
    /// Text and context node in, a type-erased value of the registered type out.
    using Parser = std::function<std::any(const std::string&, const Node*)>;
    using Table = std::unordered_map<std::type_index, Parser>;

    TypeRegistry() = delete;

    /// The table, created with the built-in entries on the first call.
    static Table& _store();

    /// Adds a parser for `T` (copy-constructible). `parser` is called as
    /// parser(text, ctx) or parser(text) and returns something convertible to
    /// `T`. A lumox::Error it throws passes through unchanged; any other
    /// std::exception becomes "failed to parse '{text}' as type '{type}':
    /// {what}" located at ctx. Throws the "already registered" report when `T`
    /// has an entry (built-in types included); the table is then unchanged.
    template <typename T, typename F>
    static void register_parser(F parser);

    /// `text` converted by the parser registered for `T`. Throws the "no
    /// parser registered" report when there is none; a parser returning
    /// another type throws std::bad_any_cast.
    template <typename T>
    static T parse(const std::string& text, const Node* ctx) {
        return std::any_cast<T>(_lookup<T>()(text, ctx));
    }

    /// "failed to parse '{value}' as type '{type}': {reason}", located at ctx.
    [[noreturn]] static void _throw_parse_error(const std::string& value, const char* type, const std::string& reason,
                                                const Node* ctx);
    /// "lumox::TypeRegistry: no parser registered for type '{type}'. ...", unlocated.
    [[noreturn]] static void _throw_unregistered(const char* type);
    /// "lumox::TypeRegistry: type '{type}' is already registered ...", unlocated.
    [[noreturn]] static void _throw_already_registered(const char* type);

    /// The parser registered for `T`, or the "no parser registered" report.
    template <typename T>
    static const Parser& _lookup() {
        const Table& table = _store();
        auto it = table.find(std::type_index(typeid(T)));
        if (it == table.end()) _throw_unregistered(typeid(T).name());
        return it->second;
    }
};

template <typename T, typename F>
void TypeRegistry::register_parser(F parser) {
    static_assert(std::is_same<T, std::decay_t<T>>::value, "register_parser<T> takes a plain value type");
    static_assert(std::is_copy_constructible<T>::value, "values are held in std::any, so T must be copyable");
    constexpr bool with_ctx = std::is_invocable<const F&, const std::string&, const Node*>::value;
    static_assert(with_ctx || std::is_invocable<const F&, const std::string&>::value,
                  "the parser is called as parser(text, ctx) or parser(text)");
    Table& table = _store();
    const std::type_index key(typeid(T));
    if (table.find(key) != table.end()) _throw_already_registered(typeid(T).name());
    table.emplace(key, Parser([p = std::move(parser)](const std::string& text, const Node* ctx) -> std::any {
        try {
            if constexpr (with_ctx)
                return std::any(std::in_place_type<T>, p(text, ctx));
            else
                return std::any(std::in_place_type<T>, p(text));
        } catch (const Error&) {
            throw;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            _throw_parse_error(text, typeid(T).name(), e.what(), ctx);
        }
    }));
}

}  // namespace lumox

namespace lumox_detail {

template <typename T>
struct is_vector : std::false_type {};
template <typename E, typename A>
struct is_vector<std::vector<E, A>> : std::true_type {};

// Converts every token with the parser for E, looked up once and only when
// there is a token. Strings are taken as they are (std::string's entry is the
// identity and cannot be replaced), so their texts are moved, not copied.
template <typename E>
std::vector<E> convert_all(std::vector<std::string>&& tokens, const lumox::Node* ctx) {
    if constexpr (std::is_same<E, std::string>::value) {
        return std::move(tokens);
    } else {
        std::vector<E> out;
        out.reserve(tokens.size());
        const lumox::TypeRegistry::Parser* parser = nullptr;
        for (const std::string& token : tokens) {
            if (!parser) parser = &lumox::TypeRegistry::_lookup<E>();
            out.push_back(std::any_cast<E>((*parser)(token, ctx)));
        }
        return out;
    }
}

}  // namespace lumox_detail

namespace lumox_detail {

// The value at `target` as `T` (the steps of Node::param after the lookup).
template <typename T>
T read_param(const lumox::Node* target) {
    using lumox::Node;
    if constexpr (is_vector<T>::value) {
        using Row = typename T::value_type;
        Node::_assert_not_verbatim(target);
        if constexpr (is_vector<Row>::value) {
            using E = typename Row::value_type;
            std::vector<std::vector<std::string>> rows = Node::_row_list(target);
            T out;
            out.reserve(rows.size());
            for (auto& row : rows) {
                auto converted = convert_all<E>(std::move(row), target);
                if constexpr (std::is_same<Row, std::vector<E>>::value)
                    out.push_back(std::move(converted));
                else
                    out.emplace_back(std::make_move_iterator(converted.begin()),
                                     std::make_move_iterator(converted.end()));
            }
            return out;
        } else {
            auto converted = convert_all<Row>(Node::_token_list(target), target);
            if constexpr (std::is_same<T, std::vector<Row>>::value)
                return converted;
            else
                return T(std::make_move_iterator(converted.begin()), std::make_move_iterator(converted.end()));
        }
    } else if constexpr (std::is_same<T, std::string>::value) {
        // The built-in std::string parser is the identity and cannot be
        // replaced, so the text is returned as it is.
        return Node::_raw_string(target);
    } else {
        Node::_assert_not_verbatim(target);
        return lumox::TypeRegistry::parse<T>(Node::_raw_string(target), target);
    }
}

// The type param_or reads: `T` when given, else the fallback's type, with
// character strings and string views read as std::string.
template <typename T, typename D>
struct param_or_result {
    using type = T;
};
template <typename D>
struct param_or_result<void, D> {
    using Plain = std::decay_t<D>;
    using type = std::conditional_t<std::is_same<Plain, const char*>::value || std::is_same<Plain, char*>::value ||
                                        std::is_same<Plain, std::string_view>::value,
                                    std::string, Plain>;
};

}  // namespace lumox_detail

namespace lumox {

/// Reads the parameter at `path` (this node when empty) as `T`: a scalar,
/// a list `std::vector<E>` (the value split at spacing) or a table
/// `std::vector<std::vector<E>>` (rows split at `;`), converting each piece
/// with the registry's parser. Only std::string reads a verbatim field.
/// Throws "no parameter '{path}'" located at this node when nothing is there.
///
/// \detail with `a = '1 2; 3 4'`, root.param<std::vector<std::vector<long>>>("a")
/// gives {{1, 2}, {3, 4}}.
template <typename T>
T Node::param(const std::string& path) const {
    const Node* target = this;
    if (!path.empty()) {
        target = find(path);
        if (!target) throw Error("no parameter '" + path + "'", this);
    }
    return lumox_detail::read_param<T>(target);
}

/// Reads the parameter at `path` like param<T>, but gives `fallback` when
/// nothing is at `path`. A value that is there and cannot be read as the
/// type still throws, as param<T> does: a default never hides a typo in the
/// document. The type is `T` when given, else the fallback's type (a string
/// literal reads a std::string).
///
/// \detail root.param_or("solver/threads", 1L) is a long, 1 when the
/// document has no solver/threads; root.param_or<double>("dt", 1) is a double;
/// root.param_or("title", "untitled") is a std::string.
template <typename T, typename D>
auto Node::param_or(const std::string& path, D&& fallback) const {
    using R = typename lumox_detail::param_or_result<T, D>::type;
    static_assert(std::is_constructible<R, D&&>::value, "the fallback must convert to the type read");
    const Node* target = path.empty() ? this : find(path);
    if (!target) return R(std::forward<D>(fallback));
    return lumox_detail::read_param<R>(target);
}

}  // namespace lumox
