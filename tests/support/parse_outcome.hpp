// Parse outcomes as text, shared by the native tests and the fuzz targets:
// a tree dump, messages as lines, and one parse by the library's parser or
// by the oracle (when it is built).
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "detail/driver.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"
#ifdef LUMOX_HAVE_ORACLE
#include "oracle/driver.hpp"
#endif

namespace lumox_test {

/// One line per node below `top`, two spaces of indent per level:
///   S name l:c          section (S* when implicit)
///   F name=value l:c    field (F! when verbatim)
///   C text l:c          comment (C! when inline)
///   B                   blank line
///   I path l:c          include directive
/// With `files`, every location is written file:l:c.
inline std::string dump(const lumox::Node& top, bool files = false) {
    std::string out;
    std::vector<std::pair<const lumox::Node*, int>> work{{&top, -1}};
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        if (depth >= 0) {
            out.append(static_cast<std::size_t>(depth) * 2, ' ');
            std::string at = " " + (files ? n->filename().native() + ":" : std::string()) + std::to_string(n->line()) +
                             ":" + std::to_string(n->column());
            if (auto* s = dynamic_cast<const lumox::Section*>(n)) {
                out += (s->implicit() ? "S* " : "S ") + std::string(s->name()) + at;
            } else if (auto* f = dynamic_cast<const lumox::Field*>(n)) {
                out += (f->verbatim() ? "F! " : "F ") + std::string(f->name()) + "=" + std::string(f->raw_val()) + at;
            } else if (auto* c = dynamic_cast<const lumox::Comment*>(n)) {
                out += (c->is_inline() ? "C! " : "C ") + std::string(c->text()) + at;
            } else if (auto* i = dynamic_cast<const lumox_detail::IncludeNode*>(n)) {
                out += "I " + i->include_path() + at;
            } else if (typeid(*n) == typeid(lumox::Blank)) {
                out += "B";
            } else {
                out += std::string("? ") + typeid(*n).name();
            }
            out += "\n";
        }
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back({n->child(i), depth + 1});
    }
    return out;
}

/// Empty when every node below `top` is its children's parent; else where not.
inline std::string broken_links(const lumox::Node& top) {
    std::vector<const lumox::Node*> work{&top};
    while (!work.empty()) {
        const lumox::Node* n = work.back();
        work.pop_back();
        for (std::size_t i = 0; i < n->child_count(); ++i) {
            if (n->child(i)->parent() != n) return "a child of " + n->fullpath() + " names another parent";
            work.push_back(n->child(i));
        }
    }
    return {};
}

/// Messages as "l:c text" lines (with `files`, "file:l:c text").
inline std::vector<std::string> message_lines(const std::vector<lumox::ErrorMessage>& errors, bool files = false) {
    std::vector<std::string> out;
    for (const auto& m : errors)
        out.push_back((files ? m.filename.native() + ":" : std::string()) + std::to_string(m.line) + ":" +
                      std::to_string(m.column) + " " + m.message);
    return out;
}

/// The result of one parse: the tree dump when it succeeded, and the messages.
struct Outcome {
    bool ok = false;
    std::string tree;
    std::vector<std::string> messages;
    std::string links;  // what broken_links found
    bool operator==(const Outcome&) const = default;
};

inline Outcome outcome(bool ok, const lumox::Root* root, const std::vector<lumox::ErrorMessage>& errors, bool files) {
    Outcome o;
    o.ok = ok;
    if (root) {
        o.tree = dump(*root, files);
        o.links = broken_links(*root);
    }
    o.messages = message_lines(errors, files);
    return o;
}

/// A parse of `text` by the library's parser, locations carrying `file`.
inline Outcome parse_with_library(const std::string& text, const std::string& file = "", bool files = false) {
    lumox_detail::ParseDriver d(file, text);
    const bool ok = d.parse();
    auto root = d.take_root();
    return outcome(ok, root.get(), d.errors(), files);
}

#ifdef LUMOX_HAVE_ORACLE
/// The same parse by the oracle.
inline Outcome parse_with_oracle(const std::string& text, const std::string& file = "", bool files = false) {
    lumox_oracle::Result r = lumox_oracle::parse(file, text);
    return outcome(r.ok, r.root.get(), r.errors, files);
}
#endif

}  // namespace lumox_test
