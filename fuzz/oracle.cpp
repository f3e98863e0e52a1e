// Fuzz target "oracle": the library's parser and the parser generated from
// the grammar (tests/oracle) agree on every input: the same outcome, the
// same messages at the same places, and for a document that parses, the same
// tree down to locations and flags.
#include "fuzz_util.hpp"
#include "support/parse_outcome.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = lumox_fuzz::combined(lumox_fuzz::split(data, size));
    const auto got = lumox_test::parse_with_library(text, "f.i", true);
    const auto want = lumox_test::parse_with_oracle(text, "f.i", true);
    if (!got.links.empty()) lumox_fuzz::fail(got.links);
    lumox_fuzz::expect_same("the parser and the oracle disagree", "parser", got, "oracle", want);
    return 0;
}
