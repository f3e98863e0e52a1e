// From a thread's second parse on, a parse takes its nodes, child lists and
// name tables from the slabs the thread keeps: the number of requests it
// makes of the global allocator does not grow with the document. (Requests
// by the hundred, freed in a row, could make the C library's allocator sort
// out every small block the rest of the program gave back, a pause that
// once tripled the time of a large parse.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "detail/node_pool.hpp"
#include "lumox/parse.hpp"

namespace {
thread_local bool counting = false;
thread_local std::size_t requests = 0;
}  // namespace

// The whole test program's global allocation, counted on this thread while
// `counting` is set.
void* operator new(std::size_t size) {
    if (counting) ++requests;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// `sections` sections of more names than a short list holds (each gets name
// tables), and fields named by a slash path that reach back into them, so
// that their tables are kept until the top level completes.
std::string document(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) {
        const std::string name = "block" + std::to_string(i);
        text += "[" + name + "]\n";
        for (int k = 0; k < 24; ++k) text += "  key" + std::to_string(k) + " = " + std::to_string(k) + "\n";
        text += "[]\n" + name + "/key3 := 30\n";
    }
    return text;
}

std::size_t requests_of_second_parse(int sections) {
    const std::string text = document(sections);
    (void)lumox::parse_text(text, {}, {});  // the thread's slabs and stacks
    counting = true;
    requests = 0;
    auto root = lumox::parse_text(text, {}, {});
    counting = false;
    // The fields named by a path went into the sections they name.
    EXPECT_EQ(root->child_count(), static_cast<std::size_t>(sections));
    return requests;
}

TEST(ParseAllocation, RequestsDoNotGrowWithTheDocument) {
    if (!LUMOX_NODE_POOL) GTEST_SKIP() << "nodes come from the global allocator in this build";
    const std::size_t small = requests_of_second_parse(50);
    const std::size_t large = requests_of_second_parse(2000);
    EXPECT_LE(large, small + 8) << "50 sections: " << small << " requests, 2000 sections: " << large;
}

}  // namespace
