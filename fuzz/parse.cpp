// Fuzz target "parse": arbitrary bytes, optionally split into pre lines, text
// and post lines, through lumox::parse_text. Every input must give a tree or a
// lumox::Error with at least one message; any other exception, a crash, a
// sanitizer report or a leak is a finding.
#include "fuzz_util.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumox_fuzz::enter_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lumox_fuzz::Input in = lumox_fuzz::split(data, size);
    // A first parse without include expansion tells whether the includes
    // stay inside the scratch directory; the same messages would come from
    // parse_text, which fails before it expands anything.
    std::unique_ptr<lumox::Root> first;
    try {
        first = lumox_detail::parse_source({}, lumox_fuzz::combined(in));
    } catch (const lumox::Error&) {
    }
    if (first && !lumox_fuzz::includes_stay_inside(*first)) return 0;
    first.reset();

    try {
        auto root = lumox::parse_text(in.text, in.pre, in.post);
        if (!root) lumox_fuzz::fail("parse_text returned no tree");
        // Walk what came out: rendering and copying visit every node.
        std::string text = root->render(0, "  ");
        auto copy = root->clone();
        if (copy->render(0, "  ") != text) lumox_fuzz::fail("a copy renders differently:\n" + text);
    } catch (const lumox::Error& e) {
        if (e.messages().empty()) lumox_fuzz::fail("lumox::Error without messages");
    }
    return 0;
}
