// Edits by path. Each one splices the text, parses the result and checks it
// means what was asked; otherwise the document stays as it was.
#include <algorithm>
#include <functional>

#include "detail/entry.hpp"
#include "lumox/document.hpp"
#include "lumox/values.hpp"

namespace lumox {

namespace {

// A carriage return counts as spacing here, so the \r of a CRLF line end is skipped like a space;
// '\n' does not, since it ends the line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Bytes allowed in the name of a new field. '/' passes here, but check_name refuses it separately;
// bytes of 0x80 and above do not pass.
bool is_name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:<>*+-!").find(static_cast<char>(c)) != std::string_view::npos;
}

// Looser than is_name_byte: a section name may hold any byte, non-ASCII ones included, except
// spacing, line ends and the brackets that delimit the header.
bool is_header_byte(unsigned char c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '[' && c != ']';
}

// The non-empty pieces of a slash-separated name, as spans relative to it;
// the whole name when there are none.
std::vector<std::pair<std::size_t, std::size_t>> piece_spans(std::string_view name) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t slash = name.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? name.size() : slash;
        // Leading, doubled and trailing slashes make empty pieces, which are dropped: "a//bc"
        // gives (0,1) and (3,5).
        if (end > i) out.emplace_back(i, end);
        i = end + 1;
    }
    // The result holds at least one span, even for "" or "/". Callers rely on it when they take
    // back() or size() - 1 without a test.
    if (out.empty()) out.emplace_back(0, name.size());
    return out;
}

std::vector<std::string> pieces(std::string_view name) {
    std::vector<std::string> out;
    for (auto [b, e] : piece_spans(name)) out.emplace_back(name.substr(b, e - b));
    return out;
}

// Joins parts[from, to), the end excluded: a, b, c with 1 and 3 gives "b/c". An empty range gives
// "", which callers read as the top level or as no prefix to write.
std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '/';
        out += parts[i];
    }
    return out;
}

// A value as written in a document, with the stored text that its field
// gets and whether that field is verbatim.
struct Written {
    std::string text;    // as written in the document
    std::string stored;  // the field's stored value text
    bool verbatim = false;
};

// Null unless the tree is exactly one field. This turns down a value text that ends early and
// brings further items into the trial document.
const Field* only_field(const Root& root) {
    if (root.child_count() != 1 || root.child(0)->type() != NodeType::Field) return nullptr;
    return static_cast<const Field*>(root.child(0));
}

// Tests a spelling by parsing it as the value of a one-line document and asking `holds` about the
// field that comes out. A parse error only means that this form does not fit; other exceptions
// pass through. `out` is assigned on success alone.
bool try_form(const std::string& text, const std::function<bool(const Field&)>& holds, Written& out) {
    const std::string doc = "x = " + text + "\n";
    try {
        auto root = lumox_detail::parse_borrowed({}, doc);
        const Field* f = only_field(*root);
        if (!f || !holds(*f)) return false;
        // raw_val is copied into a string of its own, because the trial tree and its text end with
        // this call.
        out = Written{text, std::string(f->raw_val()), f->verbatim()};
        return true;
    } catch (const Error&) {
        return false;
    }
}

