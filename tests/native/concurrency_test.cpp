// Threads sharing trees: every const operation on one tree that nobody edits
// runs from several threads at once, and trees parsed on one thread are read,
// taken apart and freed on others. Built also with ThreadSanitizer, which is
// what sees the races these tests provoke.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumox/brace.hpp"
#include "lumox/parse.hpp"
#include "lumox/values.hpp"

namespace fs = std::filesystem;

namespace {

// Runs `rounds` rounds on `readers` threads: each round `make` builds a tree
// on this thread, then every reader calls `read` on it at the same moment;
// the tree is freed once all of them are done with it.
void shared_reads(int rounds, int readers, const std::function<std::unique_ptr<lumox::Root>()>& make,
                  const std::function<void(const lumox::Root&)>& read) {
    std::unique_ptr<lumox::Root> tree;
    std::atomic<bool> stop{false};
    std::barrier sync(readers + 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < readers; ++t)
        pool.emplace_back([&] {
            for (;;) {
                sync.arrive_and_wait();  // a fresh tree is ready (or stop)
                if (stop.load()) return;
                read(*tree);
                sync.arrive_and_wait();  // done with it
            }
        });
    for (int r = 0; r < rounds; ++r) {
        tree = make();
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        tree.reset();
    }
    stop.store(true);
    sync.arrive_and_wait();
    for (auto& t : pool) t.join();
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lumox_threads_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A wide section (more than enough names for an index) in the main
        // file and another in an included one; the root itself is wide too,
        // and references run between the files.
        std::string main = "[wide]\n";
        for (int i = 0; i < 24; ++i) main += "  f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        main += "  [deep]\n    leaf = '${wide/f15} ${kept/g2}'\n  []\n[]\n";
        for (int i = 0; i < 20; ++i) main += "top" + std::to_string(i) + " = " + std::to_string(100 + i) + "\n";
        main += "x = ${wide/f15}\nlist = '${wide/f1} ${wide/f2} ${top19}'\n# a comment\n\n!include part.i\n";
        write("main.i", main);
        std::string part = "[kept]\n";
        for (int i = 0; i < 18; ++i) part += "  g" + std::to_string(i) + " = g${wide/f" + std::to_string(i) + "}\n";
        part += "[]\n";
        write("part.i", part);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::unique_ptr<lumox::Root> parse() const { return lumox::parse_file(dir_ / "main.i"); }

    fs::path dir_;
};

// Everything a reader can learn of the tree through const operations, as one
// text: two readers (or a reader and a fresh copy) agree when the texts do.
std::string survey(const lumox::Root& root) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + '\n'; };
    for (const char* path : {"wide/f3", "wide/f15", "wide/f23", "kept/g17", "top0", "top19", "wide/deep/leaf"}) {
        const lumox::Node* n = root.find(path);
        if (!n) {
            line(std::string("missing ") + path);
            continue;
        }
        line(n->fullpath() + " @ " + n->file_location() + " root " + (n->root() == &root ? "ok" : "wrong"));
    }
    line(root.find("nothing/here") ? "found nothing" : "none");
    line(root.param<std::string>("x"));
    line(std::to_string(root.param<long>("wide/f7")));
    for (long v : root.param<std::vector<long>>("list")) line(std::to_string(v));
    line(root.param<std::string>("wide/deep/leaf"));
    line(root.find("kept")->param<std::string>("g5"));
    line(lumox::expand_brace_expr("${kept/g9}+${wide/f20}", root.find("wide/f0")));
    line(std::to_string(root.children().size()) + " " + std::to_string(root.children(lumox::NodeType::Field).size()) +
         " " + std::to_string(root.child_count()));
    const lumox::Node* wide = root.find("wide");
    for (std::size_t i = 0; i < wide->child_count(); ++i) out += wide->child(i)->path() + ',';
    line(root.render(0, "  "));
    auto copy = root.clone();
    line(copy->render(0, "\t"));
    line(copy->find("wide/f9") ? copy->find("wide/f9")->fullpath() : "lost");
    return out;
}

