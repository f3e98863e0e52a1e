// Runs of name, value, element and header bytes end exactly where the byte
// sets say, for every byte value at every place of a long run (the scanner
// reads long runs many bytes at a time).
#include <cstring>

#include "parse_util.hpp"

namespace {

bool name_byte(unsigned char c) { return std::isalnum(c) || std::strchr("_./:<>*+-!", c) != nullptr; }
bool outside(unsigned char c, const char* stops) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && std::strchr(stops, c) == nullptr;
}

// The text of the `n`th token (0-based) of `text`.
std::string token_text(const std::string& text, int n) {
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(text, messages);
    for (int k = 0;; ++k) {
        const lumox_detail::Token t = scanner.next();
        if (k == n || t.kind == lumox_detail::Kind::end) return std::string(t.text);
    }
}

TEST(ScannerRuns, EveryByteAtEveryPlace) {
    struct Kind {
        const char* before;
        char fill;
        const char* after;
        int token;  // which token holds the run
        bool (*in)(unsigned char);
    } kinds[] = {
        {"", 'a', " = 1\n", 0, name_byte},
        {"x = ", 'v', "\n", 2, [](unsigned char c) { return outside(c, "\"#$'[\\"); }},
        {"x = '", 'e', "'\n", 3, [](unsigned char c) { return outside(c, "\"#$';\\"); }},
        {"[", 'h', "]\n[]\n", 1, [](unsigned char c) { return c != '[' && c != ']' && outside(c, ""); }},
    };
    for (const auto& k : kinds) {
        for (int b = 1; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            if (c == static_cast<unsigned char>(k.fill)) continue;
            for (int at : {1, 7, 15, 16, 17, 31, 40}) {
                std::string run(48, k.fill);
                run[static_cast<std::size_t>(at)] = static_cast<char>(c);
                const std::string got = token_text(k.before + run + k.after, k.token);
                const std::size_t want = k.in(c) ? run.size() : static_cast<std::size_t>(at);
                ASSERT_EQ(got.substr(0, want), run.substr(0, want)) << k.before << " byte " << b << " at " << at;
                ASSERT_EQ(got.size(), want) << k.before << " byte " << b << " at " << at;
            }
        }
    }
}

}  // namespace
