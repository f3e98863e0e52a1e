// Helpers of the parser tests: tokens, trees and messages as compact text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "detail/driver.hpp"
#include "lumox/node.hpp"

namespace parse_test {

inline std::string pos(const lumox_detail::position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

/// Every token of `text`, as "name[text]@l:c-l:c" (no brackets without text),
/// ending with the end-of-file token; scanner messages follow as "! l:c text".
inline std::vector<std::string> tokens(const std::string& text) {
    lumox_detail::ParseDriver d("", text);
    d.start_scanner();
    std::vector<std::string> out;
    for (int guard = 0; guard < 10000; ++guard) {
        lumox_detail::Parser::value_type v;
        lumox_detail::location loc;
        int code = d.lex(&v, &loc);
        int kind = code == 0 ? 0 : code == ']' ? 20 : code - 255;
        std::string s = lumox_detail::Parser::symbol_name(static_cast<lumox_detail::Parser::symbol_kind_type>(kind));
        if (kind >= 3 && kind <= 11) {
            s += "[" + v.as<std::string>() + "]";
            v.destroy<std::string>();
        }
        out.push_back(s + "@" + pos(loc.begin) + "-" + pos(loc.end));
        if (code == 0) break;
    }
    for (const auto& m : d.errors())
        out.push_back("! " + std::to_string(m.line) + ":" + std::to_string(m.column) + " " + m.message);
    return out;
}

/// One line per node, two spaces of indent per level:
///   S name l:c   section (S* when implicit)
///   F name=value l:c   field (F! when verbatim)
///   C text l:c   comment;  B   blank line;  I path l:c   include directive
inline std::string dump(const lumox::Node& top) {
    std::string out;
    std::vector<std::pair<const lumox::Node*, int>> work{{&top, -1}};
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        if (depth >= 0) {
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            std::string at = " " + std::to_string(n->line()) + ":" + std::to_string(n->column());
            if (auto* s = dynamic_cast<const lumox::Section*>(n)) {
                out += (s->implicit() ? "S* " : "S ") + s->name() + at;
            } else if (auto* f = dynamic_cast<const lumox::Field*>(n)) {
                out += (f->verbatim() ? "F! " : "F ") + f->name() + "=" + f->raw_val() + at;
            } else if (auto* c = dynamic_cast<const lumox::Comment*>(n)) {
                out += "C " + c->text() + at;
            } else if (auto* i = dynamic_cast<const lumox_detail::IncludeNode*>(n)) {
                out += "I " + i->include_path() + at;
            } else {
                out += "B";
            }
            out += "\n";
        }
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back({n->child(i), depth + 1});
    }
    return out;
}

/// The result of one parse: the tree dump on success, else the messages as
/// "l:c text" lines.
struct Outcome {
    bool ok = false;
    std::string tree;
    std::vector<std::string> messages;
};

inline Outcome run_with(const std::string& text, bool fast_path) {
    lumox_detail::ParseDriver d("", text);
    d.set_fast_path(fast_path);
    Outcome o;
    o.ok = d.parse();
    if (o.ok) {
        auto root = d.take_root();
        o.tree = dump(*root);
    }
    for (const auto& m : d.errors())
        o.messages.push_back(std::to_string(m.line) + ":" + std::to_string(m.column) + " " + m.message);
    return o;
}

/// run_with the parser's fast path, checked against the LALR parser alone:
/// every document of the tests that use it is also a test of the fast path.
inline Outcome run(const std::string& text) {
    Outcome fast = run_with(text, true);
    Outcome lalr = run_with(text, false);
    EXPECT_EQ(fast.ok, lalr.ok) << text;
    EXPECT_EQ(fast.tree, lalr.tree) << text;
    EXPECT_EQ(fast.messages, lalr.messages) << text;
    return fast;
}

}  // namespace parse_test
