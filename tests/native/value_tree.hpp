// Small hand-built documents for the value tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace value_tree {

struct Entry {
    std::string path;  // "a/b/x" puts field x in sections a and b; "a/b/" makes only the sections
    std::string value;
    bool verbatim = false;
};

// A root holding the entries in order; sections named by the leading pieces of
// a path are made on first use and reused after. Field number i (from 1) sits
// at line i, column 1 of file "t.i".
inline std::unique_ptr<lumox::Root> make(const std::vector<Entry>& entries) {
    auto root = std::make_unique<lumox::Root>();
    int line = 0;
    for (const Entry& e : entries) {
        lumox::Node* parent = root.get();
        std::string rest = e.path;
        for (auto cut = rest.find('/'); cut != std::string::npos; cut = rest.find('/')) {
            const std::string name = rest.substr(0, cut);
            rest.erase(0, cut + 1);
            lumox::Node* next = nullptr;
            for (lumox::Node* c : parent->children(lumox::NodeType::Section))
                if (c->path() == name) next = c;
            if (!next) {
                auto s = std::make_unique<lumox::Section>(name);
                next = s.get();
                parent->add_child(std::move(s));
            }
            parent = next;
        }
        if (rest.empty()) continue;
        auto f = std::make_unique<lumox::Field>(rest, e.value, e.verbatim);
        f->_set_location("t.i", ++line, 1);
        parent->add_child(std::move(f));
    }
    return root;
}

// The text of the Error that `f` throws (what() without stopping at a NUL
// byte), or "no error".
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const lumox::Error& e) {
        return lumox::join_messages(e.messages());
    }
    return "no error";
}

}  // namespace value_tree