// Finds a spelling by trial rather than by escaping rules: each candidate is parsed and the first
// that reads back as the wanted value wins. `what` serves only the error message.
Written write_value(const Value& value, const std::string& what) {
    Written w;
    if (value.shape == Value::Shape::Text) {
        const std::string& t = value.text;
        // A verbatim field must hold the text byte for byte; in another one the stored text still
        // has its outer quotes, which are taken off before comparing.
        auto text_is = [&](const Field& f) {
            return f.verbatim() ? f.raw_val() == t : strip_outer_quotes(std::string(f.raw_val())) == t;
        };
        // A text of several lines goes in triple quotes, although an array
        // would hold it too (its line ends as spacing between elements).
        const bool lines = t.find_first_of("\r\n") != std::string::npos;
        // The order is the preference: plain first, then single, double and the two triple quotes.
        // The indexes 1 and 2 in the loop below are the one-line quoted forms.
        const std::string forms[] = {t, "'" + t + "'", "\"" + t + "\"", "'''" + t + "'''", "\"\"\"" + t + "\"\"\""};
        for (std::size_t i = 0; i < 5; ++i) {
            if (lines && (i == 1 || i == 2)) continue;
            if (try_form(forms[i], text_is, w)) return w;
        }
    } else {
        // Elements are parted by a space and rows by "; ", so the rows {1, 2} and {3, 4} become "1
        // 2; 3 4". An element that would itself split or merge is caught by the comparison in
        // rows_are, not here.
        std::string body;
        for (std::size_t r = 0; r < value.rows.size(); ++r) {
            if (r > 0) body += "; ";
            for (std::size_t e = 0; e < value.rows[r].size(); ++e) {
                if (e > 0) body += ' ';
                body += value.rows[r][e];
            }
        }
        const bool list = value.shape == Value::Shape::List;
        auto rows_are = [&](const Field& f) {
            if (f.verbatim()) return false;
            if (!list) return Node::_row_list(&f) == value.rows;
            // A list is one row, so only the first row is compared; a list with no rows must read
            // back as no elements.
            return Node::_token_list(&f) == (value.rows.empty() ? std::vector<std::string>{} : value.rows.front());
        };
        for (const std::string& form : {"'" + body + "'", "\"" + body + "\""})
            if (try_form(form, rows_are, w)) return w;
    }
    throw Error("cannot write the value of '" + what +
                "': no quoting holds it (plain, '...', \"...\", '''...''' or \"\"\"...\"\"\")");
}

}  // namespace

// Gives the spelling that set and add_field would put in the text, without touching a document.
std::string Document::quote(const Value& value, const std::string& what) { return write_value(value, what).text; }

// Whether the field at `path` now holds what `w` writes.
static bool holds_written(const Node* now, const Written& w) {
    // A missing node or a section counts as not holding the value, so the check in commit fails
    // instead of reading something that is not a field.
    const auto* field = now && now->type() == NodeType::Field ? static_cast<const Field*>(now) : nullptr;
    return field && field->raw_val() == w.stored && field->verbatim() == w.verbatim;
}

// The empty path gives null, not the root. Lookup goes through tree(), which expands includes, so
// the node found may belong to another file; item_of is what sorts those out.
const Node* Document::find_node(const std::string& path) const {
    if (path.empty()) return nullptr;
    return tree().find(path);
}

// Links the tree to the text: the node's line and column become a byte offset, and the item that
// begins exactly there is the answer. Throws for a node of an included file, whose line and column
// mean nothing in this text.
std::size_t Document::item_of(const Node& node, const std::string& path) const {
    if (node.filename() != file_)
        throw Error("'" + path + "' comes from the included file '" + node.filename().native() +
                        "': edit the document of that file",
                    &node);
    const std::uint32_t at = offset_of(node.line(), node.column());
    // The binary search needs items_ ordered by span.begin. It stops at the first item at or after
    // the offset, hence the test for equality that follows.
    auto it = std::lower_bound(items_.begin(), items_.end(), at,
                               [](const Item& item, std::uint32_t off) { return item.span.begin < off; });
    if (it == items_.end() || it->span.begin != at) throw Error("'" + path + "' has no place in the text", &node);
    return static_cast<std::size_t>(it - items_.begin());
}

// All or nothing: the old state is moved aside, the new text is built in its place, and a failure
// moves the old state back. After a success, nodes and items obtained earlier no longer belong to
// this document, so callers must finish using them before the call or look them up again.
void Document::commit(std::string text, const std::string& what, const std::function<bool()>& check) {
    Document saved(std::move(*this));
    text_ = std::move(text);
    // The move took these away too, and they must be back before parsing: build() hands file_ to
    // the parser and tree() resolves includes against base_.
    file_ = saved.file_;
    base_ = saved.base_;
    bool means = false;
    try {
        build();
        // Expands the includes now, so that an error in them undoes the edit instead of surfacing
        // at a later lookup.
        tree();
        // The check runs against the new tree. Without one, it is enough that the text parses.
        means = !check || check();
    } catch (const Error& e) {
        std::vector<ErrorMessage> messages{ErrorMessage{{}, 0, 0, "cannot " + what + ": the result would not parse"}};
        // The parser's own messages follow the summary, so the caller sees why the edit was
        // refused.
        messages.insert(messages.end(), e.messages().begin(), e.messages().end());
        *this = std::move(saved);
        throw Error(messages);
    } catch (...) {
        *this = std::move(saved);
        throw;
    }
    if (!means) {
        *this = std::move(saved);
        throw Error("cannot " + what + ": the result would mean something else");
    }
}

