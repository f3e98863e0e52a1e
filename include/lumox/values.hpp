// Typed values: conversion of field text to booleans and numbers, the
// process-wide registry of value parsers, and the typed read Node::param<T>.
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
    if constexpr (lumox_detail::is_vector<T>::value) {
        using Row = typename T::value_type;
        _assert_not_verbatim(target);
        if constexpr (lumox_detail::is_vector<Row>::value) {
            using E = typename Row::value_type;
            std::vector<std::vector<std::string>> rows = _row_list(target);
            T out;
            out.reserve(rows.size());
            for (auto& row : rows) {
                auto converted = lumox_detail::convert_all<E>(std::move(row), target);
                if constexpr (std::is_same<Row, std::vector<E>>::value)
                    out.push_back(std::move(converted));
                else
                    out.emplace_back(std::make_move_iterator(converted.begin()),
                                     std::make_move_iterator(converted.end()));
            }
            return out;
        } else {
            auto converted = lumox_detail::convert_all<Row>(_token_list(target), target);
            if constexpr (std::is_same<T, std::vector<Row>>::value)
                return converted;
            else
                return T(std::make_move_iterator(converted.begin()), std::make_move_iterator(converted.end()));
        }
    } else if constexpr (std::is_same<T, std::string>::value) {
        // The built-in std::string parser is the identity and cannot be
        // replaced, so the text is returned as it is.
        return _raw_string(target);
    } else {
        _assert_not_verbatim(target);
        return TypeRegistry::parse<T>(_raw_string(target), target);
    }
}

}  // namespace lumox
