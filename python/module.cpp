// The Python extension module _lumox.
#include <nanobind/nanobind.h>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace nb = nanobind;

NB_MODULE(_lumox, m) {
    m.doc() = "lumox: Vonkel-flavored WEXA parser";
}
