// The document as JSON with the schema's types, built natively: a section is
// an object, a field the value its subschema's types read it as. It mirrors
// the Python typed view (lumox.cli.schema.typed) value for value.
#pragma once

#include <nanobind/nanobind.h>

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumox/node.hpp"
#include "plan.hpp"

namespace lumox_schema {

struct Value {
    enum Kind : std::uint8_t { Null, Bool, Int, Float, Str, Array, Object } kind = Null;
    bool b = false;
    std::uint32_t name = 0;  // of an object's member (Plan::intern)
    union {
        long i = 0;
        double d;
    };
    std::string_view s;       // in the tree, or in Typed::texts
    std::vector<Value> items;  // an array's items, or an object's members
    // The node this value stands for; none for the items of a field's list
    // and for the array that a repeated name makes.
    const lumox::Node* node = nullptr;
};

// A value that does not read as its type, at its field.
struct Problem {
    const lumox::Node* node;
    std::string message;
};

// What `lumox check` needs to know besides (as its native pass finds it).
struct Scan {
    std::size_t failed = 0;         // fields whose brace expressions fail
    bool other_files = false;       // nodes of included files in the tree
    std::vector<std::string> env;   // values with brace expressions that mention `env`
};

struct Typed {
    Value instance;
    Scan scan;
    std::vector<Problem> problems;  // in the order the walk meets them
    std::deque<Value> detached;     // sections under a field of their name: read, not part of the instance
    std::deque<std::string> texts;  // texts that are not in the tree (expanded values)
    std::vector<std::vector<std::string_view>> rows;  // scratch: the tokens of the list being read
};

// Builds the typed instance of the tree below `root`, parsed from the file
// at `path` (iteratively: any depth).
void build(Plan& plan, const lumox::Node& root, const std::filesystem::path& path, Typed& out);

// The value as Python data (dict, list, str, int, float, bool, None).
nb::object to_python(const Plan& plan, const Value& value);

}  // namespace lumox_schema