namespace {

// The section names that a section item's block stands in, outermost first.
std::vector<std::string> full_path(const Document& doc, std::int32_t index) {
    // Follows parent indexes up to the top, then reads the chain backwards. One header can add
    // several names: [c] inside [a/b] gives a, b, c. An index of -1 gives an empty path.
    std::vector<std::int32_t> chain;
    for (std::int32_t i = index; i >= 0; i = doc.items()[static_cast<std::size_t>(i)].parent) chain.push_back(i);
    std::vector<std::string> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (auto& p : pieces(doc.slice(doc.items()[static_cast<std::size_t>(*it)].name))) out.push_back(std::move(p));
    return out;
}

// The deepest section block whose names lead to `target` (the first of
// several, as lookups find), or -1 for the top level; `depth` is how many
// names it covers. `preferred` is the block of the section a lookup finds,
// if it is one.
std::int32_t block_for(const Document& doc, const std::vector<std::string>& target, std::size_t& depth,
                       std::int32_t preferred = -1) {
    // Taken only when its headers spell the whole target; otherwise the scan below decides.
    if (preferred >= 0 && full_path(doc, preferred) == target) {
        depth = target.size();
        return preferred;
    }
    // How many names of `target` each section block covers (-1: it leads
    // elsewhere), from its parent's count: one pass, whatever the depth.
    const auto& items = doc.items();
    // Each count builds on the parent's, which needs a parent to come before its children in
    // items. For the target a/b/c, [a] gets 1 and a [b] inside it 2; an [x] gets -1.
    std::vector<std::int32_t> covered(items.size(), -1);
    std::int32_t best = -1;
    depth = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != ItemKind::Section) continue;
        std::int32_t n = items[i].parent < 0 ? 0 : covered[static_cast<std::size_t>(items[i].parent)];
        // Below a block that leads elsewhere nothing can match, so its count stays -1.
        if (n < 0) continue;
        for (const auto& piece : pieces(doc.slice(items[i].name))) {
            // Fails at the first differing name, and also when the headers go deeper than the
            // target.
            if (static_cast<std::size_t>(n) >= target.size() || target[static_cast<std::size_t>(n)] != piece) {
                n = -1;
                break;
            }
            ++n;
        }
        covered[i] = n;
        // The strict comparison keeps the first block among equals. A count of 0 cannot win, which
        // leaves -1 and depth 0 for the top level.
        if (n > static_cast<std::int32_t>(depth)) {
            best = static_cast<std::int32_t>(i);
            depth = static_cast<std::size_t>(n);
        }
    }
    return best;
}

// Where the line holding `at` starts (after a byte order mark on the first).
std::uint32_t line_start(const std::string& text, std::uint32_t at) {
    while (at > 0 && text[at - 1] != '\n') --at;
    // Skipping the mark keeps it the first bytes of the file when text is inserted or cut at the
    // start of the first line.
    if (at == 0 && text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    return at;
}

// Whether [from, to) holds only spacing (a byte order mark counts as such).
bool only_blanks(const std::string& text, std::uint32_t from, std::uint32_t to) {
    if (from == 0 && to >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) from = 3;
    for (std::uint32_t i = from; i < to; ++i)
        if (!is_blank(text[i])) return false;
    return true;
}

// The indentation of the line holding `at`, cut off at `at` itself. Only spaces and tabs count, so
// a \r is not copied into new lines.
std::string leading_blanks(const std::string& text, std::uint32_t at) {
    const std::uint32_t ls = line_start(text, at);
    std::uint32_t e = ls;
    while (e < at && (text[e] == ' ' || text[e] == '\t')) ++e;
    return text.substr(ls, e - ls);
}

// A name must be a single piece, so '/' is refused for both kinds. "!include" is refused as a
// whole, although each of its bytes would pass.
void check_name(const std::string& name, bool section) {
    bool ok = !name.empty() && name.find('/') == std::string::npos && name != "!include";
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        ok = ok && (section ? is_header_byte(c) : is_name_byte(c));
    }
    if (!ok) throw Error(std::string("invalid ") + (section ? "section" : "field") + " name '" + name + "'");
}

}  // namespace

