// The oracle's driver: tokens for the generated parser, and tree building
// with merges, overrides and duplicates resolved over each complete list.
#include "oracle/driver.hpp"

#include <unordered_map>
#include <utility>

#include "detail/tree_builder.hpp"

namespace lumox_oracle {

using lumox::Node;
using lumox::NodeType;
using lumox::Section;
using lumox_detail::Kind;

Result parse(const std::filesystem::path& file, std::string_view text) { return Driver(file, text).run(); }

// messages_ is built from file_ and scanner_ from messages_, so these members must stay declared
// in that order. The driver keeps a view of the text, not a copy, so the text must outlive it. An
// empty path leaves file_ null.
Driver::Driver(const std::filesystem::path& file, std::string_view text)
    : text_(text),
      file_(file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file)),
      messages_(file_),
      // The scanner without its shortcuts, which the library's parser
      // takes: the two parses compare those with the scanner's modes too.
      scanner_(text, messages_, false) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') line_starts_.push_back(i + 1);
}

Result Driver::run() {
    Result r;
    const int status = Parser(*this).parse();
    messages_.finish();
    // The parser can accept input for which duplicates were reported, so its status alone does not
    // decide; any message withholds the tree.
    r.ok = status == 0 && !messages_.any();
    r.errors = messages_.list();
    if (r.ok) r.root = std::move(root_);
    return r;
}

int Driver::lex(Parser::value_type* value, lumox_detail::location* loc) {
    const lumox_detail::Token t = scanner_.next();
    *loc = t.loc;
    // Kept for build_field, which must run before another token is read, or the flag would
    // describe that token instead.
    verbatim_ = t.verbatim;
    const int kind = static_cast<int>(t.kind);
    // The kinds that carry text must stay contiguous in the enum, and 255 + kind must match the
    // generated parser's token numbers.
    if (kind >= static_cast<int>(Kind::section_path) && kind <= static_cast<int>(Kind::include_path))
        value->emplace<std::string>(t.text);
    if (t.kind == Kind::end) return 0;
    if (t.kind == Kind::rbracket) return ']';
    return 255 + kind;
}

void Driver::report_error(const lumox_detail::location& loc, const std::string& message) {
    messages_.report_final(loc.begin.line, loc.begin.column, message);
}

std::size_t Driver::offset(lumox_detail::position p) const {
    return line_starts_[static_cast<std::size_t>(p.line - 1)] + static_cast<std::size_t>(p.column - 1);
}

