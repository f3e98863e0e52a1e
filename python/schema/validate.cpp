// The keywords of the plan, applied to the typed instance.
#include "validate.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "lumox/error.hpp"

namespace lumox_schema {

namespace {

// How deep subschemas may nest while checking (the stack stays small).
constexpr std::size_t kDepthLimit = 3000;

// Compares a number of the instance with one of the schema exactly, as
// Python compares an int with a float: -1, 0, 1, or 2 when unordered (NaN).
int compare(const Value& v, const Number& n) {
    // Settles the whole parts as integers and looks at the fraction only on a tie, so a large
    // integer is not rounded by turning it into a double. For 5 against 5.5, t is 5 and frac is
    // 0.5, which gives -1. 2^53 + 1 against 2^53 gives 1, where converting the integer first would
    // make them equal.
    auto cmp_int_double = [](long i, double d) {
        if (std::isnan(d)) return 2;
        // The bounds are 2^63 and -2^63. Beyond them the cast to long below would be undefined,
        // and the result is known anyway; infinities end here too. -2^63 itself fits a long, hence
        // the strict test on the lower side.
        if (d >= 9223372036854775808.0) return -1;
        if (d < -9223372036854775808.0) return 1;
        const long t = static_cast<long>(d);
        if (i != t) return i < t ? -1 : 1;
        // The cast drops the fraction towards zero, so a negative fraction puts the double below
        // the integer: -2 against -2.5 has t = -2 and frac = -0.5, which gives 1.
        const double frac = d - static_cast<double>(t);
        return frac > 0 ? -1 : frac < 0 ? 1 : 0;
    };
    if (v.kind == Value::Int && n.is_int) return v.i < n.i ? -1 : v.i > n.i ? 1 : 0;
    if (v.kind == Value::Int) return cmp_int_double(v.i, n.d);
    if (n.is_int) {
        const int c = cmp_int_double(n.i, v.d);
        // The operands went in swapped, so the sign is turned back. 2 marks unordered, not a
        // direction, and must pass unchanged.
        return c == 2 ? 2 : -c;
    }
    if (std::isnan(v.d) || std::isnan(n.d)) return 2;
    return v.d < n.d ? -1 : v.d > n.d ? 1 : 0;
}

bool is_number(const Value& v) { return v.kind == Value::Int || v.kind == Value::Float; }

// `types` is a set of bits, and one that fits the value is enough.
bool has_type(const Value& v, std::uint8_t types) {
    switch (v.kind) {
        case Value::Null:
            return types & kNull;
        case Value::Bool:
            return types & kBoolean;
        case Value::Int:
            return types & (kInteger | kNumber);
        case Value::Float:
            if (types & kNumber) return true;
            // A float with a whole value counts as an integer: 3.0 passes, 3.5 does not. The
            // finite test is needed because an infinity equals its own truncation.
            return (types & kInteger) && std::isfinite(v.d) && std::trunc(v.d) == v.d;
        case Value::Str:
            return types & kString;
        case Value::Array:
            return types & kArray;
        case Value::Object:
            return types & kObject;
    }
    return false;
}

// Equality as JSON Schema has it: booleans are not numbers, 1 equals 1.0.
bool equal(const Value& v, const Json& j) {
    // Strings are settled here and arrays next, so the switch below has only the scalar kinds and
    // objects left to tell apart.
    if (v.kind == Value::Str || j.kind == Json::Str) return v.kind == Value::Str && j.kind == Json::Str && v.s == j.s;
    if (v.kind == Value::Array || j.kind == Json::Array) {
        // The sizes must agree before the loop, which indexes both arrays with one counter.
        if (v.kind != Value::Array || j.kind != Json::Array || v.items.size() != j.items.size()) return false;
        for (std::size_t i = 0; i < v.items.size(); ++i)
            if (!equal(v.items[i], j.items[i])) return false;
        return true;
    }
    switch (j.kind) {
        case Json::Null:
            return v.kind == Value::Null;
        case Json::Bool:
            return v.kind == Value::Bool && v.b == j.b;
        case Json::Num:
            // NaN compares as 2, so it equals no number.
            return is_number(v) && compare(v, j.n) == 0;
        default:
            return false;  // an object equals no value but an object, which the plan leaves to the full route
    }
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    // Skips UTF-8 continuation bytes (10xxxxxx), so each character counts once at its lead byte:
    // "é" takes two bytes and counts 1.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A violation found while checking: its place's depth in the instance (the
// length of its path), and either its messages or, for anyOf and oneOf, the
// violations of every alternative.
struct Record {
    std::size_t depth = 0;
    bool combined = false;
    // May be empty in a record that still stands for a failure: the value's node could not be
    // read, so nothing more is said about it.
    std::vector<Violation> found;
    std::vector<Record> context;
};

using Location = std::tuple<std::string, int, int>;

// Nodes are matched by file, line and column rather than by address, and the tuple's ordering lets
// it be a key of a set.
Location location_of(const lumox::Node& node) { return {node.filename().native(), node.line(), node.column()}; }

// Walks schema and instance together, collecting records first and turning them into violations
// only at the end, since alternatives need to know that something failed before it is decided what
// gets reported. It serves one run: Uncovered and TooDeep leave `path_` and `depth_` as they were
// at the throw.
class Checker {
public:
    Checker(Plan& plan, const Typed& typed) : plan_(plan) {
        for (const Problem& p : typed.problems) unreadable_.insert(location_of(*p.node));
        // The document itself is step 0, so the path is not empty during the walk and its size
        // less one is the depth of the current value.
        path_.push_back(Step{&typed.instance, kNoIndex});
    }

    std::vector<Violation> run() {
        std::vector<Record> records;
        apply(*plan_.root(), *path_.back().value, records);
        std::vector<Violation> out;
        for (const Record& r : records) resolve(r, out);
        return out;
    }

private:
    static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

    struct Step {
        const Value* value;
        std::size_t index;  // of an array item, else kNoIndex (an object member)
    };

    // The alternative that came closest (the deepest) says most.
    static void resolve(const Record& r, std::vector<Violation>& out) {
        // Reports a single record out of all alternatives. The strict comparison keeps the
        // earliest on a tie: depths 1, 3, 3 pick the second. The choice may be combined itself,
        // hence the recursion, or have no messages, and then nothing is reported.
        if (r.combined && !r.context.empty()) {
            const Record* best = &r.context.front();
            for (const Record& c : r.context)
                if (c.depth > best->depth) best = &c;
            resolve(*best, out);
            return;
        }
        out.insert(out.end(), r.found.begin(), r.found.end());
    }

    // The violation's place: the nearest value on the path with a node.
    std::size_t where() const {
        // List items have no node of their own, so a failure in one climbs to its field. The climb
        // ends at step 0 whether or not that has a node.
        std::size_t k = path_.size() - 1;
        while (k > 0 && path_[k].value->node == nullptr) --k;
        return k;
    }

    static const lumox::Node* at(const lumox::Node* node) {
        // The root and nodes without a line give null, which a Violation takes as the document as
        // a whole.
        if (node == nullptr || node->type() == lumox::NodeType::Root || node->line() <= 0) return nullptr;
        return node;
    }

    bool unreadable(const lumox::Node* node) const {
        // The empty test comes first to spare building a location, with its copy of the file name,
        // when every value was readable.
        return node != nullptr && !unreadable_.empty() && unreadable_.count(location_of(*node)) != 0;
    }

    std::string shown(const Value& v) {
        // Strings are quoted here; other kinds go through Python data to get their wording.
        if (v.kind == Value::Str) return "'" + std::string(v.s) + "'";
        return plan_.shown(to_python(plan_, v));
    }

    // The failing value as the message shows it: the field's text, an item
    // of its list or table, or the value itself.
    std::string got(std::size_t k) {
        // `k` is the step that where() found. The distance from there to the end of the path tells
        // whether the field itself failed, an item of its list (1) or a cell of its table (2).
        const Value& v = *path_.back().value;
        const lumox::Node* node = path_[k].value->node;
        if (node->type() == lumox::NodeType::Section || node->type() == lumox::NodeType::Root) {
            if (k == path_.size() - 1) return "a section";
            return shown(v);
        }
        const auto& field = static_cast<const lumox::Field&>(*node);
        // The field's raw text is shown, not the value it was read as.
        if (k == path_.size() - 1) return "'" + lumox::Node::_raw_string(&field) + "'";
        const std::size_t rest = path_.size() - 1 - k;
        try {
            // One step below the field is an item of its list. With tokens a, b, c and a failure
            // at index 1 the message ends in 'b' (item 2). An index past the tokens, or an Error
            // while splitting the text, falls back to the value itself.
            if (rest == 1 && path_[k + 1].index != kNoIndex) {
                lumox::Node::_assert_not_verbatim(&field);
                const auto tokens = lumox::Node::_token_list(&field);
                const std::size_t i = path_[k + 1].index;
                if (i < tokens.size()) return "'" + tokens[i] + "' (item " + std::to_string(i + 1) + ")";
            } else if (rest == 2 && path_[k + 1].index != kNoIndex && path_[k + 2].index != kNoIndex) {
                // Two steps below is a cell of a table, again counted from one: indexes 0 and 2
                // read as (row 1, item 3).
                lumox::Node::_assert_not_verbatim(&field);
                const auto rows = lumox::Node::_row_list(&field);
                const std::size_t r = path_[k + 1].index, c = path_[k + 2].index;
                if (r < rows.size() && c < rows[r].size())
                    return "'" + rows[r][c] + "' (row " + std::to_string(r + 1) + ", item " + std::to_string(c + 1) + ")";
            }
        } catch (const lumox::Error&) {
        }
        return shown(v);
    }

    // A violation of the value at the end of the path.
    void fail(std::vector<Record>& out, const std::string& message) {
        Record r;
        r.depth = path_.size() - 1;
        const std::size_t k = where();
        const lumox::Node* node = path_[k].value->node;
        // An unreadable node already has its entry in the problems, so no message is added. The
        // record is still pushed below, because an alternative without records would count as
        // valid.
        if (!unreadable(node)) r.found.push_back(Violation{at(node), message + got(k)});
        out.push_back(std::move(r));
    }

    // For a value inside the current one. The step keeps the address of `v`, which must therefore
    // be part of the instance and not a temporary.
    void descend(Sub& sub, const Value& v, std::size_t index, std::vector<Record>& out) {
        path_.push_back(Step{&v, index});
        apply(sub, v, out);
        path_.pop_back();
    }

    void apply(Sub& sub, const Value& v, std::vector<Record>& out) {
        // Counts nested subschemas, not the depth of the value: references and alternatives apply
        // to the same value without growing the path. The limit thus also ends a reference cycle
        // that never moves to a member or item.
        if (++depth_ > kDepthLimit) throw TooDeep{};
        for (const Op& op : plan_.ops(sub)) check(sub, op, v, out);
        --depth_;
    }

    void check(Sub& sub, const Op& op, const Value& v, std::vector<Record>& out) {
        // A keyword passes over values of kinds it does not concern, and a failed type does not
        // stop the keywords after it, so one value can give several records.
        switch (op.keyword) {
            case Keyword::Type:
                if (!has_type(v, op.types)) fail(out, op.message);
                break;
            case Keyword::Properties:
                if (v.kind == Value::Object) properties(op, v, out);
                break;
            case Keyword::PatternProperties:
                if (v.kind == Value::Object) pattern_properties(sub, op, v, out);
                break;
            case Keyword::AdditionalFalse:
                if (v.kind == Value::Object) unknown_members(sub, v, out);
                break;
            case Keyword::AdditionalSchema:
                // Takes just the members that name_info marks as extra for this subschema; each
                // one is checked against the same subschema.
                if (v.kind == Value::Object)
                    for (const Value& member : v.items)
                        if (plan_.name_info(sub, member.name).extra) descend(*op.sub, member, kNoIndex, out);
                break;
            case Keyword::Required:
                if (v.kind == Value::Object) required(op, v, out);
                break;
            case Keyword::Items:
                // Starts behind the items that have a subschema by position: with a prefix of 2
                // and five items, indexes 2, 3 and 4 are checked.
                if (v.kind == Value::Array)
                    for (std::size_t i = op.prefix; i < v.items.size(); ++i) descend(*op.sub, v.items[i], i, out);
                break;
            case Keyword::PrefixItems:
                // Stops at the shorter of the two, so a missing item is no failure here.
                if (v.kind == Value::Array)
                    for (std::size_t i = 0; i < v.items.size() && i < op.subs.size(); ++i)
                        descend(*op.subs[i], v.items[i], i, out);
                break;
            case Keyword::Enum:
            case Keyword::Const: {
                // equal() cannot compare two objects, so when both sides may be objects the check
                // is given up rather than answered wrongly.
                if (op.objects && v.kind == Value::Object) throw Uncovered{};
                bool found = false;
                for (const Json& j : op.values) found = found || equal(v, j);
                if (!found) fail(out, op.message);
                break;
            }
            case Keyword::Minimum:
                // Tests for exactly -1, so an unordered NaN does not fail.
                if (is_number(v) && compare(v, op.bound) == -1) fail(out, op.message);
                break;
            case Keyword::Maximum:
                if (is_number(v) && compare(v, op.bound) == 1) fail(out, op.message);
                break;
            case Keyword::ExclusiveMinimum: {
                // A value that is no number gets the unordered result, which neither test below
                // matches. A number equal to the bound gives 0 and fails.
                const int c = is_number(v) ? compare(v, op.bound) : 2;
                if (c == -1 || c == 0) fail(out, op.message);
                break;
            }
            case Keyword::ExclusiveMaximum: {
                const int c = is_number(v) ? compare(v, op.bound) : 2;
                if (c == 1 || c == 0) fail(out, op.message);
                break;
            }
            case Keyword::MultipleOf:
                if (is_number(v) && !multiple(v, op.bound.i)) fail(out, op.message);
                break;
            case Keyword::MinLength:
                if (v.kind == Value::Str && static_cast<double>(code_points(v.s)) < op.count) fail(out, op.message);
                break;
            case Keyword::MaxLength:
                if (v.kind == Value::Str && static_cast<double>(code_points(v.s)) > op.count) fail(out, op.message);
                break;
            case Keyword::MinItems:
                if (v.kind == Value::Array && static_cast<double>(v.items.size()) < op.count) fail(out, op.message);
                break;
            case Keyword::MaxItems:
                if (v.kind == Value::Array && static_cast<double>(v.items.size()) > op.count) fail(out, op.message);
                break;
            case Keyword::MinProperties:
                if (v.kind == Value::Object && static_cast<double>(v.items.size()) < op.count) fail(out, op.message);
                break;
            case Keyword::MaxProperties:
                if (v.kind == Value::Object && static_cast<double>(v.items.size()) > op.count) fail(out, op.message);
                break;
            case Keyword::Pattern:
                if (v.kind == Value::Str && !plan_.search(op.pattern, v.s)) fail(out, op.message);
                break;
            case Keyword::Ref:
                // The referenced subschema's failures go straight into the same list, as if its
                // keywords stood here; allOf does likewise.
                apply(*op.sub, v, out);
                break;
            case Keyword::AllOf:
                for (Sub* s : op.subs) apply(*s, v, out);
                break;
            case Keyword::AnyOf:
            case Keyword::OneOf:
                alternatives(op, v, out);
                break;
        }
    }

    // The integer divisor divides the value (a float that is not finite never is).
    static bool multiple(const Value& v, long divisor) {
        // -1 divides every integer and is answered without the division, since the smallest long %
        // -1 overflows.
        if (v.kind == Value::Int) return divisor == -1 || v.i % divisor == 0;
        return std::fmod(v.d, static_cast<double>(divisor)) == 0;
    }

    void properties(const Op& op, const Value& v, std::vector<Record>& out) {
        // In the order the schema names them.
        std::vector<std::pair<std::size_t, std::size_t>> named;
        for (std::size_t j = 0; j < v.items.size(); ++j) {
            // Negative when the schema does not name the member.
            const std::int32_t p = plan_.property(op, v.items[j].name);
            if (p >= 0) named.emplace_back(static_cast<std::size_t>(p), j);
        }
        // Sorts by the schema's position, then by the member's. With a, b in the schema and b, a
        // in the instance, the pairs (1,0), (0,1) become (0,1), (1,0), so a is checked first.
        std::sort(named.begin(), named.end());
        for (auto [p, j] : named) descend(*op.subs[p], v.items[j], kNoIndex, out);
    }

    void pattern_properties(Sub& sub, const Op& op, const Value& v, std::vector<Record>& out) {
        // Pointers to the plan's own lists of matching pattern indexes. They are held across later
        // lookups and the nested checks, so those lists must stay in place meanwhile.
        std::vector<const std::vector<std::size_t>*> matches(v.items.size());
        bool any = false;
        for (std::size_t j = 0; j < v.items.size(); ++j) {
            matches[j] = &plan_.pattern_matches(sub, plan_.name(v.items[j].name));
            any = any || !matches[j]->empty();
        }
        if (!any) return;
        // Patterns form the outer loop so that violations follow the schema's order. A member that
        // matches two patterns is checked under both.
        for (std::size_t p = 0; p < op.subs.size(); ++p)
            for (std::size_t j = 0; j < v.items.size(); ++j)
                if (std::find(matches[j]->begin(), matches[j]->end(), p) != matches[j]->end())
                    descend(*op.subs[p], v.items[j], kNoIndex, out);
    }

    // Gives one record for the whole object, with a violation for each listed name. `extra`
    // decides whether the object fails and `listed` whether a name is mentioned, so the record can
    // be without messages.
    void unknown_members(Sub& sub, const Value& v, std::vector<Record>& out) {
        bool extra = false;
        for (const Value& member : v.items) extra = extra || plan_.name_info(sub, member.name).extra;
        if (!extra) return;
        Record r;
        r.depth = path_.size() - 1;
        const lumox::Node* node = path_[where()].value->node;
        if (!unreadable(node)) {
            for (const Value& member : v.items) {
                const NameInfo info = plan_.name_info(sub, member.name);
                if (!info.listed) continue;
                const lumox::Node* child = member.node;
                // A repeated name makes an array without a node; its first item then gives the
                // place and tells section from field. If that has none either, the object's own
                // place is used.
                if (child == nullptr && !member.items.empty()) child = member.items.front().node;
                const bool section = child != nullptr && child->type() == lumox::NodeType::Section;
                r.found.push_back(Violation{at(child ? child : node), std::string("unknown ") +
                                                                          (section ? "section" : "field") + " '" +
                                                                          plan_.name(member.name) + "'" + plan_.hint(sub, plan_.name(member.name))});
            }
        }
        out.push_back(std::move(r));
    }

    void required(const Op& op, const Value& v, std::vector<Record>& out) {
        Record r;
        r.depth = path_.size() - 1;
        const lumox::Node* node = path_[where()].value->node;
        for (const std::string& name : op.names) {
            // Interned once per name, so members are compared by number instead of text.
            const std::uint32_t id = plan_.intern(name);
            if (std::any_of(v.items.begin(), v.items.end(), [id](const Value& m) { return m.name == id; })) continue;
            r.found.push_back(Violation{at(node), "missing required field '" + name + "'"});
        }
        // This test must come before the messages of an unreadable node are cleared: the emptied
        // record still counts as a failure, while an object with nothing missing adds none.
        if (r.found.empty()) return;
        if (unreadable(node)) r.found.clear();
        out.push_back(std::move(r));
    }

    void alternatives(const Op& op, const Value& v, std::vector<Record>& out) {
        Record r;
        r.depth = path_.size() - 1;
        r.combined = true;
        // The number of alternatives stands for "none valid" until one passes.
        std::size_t valid = op.subs.size();
        for (std::size_t b = 0; b < op.subs.size(); ++b) {
            // Each alternative gets a fresh list, since being empty afterwards is what makes it
            // valid. Failed ones are pooled in the context, which is dropped if a later one
            // passes.
            std::vector<Record> errors;
            apply(*op.subs[b], v, errors);
            if (errors.empty()) {
                valid = b;
                break;
            }
            std::move(errors.begin(), errors.end(), std::back_inserter(r.context));
        }
        if (valid == op.subs.size()) {
            out.push_back(std::move(r));
            return;
        }
        // anyOf is satisfied by the first valid alternative. oneOf goes on, but only behind it, as
        // those before have already failed; a second valid one abandons the whole run.
        if (op.keyword == Keyword::OneOf) {
            // Valid under more than one: a message the full route words.
            for (std::size_t b = valid + 1; b < op.subs.size(); ++b) {
                std::vector<Record> errors;
                apply(*op.subs[b], v, errors);
                if (errors.empty()) throw Uncovered{};
            }
        }
    }

    Plan& plan_;
    // Places of the values that did not read as their type; filled once in the constructor.
    std::set<Location> unreadable_;
    // From the document down to the value being checked, which is the last step.
    std::vector<Step> path_;
    // Running apply() calls; differs from the path's length.
    std::size_t depth_ = 0;
};

}  // namespace

std::vector<Violation> violations(Plan& plan, const Typed& typed) { return Checker(plan, typed).run(); }

}  // namespace lumox_schema