// Gives -1 for an empty or unknown path, a field, a section from another file, or one whose place
// in the text is not a section block. Callers pass the result to block_for as its preferred block,
// where -1 means no preference.
std::int32_t Document::block_of(const std::string& section_path) const {
    const Node* n = find_node(section_path);
    if (!n || n->type() != NodeType::Section || n->filename() != file_) return -1;
    const std::size_t i = item_of(*n, section_path);
    return items_[i].kind == ItemKind::Section ? static_cast<std::int32_t>(i) : -1;
}

std::string Document::indent_for(std::int32_t parent) const {
    // Only spaces and tabs before it on its line (looked at backwards, so
    // that items sharing one long line cost nothing).
    const auto starts_line = [&](const Item& it) {
        std::uint32_t p = it.span.begin;
        while (p > 0 && (text_[p - 1] == ' ' || text_[p - 1] == '\t')) --p;
        return p == 0 || text_[p - 1] == '\n' || (p == 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0);
    };
    std::string found;
    bool have = false;
    for (const Item& it : items_)
        if (it.parent == parent && it.kind != ItemKind::Blank && starts_line(it)) {
            // There is no break on purpose of the result: the last child that starts a line wins,
            // which is the one nearest to where new lines go.
            found = leading_blanks(text_, it.span.begin);
            have = true;
        }
    if (have || parent < 0) return found;
    // An empty block: one level more than its header, with the unit of
    // the first nested item found in the document.
    std::string unit = "  ";
    for (const Item& it : items_)
        if (it.parent >= 0 && starts_line(it)) {
            const std::string in = leading_blanks(text_, it.span.begin);
            const std::string out = leading_blanks(text_, items_[static_cast<std::size_t>(it.parent)].span.begin);
            // The child's indentation must begin with its parent's, or the difference would not be
            // a unit. With 2 spaces before the parent and 6 before the child, the unit is 4
            // spaces.
            if (in.size() > out.size() && in.compare(0, out.size(), out) == 0) {
                unit = in.substr(out.size());
                break;
            }
        }
    return leading_blanks(text_, items_[static_cast<std::size_t>(parent)].span.begin) + unit;
}

// Inserts `lines` (without line ends) as the last lines of the block
// `block` (the end of the document for -1), indented like its children and
// ended like the line before them.
static std::string insert_lines(const Document& doc, std::int32_t block, const std::vector<std::string>& lines,
                                const std::string& indent) {
    const std::string& text = doc.text();
    std::uint32_t at = static_cast<std::uint32_t>(text.size());  // where the new lines go
    bool own_line = true;                                         // `[]` starts its line
    if (block >= 0) {
        // For a section item the value span begins at the closing `[]`, so inserting before it
        // makes the new lines the last in the block.
        const std::uint32_t close = doc.items()[static_cast<std::size_t>(block)].value.begin;
        at = line_start(text, close);
        own_line = only_blanks(text, at, close);
        if (!own_line) at = close;
    }
    std::string le(doc.line_end());
    const std::size_t lf = at > 0 ? text.rfind('\n', at - 1) : std::string::npos;
    // The line end just before the insertion point decides, which keeps a text of mixed line ends
    // consistent locally; line_end() serves only when no line comes before.
    if (lf != std::string::npos) le = lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    std::string add;
    for (const auto& l : lines) add += indent + l + le;
    // At the end of the document a last line without a line end gets one first, or the new text
    // would run on from it.
    if (block < 0) return text + (text.empty() || text.back() == '\n' ? "" : le) + add;
    if (own_line) return text.substr(0, at) + add + text.substr(at);
    // `[]` shares its line with something: it moves to a line of its own.
    const Item& b = doc.items()[static_cast<std::size_t>(block)];
    // With a two-space indent, "[a] x = 1 []" and the new line "y = 2" become three lines: "[a] x
    // = 1 ", "  y = 2" and "[]". The closing line takes the indentation of the header's line.
    return text.substr(0, at) + le + add + leading_blanks(text, b.span.begin) + text.substr(at);
}

