// Fuzz target "roundtrip": every document that parses is rendered, the
// rendering is parsed again, and the two trees must agree.
//
// The property checked, for an input without the bytes "!include" whose tree
// T1 holds no verbatim field:
//
//   parse_text(T1.render(0, "  ")) succeeds, and its tree T2 equals T1 when
//   both are compared as sequences of (depth, kind, name, stored value text or
//   comment text) in document order, after two normalisations applied to both:
//   every run of adjacent blank lines among siblings counts as one, and blank
//   lines at the very start of the root are dropped. Implicit flags,
//   locations and file names are not compared.
//
// Why exactly this holds:
// - Merging and overrides have already run in T1, so among one list of
//   siblings every field name occurs once (a repeat without ":=" is an error,
//   one with ":=" removes the earlier field), and sections of one name are
//   either all explicit or a single implicit one (every later section of that
//   name merges into an implicit one, and an explicit one merging in clears
//   its flag). Rendering writes every section as an explicit block and every
//   field with " = ", so T2 has the same sections, no merge can happen in it
//   (merges need an implicit section) and no field repeats: the structure and
//   the order come back unchanged, only the implicit flags differ.
// - Names come back unchanged: a field name is made of name bytes, a section
//   name of header bytes, and a name that is only slashes is kept whole. The
//   one exception is a field named "!include", which reads back as the
//   include keyword; inputs containing "!include" are skipped, which also
//   keeps include expansion (and so the file system) out of this target.
// - Stored value texts come back unchanged: a number or an unquoted value is
//   the same run of bytes, ended by the line end after it instead of whatever
//   ended it before; an array value is stored as a single-quoted text whose
//   elements and in-row spacing are kept and whose rows are joined by "; ",
//   and reading that text again drops the same spacing (row starts) and
//   yields the same elements (elements hold no quote outside brace
//   expressions, and two elements touch only around a brace expression).
//   Verbatim values are written without their triple quotes and so read back
//   as something else: documents with a verbatim field are skipped.
// - Comments are written as their text and a line end; their text runs from
//   '#' to the line end, so it reads back whole, carriage returns included.
// - Blank lines: each is written as one line end. Two blank-line nodes can
//   stand side by side only when a carriage return stood between them in the
//   input ("\n\n\r\n\n"); written out they become one run of empty lines, so
//   one node. A blank line at the start of the document is written as a lone
//   line end at the start of the text, which is not a blank line (one needs a
//   line end before it). Hence the two normalisations.
#include "fuzz_util.hpp"

namespace {

// The normalised dump described above, one line per node.
std::string normal_dump(const lumox::Node& root, bool* has_verbatim) {
    std::string out;
    std::vector<std::pair<const lumox::Node*, int>> work;
    for (std::size_t i = root.child_count(); i-- > 0;) work.push_back({root.child(i), 0});
    bool last_blank = true;  // drops blank lines at the start of the root
    while (!work.empty()) {
        auto [n, depth] = work.back();
        work.pop_back();
        if (!n) {  // the end of a section: what follows is not adjacent to its children
            last_blank = false;
            continue;
        }
        if (n->type() == lumox::NodeType::Blank) {
            if (!last_blank) out += std::to_string(depth) + " B\n";
            last_blank = true;
            continue;
        }
        last_blank = false;
        std::string line = std::to_string(depth);
        if (auto* s = dynamic_cast<const lumox::Section*>(n)) {
            line += " S " + std::string(s->name());
        } else if (auto* f = dynamic_cast<const lumox::Field*>(n)) {
            if (f->verbatim()) *has_verbatim = true;
            line += " F " + std::string(f->name()) + " = " + std::string(f->raw_val());
        } else if (auto* c = dynamic_cast<const lumox::Comment*>(n)) {
            line += " C " + std::string(c->text());
        } else {
            line += " ? " + std::string(typeid(*n).name());
        }
        out += line + "\n";
        if (n->child_count()) work.push_back({nullptr, depth});
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back({n->child(i), depth + 1});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.find("!include") != std::string_view::npos) return 0;
    const lumox_fuzz::Input in = lumox_fuzz::split(data, size);

    std::unique_ptr<lumox::Root> first;
    try {
        first = lumox::parse_text(in.text, in.pre, in.post);
    } catch (const lumox::Error&) {
        return 0;
    }
    bool verbatim = false;
    const std::string want = normal_dump(*first, &verbatim);
    if (verbatim) return 0;

    const std::string text = first->render(0, "  ");
    std::unique_ptr<lumox::Root> second;
    try {
        second = lumox::parse_text(text);
    } catch (const lumox::Error& e) {
        lumox_fuzz::fail("the rendering does not parse:\n" + text + "\n---\n" + e.what());
    }
    const std::string got = normal_dump(*second, &verbatim);
    if (got != want)
        lumox_fuzz::fail("the rendering parses to another tree:\n" + text + "\n--- first\n" + want + "--- second\n" +
                         got);
    return 0;
}
