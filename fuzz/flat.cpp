// Fuzz target "flat": the Python data module's flat table of a document
// (python/data/flat.hpp) against the library's tree, include directives
// expanded in the scratch directory. A document the table takes must parse,
// and every list must hold the same sections and fields in the same order,
// each field with the text Node::_raw_string reads. A document the table
// gives up must be one the tree refuses, or one with brace expressions or
// include directives (which the table may leave to the tree: an included
// file it cannot read, for one, is reported by the tree).
#include "flat.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_util.hpp"
#include "lumox/values.hpp"

namespace {

using lumox_data::Flat;

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The same sections and fields, in the same order, all the way down.
void compare(const Flat& flat, const lumox::Root& root) {
    const auto& entries = flat.entries();
    struct Pair {
        std::uint32_t entry;
        const lumox::Node* node;
    };
    std::vector<Pair> work{{0, &root}};
    while (!work.empty()) {
        const Pair p = work.back();
        work.pop_back();
        std::uint32_t c = entries[p.entry].first;
        for (std::size_t i = 0; i < p.node->child_count(); ++i) {
            const lumox::Node* node = p.node->child(i);
            const lumox::NodeType type = node->type();
            if (type != lumox::NodeType::Section && type != lumox::NodeType::Field) continue;
            if (!c) lumox_fuzz::fail("the flat table lacks '" + node->fullpath() + "'");
            const Flat::Entry& e = entries[c];
            if (flat.names()[e.name].text != node->path())
                lumox_fuzz::fail("the flat table has another name at '" + node->fullpath() + "'");
            if ((e.kind == Flat::section) != (type == lumox::NodeType::Section))
                lumox_fuzz::fail("the flat table has another kind at '" + node->fullpath() + "'");
            if (e.kind == Flat::section) {
                work.push_back(Pair{c, node});
            } else {
                std::string text;
                try {
                    text = lumox::Node::_raw_string(node);
                } catch (const lumox::Error& err) {
                    lumox_fuzz::fail("the flat table read a field the tree cannot: " +
                                     lumox::join_messages(err.messages()));
                }
                if (e.value() != text) lumox_fuzz::fail("the flat table reads '" + node->fullpath() + "' otherwise");
                const bool ascii = std::all_of(text.begin(), text.end(),
                                               [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
                if (ascii != static_cast<bool>(e.flags & Flat::ascii))
                    lumox_fuzz::fail("the flat table marks '" + node->fullpath() + "' ASCII wrongly");
            }
            c = e.next;
        }
        if (c) lumox_fuzz::fail("the flat table has more members than the tree");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumox_fuzz::enter_scratch_dir();
    ::setenv("LUMOX_FUZZ_VAR", "1 2; ${x}", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = lumox_fuzz::combined(lumox_fuzz::split(data, size));
    // References that double at every step would spend the run on copying
    // long texts, in both ways alike.
    if (count_of(text, "${") > 20) return 0;
    std::unique_ptr<lumox::Root> root;
    bool includes = false;
    std::string refused;
    try {
        root = lumox_detail::parse_source({}, text, &includes);
        if (includes) {
            // Only files of the scratch directory, the working directory.
            if (!lumox_fuzz::includes_stay_inside(*root)) return 0;
            lumox_detail::expand_includes(*root, std::filesystem::current_path());
        }
    } catch (const lumox::Error& e) {
        refused = lumox::join_messages(e.messages());
    }
    Flat flat;
    const Flat::Origin origin{std::filesystem::current_path(), {}};
    const bool taken = flat.build(text, &origin);
    if (!refused.empty()) {
        if (taken) lumox_fuzz::fail("the flat table took a document the tree refuses: " + refused);
        return 0;
    }
    if (taken) {
        compare(flat, *root);
    } else if (text.find("${") == std::string::npos && !includes) {
        lumox_fuzz::fail("the flat table gave up a document without brace expressions that the tree takes");
    }
    return 0;
}
