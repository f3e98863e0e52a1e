// Fuzz target "values": every field of every document that parses is read
// through every typed read (param<T> for each scalar type of the registry,
// lists and tables, and param_or, which must agree with param), and every
// brace expression in its text is parsed and expanded. Only lumox::Error may
// escape a read.
#include <chrono>

#include "fuzz_util.hpp"
#include "lumox/brace.hpp"
#include "lumox/values.hpp"

namespace {

template <typename T>
void read(const lumox::Node& node, const std::string& path) {
    try {
        (void)node.template param<T>(path);
    } catch (const lumox::Error& e) {
        if (e.messages().empty()) lumox_fuzz::fail("lumox::Error without messages");
    }
}

// What a read of a long gives: its value, or the text of its error.
template <typename F>
std::string outcome(F&& f) {
    try {
        return std::to_string(f());
    } catch (const lumox::Error& e) {
        return "error: " + lumox::join_messages(e.messages());
    }
}

// param_or reads what param reads wherever something is there, failures
// included, and gives the fallback only where nothing is. A full path need not
// lead back to its node: a section named '//' makes full paths that no lookup
// follows, and there param must fail where param_or falls back.
void check_param_or(const lumox::Node& top, const std::string& path) {
    const std::string read = outcome([&] { return top.param<long>(path); });
    const std::string fallback = outcome([&] { return top.param_or(path, -7L); });
    if (top.find(path) ? read != fallback : (fallback != "-7" || !read.starts_with("error: ")))
        lumox_fuzz::fail("param_or and param disagree on '" + path + "'");
    // No parsed name holds a space at its start, so nothing is there.
    if (outcome([&] { return top.param_or(path + "/ absent", -7L); }) != "-7")
        lumox_fuzz::fail("param_or did not give the fallback below '" + path + "'");
}

template <typename F>
void expect_error_only(F&& f) {
    try {
        f();
    } catch (const lumox::Error&) {
    }
}

void read_everything(const lumox::Field& field) {
    read<bool>(field, "");
    read<long>(field, "");
    read<double>(field, "");
    read<std::string>(field, "");
    read<int>(field, "");
    read<unsigned int>(field, "");
    read<std::size_t>(field, "");
    read<float>(field, "");
    read<std::vector<bool>>(field, "");
    read<std::vector<long>>(field, "");
    read<std::vector<double>>(field, "");
    read<std::vector<std::string>>(field, "");
    read<std::vector<int>>(field, "");
    read<std::vector<std::vector<long>>>(field, "");
    read<std::vector<std::vector<double>>>(field, "");
    read<std::vector<std::vector<std::string>>>(field, "");
    // Through the path from the top, which may also find another node first.
    read<std::string>(*field.root(), field.fullpath());
    check_param_or(*field.root(), field.fullpath());

    // Every expression in the stored text on its own, with and without a
    // context, and the whole text expanded.
    const std::string text(field.raw_val());
    for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 1)) {
        expect_error_only([&] {
            lumox::BraceNode node = lumox::parse_brace_expr(text.substr(at));
            expect_error_only([&] { (void)lumox::eval_brace_expr(node, &field); });
            expect_error_only([&] { (void)lumox::eval_brace_expr(node, nullptr); });
        });
    }
    expect_error_only([&] { (void)lumox::expand_brace_expr(text, &field); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumox_fuzz::enter_scratch_dir();
    ::setenv("LUMOX_FUZZ_VAR", "1 2; ${x}", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const lumox_fuzz::Input in = lumox_fuzz::split(data, size);
    std::unique_ptr<lumox::Root> root;
    try {
        root = lumox_detail::parse_source({}, lumox_fuzz::combined(in));
        if (!lumox_fuzz::includes_stay_inside(*root)) return 0;
        root = lumox::parse_text(in.text, in.pre, in.post);
    } catch (const lumox::Error&) {
        return 0;
    }
    std::vector<const lumox::Field*> fields;
    std::vector<const lumox::Node*> work{root.get()};
    while (!work.empty()) {
        const lumox::Node* n = work.back();
        work.pop_back();
        if (auto* field = dynamic_cast<const lumox::Field*>(n)) fields.push_back(field);
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back(n->child(i));
    }
    // References can make a short document expand to the most a value may
    // hold (lumox::max_expanded_size), and then every read of a field on the
    // way costs that expansion again (also a read that fails later, at a
    // missing name, after its references were expanded). Such a document is
    // read once per field until a time budget is spent and then left: all
    // reads of all its fields would take minutes under the sanitizers. The
    // budget makes this one step depend on the machine's speed; everything
    // else stays deterministic.
    const auto start = std::chrono::steady_clock::now();
    for (const lumox::Field* field : fields) {
        try {
            if (lumox::Node::_raw_string(field).size() > (std::size_t{1} << 20)) return 0;
        } catch (const lumox::Error& e) {
            if (e.messages().empty()) lumox_fuzz::fail("lumox::Error without messages");
            if (e.messages()[0].message.rfind("brace expression: expanded text too long", 0) == 0) return 0;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200)) return 0;
    }
    for (const lumox::Field* field : fields) read_everything(*field);
    // Reads of nodes that hold no value.
    read<long>(*root, "");
    read<std::vector<std::string>>(*root, "");
    return 0;
}
