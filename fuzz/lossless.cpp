// Fuzz target "lossless": arbitrary bytes as a lossless document.
//
// For every input that parses (a leading byte order mark set aside):
// - the document gives its text back byte for byte;
// - its formatted text parses to the same tree (same meaning: names, values,
//   kinds and order; comments without trailing spaces; blank lines at the
//   very start and end not counted);
// - formatting the formatted text changes nothing.
// An input that does not parse must be refused by the document as well.
//
// Then, for an input without include directives (edits read the tree with
// includes expanded, and this target keeps away from the file system), the
// first field of the tree is set to a text taken from the input and, on a
// copy, removed: each edit either succeeds, changing the text only where the
// field stands and leaving a document that parses, or throws lumox::Error
// and changes nothing.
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

const lumox::Node* first_field(const lumox::Node& root) {
    std::vector<const lumox::Node*> work{&root};
    while (!work.empty()) {
        const lumox::Node* n = work.back();
        work.pop_back();
        if (n->type() == lumox::NodeType::Field) return n;
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back(n->child(i));
    }
    return nullptr;
}

void edit_first_field(const lumox::Document& doc, const lumox::Root& tree, const std::string& text) {
    const lumox::Node* field = first_field(tree);
    if (!field) return;
    const std::string path = field->fullpath();
    if (tree.find(path) != field) return;  // a path that leads elsewhere first
    const lumox::Item* item = nullptr;
    for (const auto& it : doc.items())
        if (it.kind == lumox::ItemKind::Field && it.line == field->line() &&
            it.column == field->column())
            item = &it;
    if (!item) lumox_fuzz::fail("no item for the field '" + path + "'");
    // The new value: a slice of the input, so that every quoting is tried.
    const std::string value = text.substr(text.size() / 3, text.size() % 23);

    lumox::Document set(text);
    try {
        set.set(path, value);
        const std::string& after = set.text();
        if (after.compare(0, item->value.begin, text, 0, item->value.begin) != 0 ||
            after.size() < text.size() - item->value.end ||
            after.compare(after.size() - (text.size() - item->value.end), std::string::npos, text,
                          item->value.end) != 0)
            lumox_fuzz::fail("setting '" + path + "' changes more than its value:\n" + after);
    } catch (const lumox::Error&) {
        if (set.text() != text) lumox_fuzz::fail("a refused set changes the text");
    }
    lumox::Document removed(text);
    try {
        removed.remove(path);
        lumox::Document again(removed.text());
    } catch (const lumox::Error&) {
        if (removed.text() != text) lumox_fuzz::fail("a refused remove changes the text");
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

    if (text.find("!include") == std::string::npos) edit_first_field(*doc, *tree, text);
    return 0;
}
