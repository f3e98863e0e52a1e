// Fuzz target "lossless": arbitrary bytes as a lossless document.
//
// For every input that parses (a leading byte order mark set aside):
// - the document gives its text back byte for byte;
// - its formatted text parses to the same tree (same meaning: names, values,
//   kinds and order; comments without trailing spaces; blank lines at the
//   very start and end not counted);
// - formatting the formatted text changes nothing.
// An input that does not parse must be refused by the document as well.
// Include directives are kept as directives and never expanded here.
#include "document/meaning.hpp"
#include "fuzz_util.hpp"
#include "lumox/document.hpp"
#include "lumox/format.hpp"

namespace {

std::string_view body_of(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

std::unique_ptr<lumox::Root> tree_of(std::string_view text) {
    try {
        return lumox_detail::parse_borrowed({}, body_of(text));
    } catch (const lumox::Error&) {
        return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto tree = tree_of(text);
    std::unique_ptr<lumox::Document> doc;
    try {
        doc = std::make_unique<lumox::Document>(text);
    } catch (const lumox::Error& e) {
        if (tree) lumox_fuzz::fail("the document refuses a text that parses: " + std::string(e.what()));
        return 0;
    }
    if (!tree) lumox_fuzz::fail("the document accepts a text that does not parse");
    if (doc->text() != text) lumox_fuzz::fail("the text does not come back byte for byte");

    const std::string formatted = lumox::format(*doc);
    const auto again = tree_of(formatted);
    if (!again) lumox_fuzz::fail("the formatted text does not parse:\n" + formatted);
    if (lumox_document::meaning(*again) != lumox_document::meaning(*tree))
        lumox_fuzz::fail("formatting changes the meaning:\n" + lumox_document::meaning(*tree) + "---\n" +
                         lumox_document::meaning(*again) + "---\n" + formatted);
    if (lumox::format(lumox::Document(formatted)) != formatted)
        lumox_fuzz::fail("formatting the formatted text changes it:\n" + formatted);
    return 0;
}
