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

// Gives back the input behind the parse each time the tree builder reports
// progress. An item begins at or after the read position of the report
// before it, and nothing read later reaches back past the start of that
// position's line (a position is found from the start of its line): the
// bytes before the line of the previous report are done with. Most reports
// only note the line: the buffer is asked once a step's worth can go.
struct ReleaseBehind {
    InputBuffer& buffer;
    const Scanner& scanner;
    std::size_t step;
    std::size_t done = 0;  // where the line of the previous report starts
    std::size_t next = 0;  // from where a step can be given back

    static void report(void* self) {
        auto& r = *static_cast<ReleaseBehind*>(self);
        const char* text = r.buffer.view().data();
        if (r.done >= r.next) {
            r.buffer.release_before(text + r.done, r.step);
            r.next = r.buffer.released() + r.step;
        }
        r.done = static_cast<std::size_t>(r.scanner.line_start() - text);
    }
};

}  // namespace

ParseDriver::ParseDriver(const std::filesystem::path& file, const std::string& input)
    : ParseDriver(file, std::string(input)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string&& input)
    : input_(std::move(input)), text_(input_), messages_(shared_file(file)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string_view input, Borrow)
    : text_(input), messages_(shared_file(file)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, InputBuffer&& input)
    : buffer_(std::move(input)), text_(buffer_.view()), messages_(shared_file(file)) {}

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
    ReleaseBehind release{buffer_, scanner, release_step_, 0, release_step_};
    if (buffer_.size() > 0) builder.set_progress_hook(&ReleaseBehind::report, &release);
    const int result = Parser(scanner, builder, messages_).parse();
    messages_.finish();
    built_includes_ = builder.built_includes();
    if (result != 0 || messages_.any()) return false;
    root_ = builder.take_root();
    return true;
}

}  // namespace lumox_detail
