// Fuzz target "release": a parse that gives its input back to the system as
// it moves on agrees with one that keeps the whole input: the same outcome,
// the same messages at the same places, the same tree. The input comes
// twice, pages apart, so that its second half meets names, sections and
// lines of the first long after their pages went; in this build (with
// AddressSanitizer) the pages given back are unreadable, so a read of them
// crashes.
#include <unistd.h>

#include "detail/driver.hpp"
#include "detail/input_buffer.hpp"
#include "fuzz_util.hpp"
#include "support/parse_outcome.hpp"

namespace {

// Small sections, two pages and more of them: the parse reports its
// progress at each, and the pages behind go.
const std::string& filler() {
    static const std::string text = [] {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::string out;
        for (int i = 0; out.size() < 2 * page + 100; ++i) out += "\n[fill" + std::to_string(i) + "]\n  v = 1\n[]\n";
        return out + "\n";
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string once = lumox_fuzz::combined(lumox_fuzz::split(data, size));
    const std::string text = once + filler() + once;
    const auto kept = lumox_test::parse_with_library(text, "f.i", true);

    lumox_detail::InputBuffer buffer;
    if (!buffer.append(text)) return 0;
    lumox_detail::ParseDriver driver("f.i", std::move(buffer));
    driver.set_release_step(1);
    const bool ok = driver.parse();
    auto root = driver.take_root();
    const auto given_back = lumox_test::outcome(ok, root.get(), driver.errors(), true);
    lumox_fuzz::expect_same("the parse that gives its input back disagrees", "giving back", given_back, "keeping",
                            kept);
    return 0;
}
