// What a document means, as one comparable text: the tree in document order,
// one line per node (depth, kind, name, stored value or comment text,
// verbatim mark; include directives not expanded). Locations and implicit
// flags are left out; comments are compared without trailing spaces; a run
// of blank lines counts as one, and blank lines at the very start and end of
// the document do not count. Two texts that format() maps to each other have
// the same meaning.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumox/node.hpp"

namespace lumox_document {

inline std::string meaning(const lumox::Node& root) {
    std::string out;
    std::vector<std::pair<const lumox::Node*, int>> work;
    for (std::size_t i = root.child_count(); i-- > 0;) work.push_back({root.child(i), 0});
    bool last_blank = true;  // drops blank lines at the start
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        if (!n) {  // the end of a section
            last_blank = false;
            continue;
        }
        if (const auto* inc = dynamic_cast<const lumox_detail::IncludeNode*>(n)) {
            last_blank = false;
            out += std::to_string(depth) + " include " + inc->include_path() + "\n";
            continue;
        }
        if (n->type() == lumox::NodeType::Blank) {
            if (!last_blank) out += std::to_string(depth) + " blank\n";
            last_blank = true;
            continue;
        }
        last_blank = false;
        out += std::to_string(depth);
        switch (n->type()) {
        case lumox::NodeType::Section: {
            const auto* s = static_cast<const lumox::Section*>(n);
            out += " section " + std::string(s->name()) + "\n";
            work.push_back({nullptr, depth});
            for (std::size_t i = n->child_count(); i-- > 0;) work.push_back({n->child(i), depth + 1});
            break;
        }
        case lumox::NodeType::Field: {
            const auto* f = static_cast<const lumox::Field*>(n);
            out += (f->verbatim() ? " verbatim " : " field ") + std::string(f->name()) + " = " + std::string(f->raw_val()) + "\n";
            break;
        }
        case lumox::NodeType::Comment: {
            std::string text = n->render(0, "");
            while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
                text.pop_back();
            while (!text.empty() && text.front() == ' ') text.erase(0, 1);
            out += " comment " + text + "\n";
            break;
        }
        default:
            out += " other\n";
            break;
        }
    }
    // A blank run at the very end of the document does not count.
    constexpr std::string_view last_blank_line = "0 blank\n";
    if (out.size() >= last_blank_line.size() &&
        out.compare(out.size() - last_blank_line.size(), last_blank_line.size(), last_blank_line) == 0 &&
        (out.size() == last_blank_line.size() || out[out.size() - last_blank_line.size() - 1] == '\n'))
        out.resize(out.size() - last_blank_line.size());
    return out;
}

}  // namespace lumox_document
