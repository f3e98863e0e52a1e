// Shared by the fuzz targets: how an input becomes the arguments of
// lumox::parse_text, a scratch directory for include directives, and a
// check that include directives stay inside it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "detail/entry.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"
#include "lumox/parse.hpp"

namespace lumox_fuzz {

/// The arguments of one parse_text call.
struct Input {
    std::vector<std::string> pre;
    std::string text;
    std::vector<std::string> post;
};

/// An input whose first byte is 0xF0 or above is split: the byte's low two
/// bits give the number of pre lines taken from the front of the rest, the
/// next two bits the number of post lines taken from its back (each cut at a
/// line end, which belongs to no line). Any other input is the text alone, so
/// that plain documents serve as seeds unchanged.
inline Input split(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    if (rest.empty() || static_cast<unsigned char>(rest[0]) < 0xF0) {
        in.text.assign(rest);
        return in;
    }
    const unsigned control = static_cast<unsigned char>(rest[0]);
    rest.remove_prefix(1);
    for (unsigned i = 0; i < (control & 3u) && !rest.empty(); ++i) {
        std::size_t nl = rest.find('\n');
        std::size_t len = nl == std::string_view::npos ? rest.size() : nl;
        in.pre.emplace_back(rest.substr(0, len));
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
    std::vector<std::string> post;
    for (unsigned i = 0; i < ((control >> 2) & 3u) && !rest.empty(); ++i) {
        std::size_t nl = rest.rfind('\n');
        if (nl == std::string_view::npos) {
            post.emplace_back(rest);
            rest = {};
        } else {
            post.emplace_back(rest.substr(nl + 1));
            rest.remove_suffix(rest.size() - nl);
        }
    }
    in.post.assign(post.rbegin(), post.rend());
    in.text.assign(rest);
    return in;
}

/// The text parse_text parses for `in`: pre lines each followed by a line
/// end, the text, post lines each preceded by one.
inline std::string combined(const Input& in) {
    std::string out;
    for (const auto& l : in.pre) out += l + "\n";
    out += in.text;
    for (const auto& l : in.post) out += "\n" + l;
    return out;
}

/// Makes a scratch directory with a few include files (plain, nested,
/// faulty, a self-include and a cycle) and makes it the working directory,
/// so that relative include directives in fuzz inputs resolve there.
inline void enter_scratch_dir() {
    char tmpl[] = "/tmp/lumox-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::abort();
    }
    static std::filesystem::path dir;
    dir = tmpl;
    auto write = [](const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    write(dir / "a.i", "x = 1\n[s]\n  y = '1 2; 3'\n[]\n# end\n");
    write(dir / "sub/b.i", "!include ../a.i\nz = ${x}\n\n");
    write(dir / "self.i", "w = 1\n!include self.i\n");
    write(dir / "c1.i", "!include c2.i\n");
    write(dir / "c2.i", "[t]\n!include c1.i\n[]\n");
    write(dir / "bad.i", "x = 1\nx = 2\n[\n");
    std::filesystem::create_directories(dir / "d.i");
    std::filesystem::current_path(dir);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
}

/// True when every include directive in the tree names a file inside the
/// scratch directory: a relative path without ".." and without NUL bytes.
/// Other paths could reach devices such as /dev/zero, whose reading is not
/// what a fuzzer should spend its memory on.
inline bool includes_stay_inside(const lumox::Node& top) {
    std::vector<const lumox::Node*> work{&top};
    while (!work.empty()) {
        const lumox::Node* n = work.back();
        work.pop_back();
        if (auto* inc = dynamic_cast<const lumox_detail::IncludeNode*>(n)) {
            const std::string& p = inc->include_path();
            if (p.find('\0') != std::string::npos) return false;
            std::filesystem::path path(p);
            if (path.has_root_path()) return false;
            for (const auto& part : path)
                if (part == "..") return false;
        }
        for (std::size_t i = 0; i < n->child_count(); ++i) work.push_back(n->child(i));
    }
    return true;
}

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

/// Fails when two parse outcomes (a tree and its messages) differ, showing
/// both under their names.
template <class Outcome>
void expect_same(const char* what, const char* name_a, const Outcome& a, const char* name_b, const Outcome& b) {
    if (a == b) return;
    std::string report = std::string(what) + "\n--- " + name_a + "\n" + a.tree;
    for (const auto& m : a.messages) report += "! " + m + "\n";
    report += std::string("--- ") + name_b + "\n" + b.tree;
    for (const auto& m : b.messages) report += "! " + m + "\n";
    fail(report);
}

}  // namespace lumox_fuzz