// Replaces only the bytes of the value, so comments, spacing and the other items keep their text.
// A path that is not there yet is handed to add_field.
void Document::set(const std::string& path, const Value& value) {
    const Node* node = find_node(path);
    if (!node) {
        const auto parts = pieces(path);
        if (path.empty()) throw Error("cannot set '': the path is empty");
        // "a/b/c" becomes section "a/b" and name "c"; a lone "c" gives an empty section path,
        // which is the top level.
        add_field(join(parts, 0, parts.size() - 1), parts.back(), value);
        return;
    }
    if (node->type() != NodeType::Field) throw Error("cannot set '" + path + "': it is a section, not a field", node);
    const Item& f = items_[item_of(*node, path)];
    const Written w = write_value(value, path);
    std::string t = text_.substr(0, f.value.begin) + w.text;
    // Whatever followed the old value on its line must still stand apart.
    if (f.value.end < text_.size() && !is_blank(text_[f.value.end]) && text_[f.value.end] != '\n') t += ' ';
    t += text_.substr(f.value.end);
    // The new text is complete before this call, since `f` refers to an item that commit replaces.
    // If the lookup then yields another stored value, the edit is undone.
    commit(std::move(t), "set '" + path + "'", [&] { return holds_written(find_node(path), w); });
}

void Document::add_field(const std::string& section_path, const std::string& name, const Value& value) {
    check_name(name, false);
    const std::string full = section_path.empty() ? name : section_path + "/" + name;
    if (const Node* there = find_node(full)) throw Error("cannot add '" + full + "': it exists already", there);
    if (!section_path.empty()) {
        const Node* s = find_node(section_path);
        if (!s) {
            // This commits an edit of its own and replaces the tree, so the block is looked up
            // only afterwards.
            add_section(section_path);
        } else if (s->type() != NodeType::Section) {
            throw Error("cannot add '" + full + "': '" + section_path + "' is not a section", s);
        }
    }
    const Written w = write_value(value, full);
    const auto target = section_path.empty() ? std::vector<std::string>{} : pieces(section_path);
    std::size_t depth = 0;
    const std::int32_t block = block_for(*this, target, depth, block_of(section_path));
    // Names the block does not cover are written as a prefix: with target a/b and only [a] as a
    // block, the line inside it reads "b/name = value".
    std::string line = join(target, depth, target.size());
    if (!line.empty()) line += '/';
    line += name + " = " + w.text;
    commit(insert_lines(*this, block, {line}, indent_for(block)), "add '" + full + "'",
           [&] { return holds_written(find_node(full), w); });
}

void Document::add_section(const std::string& path) {
    const auto parts = pieces(path);
    if (path.empty()) throw Error("cannot add a section without a name");
    for (const auto& p : parts) check_name(p, true);
    if (const Node* there = find_node(path)) throw Error("cannot add '" + path + "': it exists already", there);
    // Missing parents are made by recursion, outermost first: for a/b/c with nothing there, a is
    // added, then a/b, then c.
    const std::string parent = join(parts, 0, parts.size() - 1);
    if (!parent.empty()) {
        const Node* p = find_node(parent);
        if (!p) {
            add_section(parent);
        } else if (p->type() != NodeType::Section) {
            throw Error("cannot add '" + path + "': '" + parent + "' is not a section", p);
        }
    }
    std::size_t depth = 0;
    std::vector<std::string> target(parts.begin(), parts.end() - 1);
    const std::int32_t block = block_for(*this, target, depth, block_of(parent));
    // Holds the parent names that no block covers as well as the new one: if only [a] is a block
    // for a/b, adding a/b/c writes [b/c] inside it.
    const std::string header = "[" + join(parts, depth, parts.size()) + "]";
    commit(insert_lines(*this, block, {header, "[]"}, indent_for(block)), "add '" + path + "'", [&] {
        const Node* now = find_node(path);
        return now && now->type() == NodeType::Section;
    });
}

