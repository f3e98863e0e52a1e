// Reading fields with the schema's types and building the typed instance.
#include "typed.hpp"

#include <nanobind/stl/string.h>

#include <unordered_map>
#include <utility>

#include "detail/numbers.hpp"
#include "lumox/brace.hpp"
#include "lumox/error.hpp"

namespace lumox_schema {

namespace {

using lumox_detail::split_tokens;
using lumox_detail::strip_quotes;

// The library's conversions: the same text reads, or fails, as with
// param_int, param_float and param_bool.
bool read_int(std::string_view text, long& out) { return lumox_detail::read_long(strip_quotes(text), out); }
bool read_double(std::string_view text, double& out) { return lumox_detail::read_double(strip_quotes(text), out); }
bool read_bool(std::string_view text, bool& out) { return lumox_detail::read_bool(strip_quotes(text), out); }

// Reads `text` as one kind. The kind is written before the conversion runs, so after a false
// result `out` already carries the failed kind and must be overwritten or dropped. A string cannot
// fail, which makes it the catch-all when it is last among the types.
bool read_scalar(std::uint8_t kind, std::string_view text, Value& out) {
    switch (kind) {
        case kInteger:
            out.kind = Value::Int;
            return read_int(text, out.i);
        case kNumber:
            out.kind = Value::Float;
            return read_double(text, out.d);
        case kBoolean:
            out.kind = Value::Bool;
            return read_bool(text, out.b);
        default:
            out.kind = Value::Str;
            out.s = text;
            return true;
    }
}

// Whether a text may read as a type; false only when it surely cannot. With
// several types, a type it cannot be is skipped without a read.
bool may_read(std::uint8_t kind, std::string_view text) {
    // Leading spacing and one sign are allowed, then digits up to the end: "+7" passes, while
    // "1.5" and a lone "-" do not.
    if (kind == kInteger) {
        std::size_t i = text.find_first_not_of(" \t\n\r\f\v");
        if (i == std::string_view::npos) return false;
        if (text[i] == '+' || text[i] == '-') ++i;
        if (i == text.size()) return false;
        for (; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        return true;
    }
    // One digit anywhere is enough, so "1e5" passes and so does "v2", which is left to the real
    // conversion to judge.
    if (kind == kNumber) {
        // Digits of other scripts never make a number the conversion reads.
        for (char c : text)
            if (c >= '0' && c <= '9') return true;
        return false;
    }
    if (kind == kBoolean) return text == "true" || text == "false";
    return true;
}



// The field's list or table split as the library splits them: quotes off,
// brace expressions expanded (the expansion kept in `typed`), tokens at
// spacing; for a table, rows at `;` (empty rows dropped). A list is one row.
void split(const lumox::Field& field, bool table, Typed& typed, std::vector<std::vector<std::string_view>>& rows) {
    std::string_view view = strip_quotes(field.raw_val());
    // The tokens are views, so the expanded text has to outlive this call; it is stored in
    // `typed.texts` and not in a local string.
    if (lumox::has_brace_expr(view))
        view = typed.texts.emplace_back(lumox::expand_brace_expr(std::string(view), &field, nullptr));
    // `rows` is a buffer shared by all fields. A list always leaves exactly one row, which is
    // empty for an empty text, so callers may use rows[0] without a test.
    rows.resize(1);
    rows[0].clear();
    if (!table) {
        split_tokens(view, rows[0]);
        return;
    }
    rows.clear();
    std::size_t start = 0;
    // `start` may equal the size, after a closing `;` or for an empty text. In "1 2; 3 4;" the
    // cuts are at 3, 8 and 9; the last piece is empty and dropped, and start = 10 ends the loop
    // with two rows.
    while (start <= view.size()) {
        std::size_t cut = view.find(';', start);
        if (cut == std::string_view::npos) cut = view.size();
        std::vector<std::string_view> row;
        split_tokens(view.substr(start, cut - start), row);
        if (!row.empty()) rows.push_back(std::move(row));
        start = cut + 1;
    }
}

// Every token as the first of `kinds` that reads them all.
bool read_tokens(const std::vector<std::uint8_t>& kinds, const std::vector<std::string_view>& tokens, Value& out) {
    // One kind has to fit the whole list. With integer before number, "1 2.5" fails at the second
    // token as integers and is then read again as 1.0 and 2.5. An empty list succeeds with the
    // first kind, but with no kinds at all the read fails.
    out.kind = Value::Array;
    for (std::uint8_t kind : kinds) {
        // Wipes what the previous kind left behind, as it may have read some tokens before it
        // failed.
        out.items.assign(tokens.size(), Value{});
        bool ok = true;
        for (std::size_t i = 0; ok && i < tokens.size(); ++i) ok = read_scalar(kind, tokens[i], out.items[i]);
        if (ok) return true;
    }
    return false;
}

// Each item as the first of its position's kinds that reads it.
bool read_by_position(const Sub& s, const std::vector<std::string_view>& tokens, Value& out) {
    // Unlike in read_tokens(), the items need not share a kind. With kinds for two prefix items,
    // "a 3 4" takes the first two from `prefix_kinds` and the third from `array_kinds`. One item
    // that fits none of its kinds fails the whole list.
    out.kind = Value::Array;
    out.items.assign(tokens.size(), Value{});
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& kinds = i < s.prefix_kinds.size() ? s.prefix_kinds[i] : s.array_kinds;
        bool ok = false;
        for (std::size_t k = 0; !ok && k < kinds.size(); ++k) ok = read_scalar(kinds[k], tokens[i], out.items[i]);
        if (!ok) return false;
    }
    return true;
}

// Picks the way of reading by the array depth: a plain list goes by position or by common kind, a
// table by rows. A verbatim field is never split into an array.
bool read_array(const Sub& s, const lumox::Field& field, Value& out, Typed& typed) {
    if (field.verbatim()) return false;
    try {
        auto& rows = typed.rows;
        split(field, s.array_depth == 2, typed, rows);
        if (s.array_depth == 1 && !s.prefix_kinds.empty()) return read_by_position(s, rows[0], out);
        if (s.array_depth == 1) return read_tokens(s.array_kinds, rows[0], out);
        // The kind is chosen for the table as a whole, not row by row: "1 2; 3 4.5" with integer
        // before number gives floats in both rows.
        for (std::uint8_t kind : s.array_kinds) {
            out.kind = Value::Array;
            out.items.assign(rows.size(), Value{});
            bool ok = true;
            for (std::size_t r = 0; ok && r < rows.size(); ++r)
                ok = read_tokens(std::vector<std::uint8_t>{kind}, rows[r], out.items[r]);
            if (ok) return true;
        }
        return false;
    } catch (const lumox::Error&) {
        // An expansion that fails here means only that the text is not an array, so read_field()
        // can go on to the next type.
        return false;
    }
}

bool read_as(const Sub& s, std::uint8_t kind, const lumox::Field& field, std::string_view text, Value& out,
             Typed& typed) {
    switch (kind) {
        case kString:
            return read_scalar(kind, text, out);
        case kInteger:
        case kNumber:
        case kBoolean:
            // A verbatim field is not converted to a number or boolean, whatever its text looks
            // like.
            return !field.verbatim() && read_scalar(kind, text, out);
        case kArray:
            if (read_array(s, field, out, typed)) return true;
            // Scalar reads do not touch `items`, so the leftovers of a failed array would
            // otherwise stay in the value that a later type gives.
            out.items.clear();
            return false;
        case kNull:
            // Null stands for a field with no text at all. An object falls to the default, as a
            // field cannot hold one.
            out.kind = Value::Null;
            return text.empty();
        default:
            return false;
    }
}

// The field's text as param_str reads it: in the stored value when no
// expression needs expanding, else in `storage`.
// Values that mention `env` are noted in the scan; expanded texts are kept.
std::string_view field_text(const lumox::Field& field, Typed& typed) {
    const std::string_view raw = field.raw_val();
    if (field.verbatim()) return raw;
    const std::string_view text = strip_quotes(raw);
    if (!lumox::has_brace_expr(text)) return text;
    // Noted before the expansion, so a value whose expansion throws is noted too. Plain text that
    // happens to contain "env" has already returned above.
    if (raw.find("env") != std::string_view::npos) typed.scan.env.emplace_back(raw);
    return typed.texts.emplace_back(lumox::Node::_raw_string(&field));
}

// The field's value under subschema `s`; a problem when it does not read.
void read_field(Plan& plan, const lumox::Field& field, Sub& s, Value& out, Typed& typed) {
    // Tries the types in the schema's order and takes the first that reads. With integer before
    // string, "12" becomes an integer and "abc" a string. There is always a value in `out`
    // afterwards, even when a problem was recorded.
    std::string_view text;
    try {
        text = field_text(field, typed);
    } catch (const lumox::Error& e) {
        // An expression that cannot be evaluated has no text to try types on. It counts as a
        // failure of the scan and as a problem, and its value becomes null.
        ++typed.scan.failed;
        out.kind = Value::Null;
        const auto& messages = e.messages();
        typed.problems.push_back({&field, plan.for_command_line(messages.empty() ? e.what() : messages[0].message)});
        return;
    }
    plan.ensure_view(s);
    for (std::uint8_t kind : s.types) {
        // With a single type the screening is left out and the conversion alone decides.
        if (s.types.size() > 1 && !may_read(kind, text)) continue;
        if (read_as(s, kind, field, text, out, typed)) return;
    }
    // No type fitted, so the text itself becomes the value and replaces what the failed tries
    // left. A subschema without types accepts any text this way, and no problem is recorded.
    out.kind = Value::Str;
    out.s = text;
    if (!s.types.empty()) typed.problems.push_back({&field, s.read_message + "'" + std::string(text) + "'"});
}

std::string_view name_of(const lumox::Node& node) {
    // The casts are unchecked: the node has to be a field or a section, which group() makes sure
    // of before it calls this.
    if (node.type() == lumox::NodeType::Field) return static_cast<const lumox::Field&>(node).name();
    return static_cast<const lumox::Section&>(node).name();
}

// Sections and fields of one name below a list of same-named sections.
struct Group {
    // The number from Plan::intern(), so that grouping compares integers and not text.
    std::uint32_t name;
    const lumox::Node* first;
    std::vector<const lumox::Node*> more;  // the others, rarely any
};

// One object still to be filled: the sections whose children it merges, the subschema it is read
// under and the place for the result. `target` has to stay at its address until this entry is
// taken from the stack.
struct Work {
    std::vector<const lumox::Node*> sections;
    Sub* sub;
    Value* target;
};

// Builds the instance with a stack of its own instead of recursion, so nesting in the document
// does not use up the call stack. Each round groups the children of one object by name, reads its
// fields at once and puts its sections on the stack.
class Builder {
public:
    Builder(Plan& plan, Typed& out, const std::filesystem::path& path)
        : plan_(plan), out_(out), path_(path), main_file_(nullptr) {}

