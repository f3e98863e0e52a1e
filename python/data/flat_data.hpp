// Plain Python data from a flat table (see flat.hpp): the same data that
// node_data gives for the document's tree.
#pragma once

#include <nanobind/nanobind.h>

#include "convert.hpp"
#include "flat.hpp"

namespace lumox_data {

/// The document of `flat` as nested dicts, values as `mode` says; an
/// invalid object when a name or text is not UTF-8 (the tree then reports
/// where).
nb::object flat_data(const Flat& flat, Values mode);

}  // namespace lumox_data