namespace {

// Items of `doc` that make up `node` and what it holds, outermost only. For
// a field, the earlier lines that assigned it and were overridden belong to
// it too: without them, removing or renaming it would bring them back.
std::vector<std::size_t> items_of_subtree(const Document& doc, const Node& node,
                                          const std::function<std::uint32_t(const Node&)>& offset) {
    std::vector<std::size_t> found;
    if (node.type() == NodeType::Field) {
        std::vector<std::uint32_t> live;  // fields of the tree, by offset
        std::vector<const Node*> all{node.root()};
        while (!all.empty()) {
            const Node* n = all.back();
            all.pop_back();
            for (std::size_t i = 0; i < n->child_count(); ++i) all.push_back(n->child(i));
            // Only nodes placed in this file count; an offset worked out from a line of an
            // included file would point at unrelated text.
            if (n->type() == NodeType::Field && n->line() > 0 && n->filename() == doc.file())
                live.push_back(offset(*n));
        }
        std::sort(live.begin(), live.end());
        const auto path = pieces(node.fullpath());
        const auto& items = doc.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // A field item whose offset is not among the live ones did not supply the value in the
            // tree. It belongs here if its full path is the node's.
            if (items[i].kind != ItemKind::Field || std::binary_search(live.begin(), live.end(), items[i].span.begin))
                continue;
            // The path is the names of the enclosing blocks plus the item's own: "b/c = 1" inside
            // [a] is a/b/c.
            auto fp = items[i].parent < 0 ? std::vector<std::string>{} : full_path(doc, items[i].parent);
            for (auto& p : pieces(doc.slice(items[i].name))) fp.push_back(std::move(p));
            if (fp == path) found.push_back(i);
        }
    }
    std::vector<const Node*> work{&node};
    const auto& items = doc.items();
    while (!work.empty()) {
        const Node* n = work.back();
        work.pop_back();
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back(n->child(i));
        if (n->line() <= 0 || n->filename() != doc.file()) continue;
        const std::uint32_t at = offset(*n);
        auto it = std::lower_bound(items.begin(), items.end(), at,
                                   [](const Item& item, std::uint32_t off) { return item.span.begin < off; });
        // A node with no item beginning at its place adds nothing; its children are still visited.
        if (it != items.end() && it->span.begin == at) found.push_back(static_cast<std::size_t>(it - items.begin()));
    }
    std::sort(found.begin(), found.end());
    // Several nodes may lead to the same item, and an item listed twice would be cut or renamed
    // twice. The ascending order is also what the pass below and the splices in remove and rename
    // need.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::size_t> outer;
    std::size_t covered = 0;  // items below this index lie inside a kept section
    for (std::size_t i : found) {
        if (i < covered) continue;
        outer.push_back(i);
        // `last` is the index just past the section's contents, so everything nested in it is
        // skipped.
        if (items[i].kind == ItemKind::Section) covered = items[i].last;
    }
    return outer;
}

}  // namespace