    void run(const lumox::Node& root) {
        main_file_ = &root.filename_shared();
        out_.instance.kind = Value::Object;
        out_.instance.node = &root;
        stack_.push_back(Work{{&root}, plan_.top(), &out_.instance});
        while (!stack_.empty()) {
            // Moved out before the pop because fill() pushes new entries, which could move the
            // stack's storage under a reference.
            Work work = std::move(stack_.back());
            stack_.pop_back();
            fill(work);
        }
    }

private:
    // Few names are found by a look along the list, many through an index.
    void group(const std::vector<const lumox::Node*>& sections) {
        constexpr std::size_t kFew = 16;
        groups_.clear();
        if (!index_.empty()) index_ = {};
        for (const lumox::Node* section : sections) {
            for (std::size_t i = 0, n = section->child_count(); i < n; ++i) {
                const lumox::Node* child = section->child(i);
                // Implicit sections made from slash-separated names may carry no file.
                const auto& file = child->filename_shared();
                // The cheapest test comes first: most nodes share the root's file pointer and need
                // no comparison of paths. This runs before the filter on node types, so a node
                // that gives no member still counts as coming from another file.
                if (file != *main_file_ && file && !file->empty() && file->native() != path_.native())
                    out_.scan.other_files = true;
                const lumox::NodeType kind = child->type();
                if (kind != lumox::NodeType::Field && kind != lumox::NodeType::Section) continue;
                const std::uint32_t name = plan_.intern(name_of(*child));
                std::size_t at = groups_.size();
                if (groups_.size() <= kFew) {
                    // Up to 16 groups are compared one by one. Once there are 17, the next child
                    // builds the index from all of them, and from then on lookups go through it.
                    for (std::size_t g = 0; g < groups_.size(); ++g) {
                        if (groups_[g].name == name) {
                            at = g;
                            break;
                        }
                    }
                } else {
                    if (index_.empty())
                        for (std::size_t g = 0; g < groups_.size(); ++g) index_.emplace(groups_[g].name, g);
                    // A new name is entered with the current size, which is the position the push
                    // below gives it, so index and list stay in step. A known name gives back its
                    // old position.
                    at = index_.try_emplace(name, groups_.size()).first->second;
                }
                if (at == groups_.size())
                    groups_.push_back(Group{name, child, {}});
                else
                    groups_[at].more.push_back(child);
            }
        }
    }

