// The compiled form of a schema that the native check walks with: for each
// subschema, how a field is read under it (the typed view) and the keywords
// it checks (the plan). Both are built on first use from what the Python side
// (lumox.cli.schema_native) says about the subschema, so that the two routes
// read and judge a document alike.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumox_schema {

namespace nb = nanobind;

// JSON types, one bit each (the codes the Python side sends).
enum TypeBit : std::uint8_t {
    kNull = 1,
    kBoolean = 2,
    kInteger = 4,
    kNumber = 8,
    kString = 16,
    kArray = 32,
    kObject = 64,
};

// A JSON number as Python holds it: an integer or a double.
struct Number {
    bool is_int = true;
    long i = 0;
    double d = 0;
};

// A value of an enum or const.
struct Json {
    enum Kind : std::uint8_t { Null, Bool, Num, Str, Array, Object } kind = Null;
    bool b = false;
    Number n;
    std::string s;
    std::vector<Json> items;
};

struct Sub;

// Lets maps keyed by std::string be searched with a std::string_view.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

enum class Keyword : std::uint8_t {
    Type,
    Properties,
    PatternProperties,
    AdditionalFalse,
    AdditionalSchema,
    Required,
    Items,
    PrefixItems,
    Enum,
    Const,
    Minimum,
    Maximum,
    ExclusiveMinimum,
    ExclusiveMaximum,
    MultipleOf,
    MinLength,
    MaxLength,
    MinItems,
    MaxItems,
    MinProperties,
    MaxProperties,
    Pattern,
    Ref,
    AllOf,
    AnyOf,
    OneOf,
};

// One keyword of a subschema, with what checking it needs.
struct Op {
    Keyword keyword;
    std::string message;  // the message up to the value shown: "expected at least 1, got "
    std::uint8_t types = 0;
    std::vector<Sub*> subs;                          // properties (in order), prefixItems, allOf, anyOf, oneOf
    StringMap<std::size_t> index;  // properties: name -> position in subs
    mutable std::vector<std::int32_t> by_id;         // properties: name id -> position, -1 none, -2 not known yet
    std::vector<std::string> names;                  // required, in order
    Sub* sub = nullptr;                              // additionalProperties, items, $ref
    std::size_t prefix = 0;                          // items: how many prefixItems come first
    Number bound;                                    // numeric bounds, multipleOf
    double count = 0;                                // length, item and member counts
    std::vector<Json> values;                        // enum, const
    bool objects = false;                            // an enum or const value is an object
    nb::object pattern;                              // pattern: the compiled expression
};

// What the schema says about a member name of an object (additionalProperties false).
struct NameInfo {
    bool extra = false;   // not named by properties or patternProperties of the subschema itself
    bool listed = false;  // named by none of the subschemas it combines either: reported
};

// One subschema (a JSON object or boolean of the schema), known by identity.
struct Sub {
    nb::object schema;

    // Typed view: how a field under this subschema is read.
    bool view_ready = false;
    std::vector<std::uint8_t> types;  // in the schema's order
    std::uint8_t type_bits = 0;
    std::string read_message;         // "expected integer or number, got "
    int array_depth = 1;              // 2: an array of arrays (rows)
    std::vector<std::uint8_t> array_kinds;
    std::vector<std::vector<std::uint8_t>> prefix_kinds;  // of the first items, one by one (prefixItems)
    Sub* items = nullptr;
    // Members: by name from a table (first the names the subschemas name,
    // else `rest`), or, when patterns take part, asked name by name.
    bool members_ready = false;
    bool members_by_name = false;
    StringMap<Sub*> members;
    Sub* rest = nullptr;
    std::vector<Sub*> member_ids;  // by name id, once known

    // Plan: the keywords it checks; `uncovered` when the native check cannot.
    bool ops_ready = false;
    bool uncovered = false;
    std::vector<Op> ops;
    // Names for additionalProperties: from the names the subschema itself
    // and all it combines name, or, when patterns take part, asked name by name.
    bool names_ready = false;
    bool names_by_name = false;
    StringMap<bool> own_names;
    StringMap<bool> all_names;
    StringMap<NameInfo> names;
    std::vector<std::uint8_t> name_ids;  // by name id, once known: 1 + extra + 2 * listed
    StringMap<std::vector<std::size_t>> pattern_matches;
};

// Raised when the document meets a subschema that the native check does not
// cover: the caller then takes the full route.
struct Uncovered {};

// The subschemas met so far, and the Python side that describes them.
class Plan {
public:
    Plan(nb::object oracle, nb::object top, nb::object root);
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    Sub* top() { return top_; }    // the typed view of the whole document
    Sub* root() { return root_; }  // the schema the whole document is checked against

    Sub* sub(nb::handle schema);
    void ensure_view(Sub& s) {
        if (!s.view_ready) load_view(s);
    }

    // Member names, each known by a number: per-subschema answers are kept
    // in arrays by that number rather than looked up by name.
    std::uint32_t intern(std::string_view name);
    const std::string& name(std::uint32_t id) const { return names_[id]; }

    // The answers below are kept per subschema; the first one for a name asks.
    Sub* member(Sub& s, std::uint32_t id) {
        if (id < s.member_ids.size() && s.member_ids[id] != nullptr) return s.member_ids[id];
        return find_member(s, id);
    }
    NameInfo name_info(Sub& s, std::uint32_t id) {
        if (id < s.name_ids.size() && s.name_ids[id] != 0) {
            const int v = s.name_ids[id] - 1;
            return NameInfo{(v & 1) != 0, (v & 2) != 0};
        }
        return find_name_info(s, id);
    }
    // Position in a properties op, -1 none.
    std::int32_t property(const Op& op, std::uint32_t id) {
        if (id < op.by_id.size() && op.by_id[id] != -2) return op.by_id[id];
        return find_property(op, id);
    }
    // Throws Uncovered for a subschema the native check does not cover.
    const std::vector<Op>& ops(Sub& s) {
        if (s.ops_ready && !s.uncovered) return s.ops;
        return load_ops(s);
    }
    std::string hint(Sub& s, std::string_view name);  // " (did you mean 'nx'?)" or empty
    const std::vector<std::size_t>& pattern_matches(Sub& s, std::string_view name);
    bool search(const nb::object& pattern, std::string_view text);
    std::string for_command_line(const std::string& message);
    std::string shown(nb::handle value);

    int traverse(visitproc visit, void* arg);
    void clear();

private:
    void load_view(Sub& s);
    Sub* find_member(Sub& s, std::uint32_t id);
    NameInfo find_name_info(Sub& s, std::uint32_t id);
    std::int32_t find_property(const Op& op, std::uint32_t id);
    const std::vector<Op>& load_ops(Sub& s);
    Op compile(nb::handle op);
    Sub* member_by_name(Sub& s, std::string_view name);
    const NameInfo& name_info_by_name(Sub& s, std::string_view name);

    // Open addressing: each slot holds a name's hash (high half) and its id + 1.
    std::vector<std::uint64_t> slots_ = std::vector<std::uint64_t>(1024, 0);
    std::vector<std::string> names_;

    nb::object oracle_;
    std::unordered_map<PyObject*, std::unique_ptr<Sub>> subs_;
    Sub* top_ = nullptr;
    Sub* root_ = nullptr;
};

}  // namespace lumox_schema
