// One parse: the scanner over the input, the parser over its tokens, the
// tree builder under the parser.
#include "detail/driver.hpp"

#include <utility>

#include "detail/parser.hpp"
#include "detail/scanner.hpp"
#include "detail/tree_builder.hpp"

namespace lumox_detail {

namespace {

std::shared_ptr<const std::filesystem::path> shared_file(const std::filesystem::path& file) {
    return file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file);
}

}  // namespace

ParseDriver::ParseDriver(const std::filesystem::path& file, const std::string& input)
    : ParseDriver(file, std::string(input)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string&& input)
    : input_(std::move(input)), text_(input_), messages_(shared_file(file)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string_view input, Borrow)
    : text_(input), messages_(shared_file(file)) {}

bool ParseDriver::parse() {
    if (text_.size() > input_limit_) {
        messages_.report_final(0, 0,
                               "input too large: " + std::to_string(text_.size()) + " bytes (at most " +
                                   std::to_string(input_limit_) + " bytes can be parsed)");
        return false;
    }
    lumox_detail::PoolScope pool;  // the nodes of this parse lie together
    Scanner scanner(text_, messages_);
    TreeBuilder builder(messages_);
    const int result = Parser(scanner, builder, messages_).parse();
    messages_.finish();
    built_includes_ = builder.built_includes();
    if (result != 0 || messages_.any()) return false;
    root_ = builder.take_root();
    return true;
}

}  // namespace lumox_detail