    // Fills one object from its sections, one member per distinct name in order of first
    // appearance.
    void fill(const Work& work) {
        group(work.sections);
        std::vector<Group> groups = std::move(groups_);
        Value& obj = *work.target;
        // Sized once, before any child is queued: the stack keeps pointers to these items, and
        // growing the vector later would move them.
        obj.items.resize(groups.size());
        std::vector<const lumox::Node*> nodes;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const Group& g = groups[k];
            Sub* member = plan_.member(*work.sub, g.name);
            // The view has to be loaded here, since `type_bits` and `items` are read from it
            // below.
            plan_.ensure_view(*member);
            Value& value = obj.items[k];
            value.name = g.name;
            if (g.more.empty()) {
                // A lone node is not wrapped: a single section stays an object even where the
                // schema expects an array of them.
                value_of(&g.first, 1, member, value);
                continue;
            }
            nodes.assign(1, g.first);
            nodes.insert(nodes.end(), g.more.begin(), g.more.end());
            // With a repeated name the schema decides. Three sections of one name become an array
            // of three when an array is allowed, each read under the items schema, and otherwise
            // merge into one object.
            if (member->type_bits & kArray) {
                value.kind = Value::Array;
                value.items.resize(nodes.size());
                for (std::size_t i = 0; i < nodes.size(); ++i) value_of(&nodes[i], 1, member->items, value.items[i]);
            } else {
                value_of(nodes.data(), nodes.size(), member, value);
            }
        }
        // Hands the buffer back, so the next object reuses its capacity.
        groups_ = std::move(groups);
    }

