// Typed Python objects from a document tree, driven by a plan that the lumox
// package compiles from the target type (python/lumox/_typed.py).
//
// A plan is one of:
//   0 str, 1 bool, 2 int, 3 float, 8 any (plain data of the node)
//   (4, scalar)  list: the value's items        (5, scalar)  table: its rows
//   (7, plan)    every occurrence of the name, in order, as a list
//   (9, plan)    a section with any names, as a dict of converted members
//   [6, class name, factory, members]  a section built as factory(**members);
//       members: ((document name, keyword, plan, when missing), ...), where
//       when missing is 0 (an error), 1 (left out: the type has a default)
//       or 2 (None).
// Section plans are lists so that a recursive type can refer to itself.
#pragma once

#include <nanobind/nanobind.h>

#include <memory>

#include "lumox/node.hpp"

namespace lumox_data {

namespace nb = nanobind;

struct Plan;

/// A plan compiled from its Python form, once per target type (the lumox
/// package keeps them); it holds the factories it names.
class TypePlan {
public:
    explicit TypePlan(nb::handle form);

    /// The Python objects held, for the cyclic garbage collector (a type's
    /// methods may reach the plan's cache through their module).
    int traverse(visitproc visit, void* arg) const;
    void clear();

private:
    friend nb::object typed_data(const lumox::Node& node, const TypePlan& plan);
    class Plans;
    std::shared_ptr<Plans> plans_;
    const Plan* top_ = nullptr;
};

/// The node (a root or section, or a field for a value plan) converted as
/// `plan` says. Every failure is a lumox::Error with one located message per
/// problem found (a bad value, an unknown or missing name, a failed
/// constructor), up to a hundred.
nb::object typed_data(const lumox::Node& node, const TypePlan& plan);

}  // namespace lumox_data