std::string Driver::spacing(lumox_detail::position from, lumox_detail::position to) const {
    std::string out;
    for (std::size_t i = offset(from); i < offset(to); ++i) {
        const char c = text_[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') out += c;
    }
    return out;
}

void Driver::locate(Node& node, const lumox_detail::location& loc) const {
    node._set_location(file_, loc.begin.line, loc.begin.column);
}

std::unique_ptr<Node> Driver::wrap(const std::string& name, std::unique_ptr<Node> node,
                                   const lumox_detail::location& loc) const {
    const auto pieces = lumox_detail::split_path(name);
    // For a/b/c the node is already c: i goes from 1 to 0, wrapping it in b and then in a. A
    // one-piece name comes back unwrapped.
    for (std::size_t i = pieces.size() - 1; i-- > 0;) {
        auto section = std::make_unique<Section>(std::string(pieces[i]));
        locate(*section, loc);
        section->set_implicit(true);
        section->add_child(std::move(node));
        node = std::move(section);
    }
    return node;
}

std::unique_ptr<Node> Driver::build_section(const std::string& name, NodeList items,
                                            const lumox_detail::location& loc) {
    apply_overrides(items);
    auto section = std::make_unique<Section>(std::string(lumox_detail::split_path(name).back()));
    locate(*section, loc);
    for (auto& item : items) section->add_child(std::move(item));
    return wrap(name, std::move(section), loc);
}

std::unique_ptr<Node> Driver::build_field(const std::string& name, bool is_override, std::string value,
                                          const lumox_detail::location& loc) {
    const bool verbatim = verbatim_;
    verbatim_ = false;
    auto field =
        std::make_unique<lumox::Field>(std::string(lumox_detail::split_path(name).back()), std::move(value), verbatim);
    locate(*field, loc);
    // The mark is kept by address because the override may act later: a/b := 1 sits alone in an
    // implicit a until a merge brings it next to an earlier b.
    if (is_override) overrides_.insert(field.get());
    return wrap(name, std::move(field), loc);
}

std::unique_ptr<Node> Driver::build_include(const std::string& path, const lumox_detail::location& loc) {
    auto node = std::make_unique<lumox_detail::IncludeNode>(path);
    locate(*node, loc);
    return node;
}

std::unique_ptr<Node> Driver::build_comment(const std::string& text, const lumox_detail::location& loc) {
    auto node = std::make_unique<lumox::Comment>(text, false);
    locate(*node, loc);
    return node;
}

void Driver::set_root(NodeList items) {
    apply_overrides(items);
    root_ = std::make_unique<lumox::Root>();
    for (auto& item : items) root_->add_child(std::move(item));
}

// Merging two sections can bring same-named sections or fields together one level down, so the
// work goes on until no section grows. It ends because each merge removes a section.
void Driver::apply_overrides(NodeList& items) {
    std::vector<Node*> grown;
    resolve(items, grown);
    // Sections that received children are resolved again, depth first in
    // document order.
    std::vector<Node*> work(grown.rbegin(), grown.rend());
    while (!work.empty()) {
        Node* section = work.back();
        work.pop_back();
        NodeList kids = section->_take_children();
        grown.clear();
        resolve(kids, grown);
        section->_set_children(std::move(kids));
        // Pushed in reverse, so the first of these sections is at the back and is taken next,
        // before those queued earlier.
        work.insert(work.end(), grown.rbegin(), grown.rend());
    }
}

void Driver::resolve(NodeList& items, std::vector<Node*>& grown) {
    // Pass 1: an implicit section merges into the same-named section before
    // it, and so does any section into an implicit one before it; a later
    // explicit section becomes the target for its name.
    std::unordered_map<std::string, std::size_t> sections;
    std::vector<Node*> targets;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i] || items[i]->type() != NodeType::Section) continue;
        auto* section = static_cast<Section*>(items[i].get());
        auto [it, fresh] = sections.try_emplace(std::string(section->name()), i);
        if (fresh) continue;
        auto* earlier = static_cast<Section*>(items[it->second].get());
        if (!section->implicit() && !earlier->implicit()) {
            it->second = i;
            continue;
        }
        for (auto& child : section->_take_children()) earlier->add_child(std::move(child));
        // Having absorbed an explicit section, the target counts as explicit: after a/b, a, a the
        // first two merge and the third stays on its own.
        if (!section->implicit()) earlier->set_implicit(false);
        // Emptied, not erased, because the map holds positions in items. The erase after the loop
        // is what lets pass 2 go without null checks.
        items[i].reset();
        // A target that absorbs several sections must be listed once, or it would be resolved
        // again for each.
        bool known = false;
        for (Node* t : targets) known = known || t == earlier;
        if (!known) targets.push_back(earlier);
    }
    // Targets in document order.
    for (const auto& item : items)
        for (Node* t : targets)
            if (item.get() == t) grown.push_back(t);
    std::erase(items, nullptr);

    // Pass 2: a `:=` field replaces the same-named field before it; any other
    // repeated name is reported at the later field, once.
    std::unordered_map<std::string, std::size_t> fields;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->type() != NodeType::Field) continue;
        auto* field = static_cast<lumox::Field*>(items[i].get());
        auto [it, fresh] = fields.try_emplace(std::string(field->name()), i);
        // A := field with nothing before it is kept like an ordinary one, and its mark stays for a
        // later merge.
        if (fresh) continue;
        if (overrides_.count(field)) {
            // The replaced field goes; its address may be reused.
            overrides_.erase(items[it->second].get());
            reported_.erase(items[it->second].get());
            items[it->second].reset();
            it->second = i;
            continue;
        }
        // A list can be resolved again after a merge, and the set stops a second report for the
        // same field. The map keeps pointing at the first field, so x, x, x gives two reports, at
        // the second and the third.
        if (!reported_.insert(field).second) continue;
        messages_.report(field->line(), field->column(),
                         "duplicate field '" + std::string(field->name()) + "': use ':=' to override");
    }
    std::erase(items, nullptr);
}

}  // namespace lumox_oracle
