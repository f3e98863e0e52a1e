// Fuzz target "fast_path": a parse runs a hand-written parser first and falls
// back to the LALR parser on the first message. Both must agree on every
// input: the same outcome, the same messages at the same places, and for a
// document that parses, the same tree down to locations and flags.
#include "detail/driver.hpp"
#include "fuzz_util.hpp"

namespace {

struct Outcome {
    bool ok = false;
    std::string text;  // the tree on success, then the messages
};

std::string dump(const lumox::Node& top) {
    std::string out;
    std::vector<std::pair<const lumox::Node*, int>> work{{&top, 0}};
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        std::string line = std::to_string(depth) + " " + std::to_string(n->line()) + ":" +
                           std::to_string(n->column()) + " " + n->filename().native() + " ";
        if (auto* s = dynamic_cast<const lumox::Section*>(n)) {
            line += (s->implicit() ? "S* " : "S ") + s->name();
        } else if (auto* f = dynamic_cast<const lumox::Field*>(n)) {
            line += (f->verbatim() ? "F! " : "F ") + f->name() + " = " + f->raw_val();
        } else if (auto* c = dynamic_cast<const lumox::Comment*>(n)) {
            line += (c->is_inline() ? "C! " : "C ") + c->text();
        } else if (auto* i = dynamic_cast<const lumox_detail::IncludeNode*>(n)) {
            line += "I " + i->include_path();
        } else {
            line += std::string(typeid(*n).name());
        }
        if (n->parent() && n->parent()->child_count() == 0) lumox_fuzz::fail("a parent that lost its child");
        out += line + "\n";
        for (std::size_t i = n->child_count(); i-- > 0;) {
            if (n->child(i)->parent() != n) lumox_fuzz::fail("a child whose parent pointer is wrong");
            work.push_back({n->child(i), depth + 1});
        }
    }
    return out;
}

Outcome run(const std::string& text, bool fast_path) {
    lumox_detail::ParseDriver d("f.i", text);
    d.set_fast_path(fast_path);
    Outcome o;
    o.ok = d.parse();
    if (o.ok) {
        auto root = d.take_root();
        o.text = dump(*root);
    }
    for (const auto& m : d.errors())
        o.text += "! " + std::to_string(m.line) + ":" + std::to_string(m.column) + " " + m.message + "\n";
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = lumox_fuzz::combined(lumox_fuzz::split(data, size));
    const Outcome fast = run(text, true);
    const Outcome lalr = run(text, false);
    if (fast.ok != lalr.ok || fast.text != lalr.text)
        lumox_fuzz::fail("the two parsers disagree\n--- fast path\n" + fast.text + "--- LALR parser\n" + lalr.text);
    return 0;
}
