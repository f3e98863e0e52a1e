// Checking the typed instance against the plan: the keywords of JSON Schema
// (2020-12) that the plan covers, with each violation in the words and at the
// place the Python route gives it.
#pragma once

#include <string>
#include <vector>

#include "lumox/node.hpp"
#include "plan.hpp"
#include "typed.hpp"

namespace lumox_schema {

// A violation: its node (null: the document as a whole) and message.
struct Violation {
    const lumox::Node* node;
    std::string message;
};

// Raised when checking would nest deeper than the native stack allows.
struct TooDeep {};

// The violations of `typed` against the schema, in the order the schema's
// keywords find them. Throws Uncovered and TooDeep.
std::vector<Violation> violations(Plan& plan, const Typed& typed);

}  // namespace lumox_schema