void Document::remove(const std::string& path) {
    const Node* node = find_node(path);
    if (!node) throw Error("cannot remove '" + path + "': there is no such field or section");
    item_of(*node, path);  // refuses what lives in an included file
    auto items = items_of_subtree(*this, *node, [&](const Node& n) { return offset_of(n.line(), n.column()); });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
    const auto size = static_cast<std::uint32_t>(text_.size());
    for (std::size_t i : items) {
        const Item& it = items_[i];
        std::uint32_t b = it.span.begin, e = it.span.end;
        // The item that follows in the text: past the contents for a section, the next index
        // otherwise. If it is a comment at the end of the same line, it goes with what it follows.
        const std::size_t next = it.kind == ItemKind::Section ? it.last : i + 1;
        if (next < items_.size() && items_[next].kind == ItemKind::Comment && items_[next].end_of_line &&
            text_.find('\n', e) >= items_[next].span.begin)
            e = items_[next].span.end;
        std::uint32_t ls = b;
        while (ls > 0 && (text_[ls - 1] == ' ' || text_[ls - 1] == '\t')) --ls;
        const bool alone_before = only_blanks(text_, line_start(text_, b), b);
        std::uint32_t le = e;
        while (le < size && (text_[le] == ' ' || text_[le] == '\t')) ++le;
        // The \r of a CRLF is part of the line end, so it must not make the item look as if
        // something followed it.
        if (le < size && text_[le] == '\r' && (le + 1 == size || text_[le + 1] == '\n')) ++le;
        // Three cases follow. An item alone on its lines goes with them and the line end. One that
        // is last on a shared line goes with the blanks before it, and the line end stays: "a = 1
        // b = 2" without b is "a = 1". Otherwise the blanks after it go: without a, "b = 2" is
        // left.
        const bool alone_after = le == size || text_[le] == '\n';
        if (alone_before && alone_after)
            cuts.emplace_back(line_start(text_, b), le == size ? size : le + 1);
        else if (alone_after)
            cuts.emplace_back(ls, text_[le - 1] == '\r' && le < size ? le - 1 : le);
        else
            cuts.emplace_back(b, le);
    }
    std::string t;
    std::uint32_t at = 0;
    for (auto [b, e] : cuts) {
        // Neighbouring items on one line may both claim the blanks between them; starting no
        // earlier than the last cut's end keeps the copied ranges in order.
        if (b < at) b = at;
        t.append(text_, at, b - at);
        at = std::max(at, e);
    }
    t.append(text_, at, std::string::npos);
    // No check is passed, so the result only has to parse.
    commit(std::move(t), "remove '" + path + "'");
}

void Document::rename(const std::string& path, const std::string& new_name) {
    const Node* node = find_node(path);
    if (!node) throw Error("cannot rename '" + path + "': there is no such field or section");
    const bool section = node->type() == NodeType::Section;
    // The kind of the node picks the rule: section names allow bytes that field names do not.
    check_name(new_name, section);
    item_of(*node, path);
    const auto parts = pieces(path);
    const std::string renamed = join(parts, 0, parts.size() - 1) + (parts.size() > 1 ? "/" : "") + new_name;
    // Also refuses a new name equal to the old one, as the path then finds the node itself.
    if (find_node(renamed)) throw Error("cannot rename '" + path + "' to '" + new_name + "': '" + renamed + "' exists");
    auto items = items_of_subtree(*this, *node, [&](const Node& n) { return offset_of(n.line(), n.column()); });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
    for (std::size_t i : items) {
        const Item& it = items_[i];
        // How many names the enclosing blocks supply, which is the position in the path where this
        // item's first name falls.
        const std::size_t above = it.parent < 0 ? 0 : full_path(*this, it.parent).size();
        const auto spans = piece_spans(slice(it.name));
        // The last name of a field item is the field itself, so only those before it can name a
        // section.
        const std::size_t own = it.kind == ItemKind::Field ? spans.size() - 1 : spans.size();
        const std::size_t k = parts.size() - 1;
        if (it.kind == ItemKind::Field && !section) {
            names.emplace_back(it.name.begin + spans.back().first, it.name.begin + spans.back().second);
        } else if (k >= above && k - above < own) {
            // Renaming a/b where [a] holds "b/x = 1": k is 1, above is 1 and own is 1, so span 0
            // of "b/x" is replaced and x stays.
            const auto [b, e] = spans[k - above];
            names.emplace_back(it.name.begin + b, it.name.begin + e);
        }
    }
    std::string t;
    std::uint32_t at = 0;
    for (auto [b, e] : names) {
        t.append(text_, at, b - at);
        t += new_name;
        at = e;
    }
    t.append(text_, at, std::string::npos);
    // The new path must exist and be of the same kind as before, a section or a field; otherwise
    // commit restores the old text.
    commit(std::move(t), "rename '" + path + "'", [&] {
        const Node* now = find_node(renamed);
        return now && (now->type() == NodeType::Section) == section;
    });
}

}  // namespace lumox
