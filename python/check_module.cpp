// The extension module _lumox_check: the one pass over a document that
// `lumox check` needs when nothing is wrong with it, made natively (on a
// tree it parses, or on one parsed already). Reading
// every field that holds a brace expression from Python would create an
// object per node; here it costs a walk of the tree and the reads.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"
#include "lumox/parse.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// Reads every non-verbatim field whose value holds `${` below `root`, the
// tree of the file at `path`. Returns (number of fields whose read failed,
// whether the tree holds nodes of another file, values that mention `env`,
// as bytes).
nb::tuple scan(const lumox::Node& root, const std::filesystem::path& path) {
    std::size_t failed = 0;
    bool other_files = false;
    nb::list env;
    // Nodes of one file share its name: comparing the shared handle first
    // spares comparing names (as paths, that is component by component).
    const auto& main_file = root.filename_shared();
    std::vector<const lumox::Node*> stack{&root};
    while (!stack.empty()) {
        const lumox::Node* node = stack.back();
        stack.pop_back();
        for (std::size_t i = node->child_count(); i-- > 0;) {
            const lumox::Node* child = node->child(i);
            // Implicit sections made from slash-separated names may carry no file.
            const auto& file = child->filename_shared();
            if (file != main_file && file && !file->empty() && file->native() != path.native()) other_files = true;
            if (child->type() == lumox::NodeType::Section) {
                stack.push_back(child);
                continue;
            }
            if (child->type() != lumox::NodeType::Field) continue;
            const auto& field = static_cast<const lumox::Field&>(*child);
            const std::string_view value = field.raw_val();
            if (field.verbatim() || value.find("${") == std::string::npos) continue;
            try {
                lumox::Node::_raw_string(&field);
            } catch (const lumox::Error&) {
                ++failed;
            }
            if (value.find("env") != std::string::npos) env.append(nb::bytes(value.data(), value.size()));
        }
    }
    return nb::make_tuple(failed, other_files, env);
}

// Parses the file and scans it; None when the parse fails (the caller
// reports its messages).
nb::object resolve(const std::filesystem::path& path, const std::vector<std::string>& pre,
                   const std::vector<std::string>& post) {
    std::unique_ptr<lumox::Root> root;
    try {
        root = lumox::parse_file(path, pre, post);
    } catch (const lumox::Error&) {
        return nb::none();
    }
    return scan(*root, path);
}

}  // namespace

NB_MODULE(_lumox_check, m) {
    m.doc() = "One native pass over a document for `lumox check`.";
    m.def("resolve", &resolve, "path"_a, "pre"_a, "post"_a,
          nb::sig("def resolve(path: str | os.PathLike[str], pre: collections.abc.Sequence[str], "
                  "post: collections.abc.Sequence[str]) -> tuple[int, bool, list[bytes]] | None"),
          "Parses the file and reads every field that holds a brace expression. None when the parse fails; "
          "else (fields whose read failed, whether nodes of other files are in the tree, values that "
          "mention 'env', as bytes).");
    m.def("resolve_tree", &scan, "root"_a, "path"_a,
          nb::sig("def resolve_tree(root: _lumox.Node, path: str | os.PathLike[str]) -> tuple[int, bool, list[bytes]]"),
          "As resolve(), for the tree of the file at `path` parsed already (by _lumox).");
}