TEST_F(Concurrency, ReadersShareOneTree) {
    const std::string expected = survey(*parse());
    ASSERT_NE(expected.find("15\n"), std::string::npos);
    // Each round's tree is fresh: the first lookups of its wide lists race.
    std::atomic<int> mismatches{0};
    shared_reads(40, 4, [&] { return parse(); },
                 [&](const lumox::Root& root) {
                     if (survey(root) != expected) ++mismatches;
                 });
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(ConcurrencyBare, ReadersOfAWideSectionFoundByReference) {
    // The smallest case: references reach the index through the root.
    std::string text = "[s]\n";
    for (int i = 0; i < 16; ++i) text += "f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "[]\nx = ${s/f15}\n";
    std::atomic<int> wrong{0};
    shared_reads(200, 2, [&] { return lumox::parse_text(text); },
                 [&](const lumox::Root& root) {
                     if (root.param<std::string>("x") != "15") ++wrong;
                     if (!root.find("s/f3")) ++wrong;
                 });
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Concurrency, TreesPassBetweenThreads) {
    // Producers parse (slabs of their own), consumers read what another
    // thread made, detach parts, and free trees and parts on yet other
    // threads; the last producer's slabs are retired while consumers still
    // hold nodes from them.
    const std::string expected = survey(*parse());
    std::mutex m;
    std::deque<std::unique_ptr<lumox::Root>> trees;
    std::deque<std::unique_ptr<lumox::Node>> parts;
    std::atomic<int> producing{2}, bad{0}, read{0};
    auto producer = [&] {
        for (int i = 0; i < 30; ++i) {
            auto t = (i % 2) ? parse() : lumox::parse_text("[a]\n  b = ${c}\n[]\nc = 3\n");
            std::lock_guard<std::mutex> lock(m);
            trees.push_back(std::move(t));
        }
        --producing;
    };
    auto consumer = [&] {
        for (;;) {
            std::unique_ptr<lumox::Root> t;
            std::unique_ptr<lumox::Node> part;
            {
                std::lock_guard<std::mutex> lock(m);
                if (!trees.empty()) {
                    t = std::move(trees.front());
                    trees.pop_front();
                } else if (!parts.empty()) {
                    part = std::move(parts.front());
                    parts.pop_front();
                } else if (producing.load() == 0) {
                    return;
                }
            }
            if (part) {
                if (part->render(0, "  ").empty()) ++bad;
                continue;  // freed here, away from the tree it came from
            }
            if (!t) {
                std::this_thread::yield();
                continue;
            }
            ++read;
            if (t->find("wide")) {
                if (survey(*t) != expected) ++bad;
                auto kept = t->remove_child(t->find("kept"));
                auto deep = t->find("wide")->remove_child(t->find("wide/deep"));
                // Detached, the part no longer reaches what its references name.
                if (static_cast<const lumox::Field*>(kept->find("g3"))->raw_val() != "g${wide/f3}") ++bad;
                std::lock_guard<std::mutex> lock(m);
                parts.push_back(std::move(kept));
                parts.push_back(std::move(deep));
            } else if (t->param<long>("a/b") != 3) {
                ++bad;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.emplace_back(producer);
    pool.emplace_back(producer);
    pool.emplace_back(consumer);
    pool.emplace_back(consumer);
    for (auto& t : pool) t.join();
    EXPECT_EQ(read.load(), 60);
    EXPECT_EQ(bad.load(), 0);
}

// The two-reader case many times over, for the release build on a loaded
// machine (not part of the suite; LUMOX_STRESS_ROUNDS sets the count):
//   build/release/tests/lumox_tests --gtest_also_run_disabled_tests --gtest_filter='*Stress*'
TEST(ConcurrencyBare, DISABLED_StressTwoReaders) {
    const char* env = std::getenv("LUMOX_STRESS_ROUNDS");
    const int rounds = env ? std::atoi(env) : 200000;
    std::string text = "[s]\n";
    for (int i = 0; i < 16; ++i) text += "f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "[]\nx = ${s/f15}\n";
    std::atomic<int> wrong{0};
    shared_reads(rounds, 2, [&] { return lumox::parse_text(text); },
                 [&](const lumox::Root& root) {
                     if (root.param<std::string>("x") != "15") ++wrong;
                     if (!root.find("s/f3")) ++wrong;
                 });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
