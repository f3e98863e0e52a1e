// The scanner's runs of byte classes: measured a block at a time, they must
// end exactly where the byte table ends them, for every byte value at every
// place of a block and near the end of the input.
#include "detail/byte_runs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lumox_detail {
namespace {

// The end of the run as the table alone says it.
const char* table_run(const char* p, const char* end, unsigned char cls) {
    while (p < end && is(p, cls)) ++p;
    return p;
}

template <unsigned char cls>
void check_class(char member) {
    ASSERT_TRUE(is(&member, cls));
    // A run of members with one byte of every value at every place of the
    // first three blocks, in texts that end at every length around them.
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 40; ++at) {
            for (std::size_t size : {at + 1, at + 2, at + 17, std::size_t{48}}) {
                if (size <= at) continue;
                std::string text(size, member);
                text[at] = static_cast<char>(b);
                const char* p = text.data();
                const char* end = p + text.size();
                ASSERT_EQ(run<cls>(p, end) - p, table_run(p, end, cls) - p)
                    << "class " << int(cls) << ", byte " << b << " at " << at << " of " << size;
                if (size >= 16) {
                    ASSERT_EQ(run_from_block<cls>(p, end) - p, table_run(p, end, cls) - p)
                        << "from a block, class " << int(cls) << ", byte " << b << " at " << at << " of " << size;
                }
            }
        }
    }
    // Runs that reach the end of the input.
    for (std::size_t size = 0; size < 40; ++size) {
        std::string text(size, member);
        ASSERT_EQ(run<cls>(text.data(), text.data() + size), text.data() + size) << "class " << int(cls);
        if (size >= 16) {
            ASSERT_EQ(run_from_block<cls>(text.data(), text.data() + size), text.data() + size)
                << "from a block, class " << int(cls);
        }
    }
}

TEST(ByteRuns, EndWhereTheTableEndsThem) {
    check_class<NAME>('a');
    check_class<VALUE>('v');
    check_class<ELEMENT>('e');
    check_class<HEADER>('h');
    check_class<DIGIT>('7');
    check_class<BRACE_TEXT>('b');
    check_class<BLANK>(' ');
    check_class<SPACE_TAB>('\t');
}

// brace_end() and triple_end() next to plain loops, with the bytes they look
// for at every place of the first blocks and near the end.
TEST(ByteRuns, BraceAndTripleQuoteEnds) {
    auto plain_brace_end = [](const char* p, const char* end) {
        while (p < end && *p != '}' && *p != '$' && *p != '\n') ++p;
        return p;
    };
    auto plain_triple_end = [](const char* p, const char* end) {
        for (; end - p >= 3; ++p)
            if (p[0] == '\'' && p[1] == '\'' && p[2] == '\'') return p;
        return end;
    };
    for (std::size_t size = 0; size < 40; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const char* put : {"}", "$", "\n", "'''", "''", "'x'''", "''''"}) {
                std::string text(size, 'b');
                text.replace(std::min(at, size), std::string(put).size(), put);
                text.resize(size);
                const char* p = text.data();
                const char* end = p + size;
                ASSERT_EQ(brace_end(p, end), plain_brace_end(p, end)) << put << " at " << at << " of " << size;
                ASSERT_EQ(triple_end(p, end, '\''), plain_triple_end(p, end)) << put << " at " << at << " of " << size;
            }
        }
    }
}

TEST(ByteRuns, LineEnd) {
    for (std::size_t size = 0; size < 40; ++size) {
        std::string text(size, 'x');
        ASSERT_EQ(line_end(text.data(), text.data() + size), text.data() + size);
        for (std::size_t at = 0; at < size; ++at) {
            text.assign(size, 'x');
            text[at] = '\n';
            if (at + 1 < size) text[at + 1] = '\n';
            ASSERT_EQ(line_end(text.data(), text.data() + size) - text.data(), static_cast<std::ptrdiff_t>(at));
        }
    }
}

}  // namespace
}  // namespace lumox_detail
