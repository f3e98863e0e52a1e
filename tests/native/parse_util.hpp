// Helpers of the parser tests: tokens, trees and messages as compact text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail/messages.hpp"
#include "detail/parser.hpp"
#include "detail/scanner.hpp"
#include "support/parse_outcome.hpp"

namespace parse_test {

using lumox_test::dump;
using lumox_test::Outcome;

inline std::string pos(const lumox_detail::position& p) {
    return std::to_string(p.line) + ":" + std::to_string(p.column);
}

/// Every token of `text`, as "name[text]@l:c-l:c" (no brackets for the kinds
/// without text), ending with the end-of-file token; scanner messages follow
/// as "! l:c text". With `shortcuts` false, the scanner reads every token by
/// its modes.
inline std::vector<std::string> scanned(const std::string& text, bool shortcuts) {
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(text, messages, shortcuts);
    std::vector<std::string> out;
    for (int guard = 0; guard < 10000; ++guard) {
        const lumox_detail::Token t = scanner.next();
        std::string s = lumox_detail::Parser::symbol_name(t.kind);
        const auto kind = static_cast<int>(t.kind);
        if (kind >= static_cast<int>(lumox_detail::Kind::section_path) &&
            kind <= static_cast<int>(lumox_detail::Kind::include_path))
            s += "[" + std::string(t.text) + "]";
        out.push_back(s + "@" + pos(t.loc.begin) + "-" + pos(t.loc.end));
        if (t.kind == lumox_detail::Kind::end) break;
    }
    for (const auto& m : messages.list())
        out.push_back("! " + std::to_string(m.line) + ":" + std::to_string(m.column) + " " + m.message);
    return out;
}

/// The tokens of `text` as scanned(), checked to be the same with and
/// without the scanner's shortcuts.
inline std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out = scanned(text, true);
    EXPECT_EQ(out, scanned(text, false)) << text;
    return out;
}

/// A parse by the library's parser, checked against the oracle when it is
/// built: every document of the tests that use it is also a test of the
/// parser against the generated one.
inline Outcome run(const std::string& text) {
    Outcome got = lumox_test::parse_with_library(text);
    EXPECT_EQ(got.links, "") << text;
#ifdef LUMOX_HAVE_ORACLE
    Outcome want = lumox_test::parse_with_oracle(text);
    EXPECT_EQ(got.ok, want.ok) << text;
    EXPECT_EQ(got.tree, want.tree) << text;
    EXPECT_EQ(got.messages, want.messages) << text;
#endif
    return got;
}

}  // namespace parse_test
