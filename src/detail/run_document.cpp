// One parse feeding two builders: the tree builder and a recorder.
#include "detail/run_document.hpp"

#include <string>
#include <utility>

#include "detail/driver.hpp"
#include "detail/messages.hpp"
#include "detail/parser.hpp"
#include "detail/scanner.hpp"
#include "detail/tree_builder.hpp"

namespace lumox_detail {

namespace {

// Hands each construct to the recorder, then to the tree builder.
class Tee final : public Builder {
public:
    // Both builders are held by reference and not owned, so they must outlive the Tee.
    Tee(Builder& recorder, TreeBuilder& tree) : recorder_(recorder), tree_(tree) {}

    void open_section(std::string_view path, position at) override {
        recorder_.open_section(path, at);
        tree_.open_section(path, at);
    }
    void close_section() override {
        recorder_.close_section();
        tree_.close_section();
    }
    void field(std::string_view name, bool is_override, std::string_view value, bool verbatim, position at) override {
        recorder_.field(name, is_override, value, verbatim, at);
        tree_.field(name, is_override, value, verbatim, at);
    }
    // The two calls share one string, so their order matters: the recorder must see the text
    // before the tree builder is free to move it away.
    void field(std::string_view name, bool is_override, std::string&& value, position at) override {
        recorder_.field(name, is_override, std::move(value), at);  // read, not taken
        tree_.field(name, is_override, std::move(value), at);
    }
    void comment(std::string_view text, position at) override {
        recorder_.comment(text, at);
        tree_.comment(text, at);
    }
    void blank() override {
        recorder_.blank();
        tree_.blank();
    }
    void include(std::string_view path, position at) override {
        recorder_.include(path, at);
        tree_.include(path, at);
    }
    void finish() override {
        recorder_.finish();
        tree_.finish();
    }

private:
    Builder& recorder_;
    TreeBuilder& tree_;
};

}  // namespace

std::unique_ptr<lumox::Root> parse_document(const std::filesystem::path& file, std::string_view text, Builder& recorder,
                                            bool* has_includes) {
    Messages messages(file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file));
    // This is tested before a scanner exists, so oversized input throws with the recorder not
    // having received a single call.
    if (text.size() > ParseDriver::max_input_size) {
        messages.report_final(0, 0,
                              "input too large: " + std::to_string(text.size()) + " bytes (at most " +
                                  std::to_string(ParseDriver::max_input_size) + " bytes can be parsed)");
        throw lumox::Error(messages.list());
    }
    std::unique_ptr<lumox::Root> root;
    bool includes = false;
    {
        // Declared ahead of the scanner and the tree, so it is destroyed after them.
        PoolScope pool;  // the nodes of this parse lie together
        Scanner scanner(text, messages);
        TreeBuilder tree(messages);
        Tee tee(recorder, tree);
        const int result = Parser(scanner, tee, messages).parse();
        messages.finish();
        includes = tree.built_includes();
        // Both tests are needed: a bad byte is reported by the scanner without stopping the parse,
        // so the result can be 0 while messages exist. Such a tree is not taken and root stays
        // null.
        if (result == 0 && !messages.any()) root = tree.take_root();
    }
    if (!root) {
        // A null root with nothing in the list still has to throw, so a caller that gets a return
        // value gets a tree.
        if (messages.list().empty()) throw lumox::Error(std::string("parse failed (unknown error)"));
        throw lumox::Error(messages.list());
    }
    // Reached only on success; when the function throws, the caller's flag keeps its old value.
    if (has_includes) *has_includes = includes;
    return root;
}

}  // namespace lumox_detail