    // The value of one member made of `n` nodes: same-named sections merge,
    // the first field gives the value; sections are filled in later.
    void value_of(const lumox::Node* const* nodes, std::size_t n, Sub* sub, Value& out) {
        std::vector<const lumox::Node*> sections;
        for (std::size_t i = 0; i < n; ++i) {
            const lumox::Node* node = nodes[i];
            if (node->type() == lumox::NodeType::Section) {
                sections.push_back(node);
                continue;
            }
            const auto& field = static_cast<const lumox::Field&>(*node);
            if (i == 0) {
                read_field(plan_, field, *sub, out, out_);
            } else {
                // A repeated field does not change the value, but it is still read, so that its
                // problems and mentions of `env` are recorded.
                Value ignored;
                read_field(plan_, field, *sub, ignored, out_);
            }
        }
        // The first node gives the position for later messages, also when several were merged.
        out.node = nodes[0];
        if (sections.empty()) return;
        Value* target = &out;
        if (nodes[0]->type() == lumox::NodeType::Section) {
            out.kind = Value::Object;
        } else {
            // A field came first and keeps the member's value. The sections of the same name are
            // built into a detached value, outside the instance, so that what is wrong inside them
            // still comes to light.
            target = &out_.detached.emplace_back();
        }
        stack_.push_back(Work{std::move(sections), sub, target});
    }

    Plan& plan_;
    Typed& out_;
    const std::filesystem::path& path_;
    // Points at the root's own shared pointer and is null until run() sets it. It lets group()
    // compare files by pointer, and the root has to outlive the builder.
    const std::shared_ptr<const std::filesystem::path>* main_file_;
    std::vector<Work> stack_;
    std::vector<Group> groups_;
    std::unordered_map<std::uint32_t, std::size_t> index_;
};

nb::object str_of(std::string_view s) {
    // No error handler is named, so decoding is strict: text that is not valid UTF-8 raises a
    // Python exception, which the throw below passes on.
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

// Makes Python objects from a value by recursion, with the depth counted from 0 at the outermost
// value.
nb::object convert(const Plan& plan, const Value& v, int depth) {
    // This walk uses the C++ stack, unlike Builder, so it needs a limit: too deep a document ends
    // in a Python RecursionError, not in a stack overflow.
    if (depth > 10000) {
        PyErr_SetString(PyExc_RecursionError, "document too deeply nested");
        throw nb::python_error();
    }
    switch (v.kind) {
        case Value::Null:
            return nb::none();
        case Value::Bool:
            return nb::bool_(v.b);
        case Value::Int:
            return nb::int_(v.i);
        case Value::Float:
            return nb::float_(v.d);
        case Value::Str:
            return str_of(v.s);
        case Value::Array: {
            nb::list out;
            for (const Value& item : v.items) out.append(convert(plan, item, depth + 1));
            return out;
        }
        case Value::Object: {
            nb::dict out;
            // group() has already merged equal names, so no key is written twice.
            for (const Value& member : v.items) out[str_of(plan.name(member.name))] = convert(plan, member, depth + 1);
            return out;
        }
    }
    return nb::none();
}

}  // namespace

// Expects a fresh `out`, as problems and scan entries are added to what is there. The result
// points to nodes of `root`, which therefore has to live as long as `out` is used.
void build(Plan& plan, const lumox::Node& root, const std::filesystem::path& path, Typed& out) {
    Builder(plan, out, path).run(root);
}

nb::object to_python(const Plan& plan, const Value& value) { return convert(plan, value, 0); }

}  // namespace lumox_schema
