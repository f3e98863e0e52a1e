// Fuzz target "lossless": arbitrary bytes as a lossless document.
//
// For every input that parses (a leading byte order mark set aside):
// - the document gives its text back byte for byte;
// - its formatted text parses to the same tree (same meaning: names, values,
//   kinds and order; comments without trailing spaces; blank lines at the
//   very start and end not counted);
// - formatting the formatted text changes nothing.
// An input that does not parse must be refused by the document as well.
// The tokens of its array values are those the scanner cuts, and each item
// stands where its line and column say, with spans that hold what its kind
// holds.
//
// Then, for an input without include directives (edits read the tree with
// includes expanded, and this target keeps away from the file system), the
// first field of the tree is set to a text taken from the input and, on a
// copy, removed: each edit either succeeds, changing the text only where the
// field stands and leaving a document that parses, or throws lumox::Error
// and changes nothing.
#include <algorithm>
#include <string_view>
#include <vector>

#include "detail/messages.hpp"
#include "detail/scanner.hpp"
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

// The scanner's tokens of every array value of `text` (a text that parses),
// as the document lists them.
std::vector<lumox::Token> scanned_array_tokens(std::string_view text) {
    const std::string_view body = body_of(text);
    const auto bom = static_cast<std::uint32_t>(text.size() - body.size());
    std::vector<std::uint32_t> starts{0};
    for (std::uint32_t i = 0; i < body.size(); ++i)
        if (body[i] == '\n') starts.push_back(i + 1);
    auto offset = [&](const lumox_detail::position& p) {
        return bom + starts[static_cast<std::size_t>(p.line - 1)] + static_cast<std::uint32_t>(p.column - 1);
    };
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(body, messages);
    std::vector<lumox::Token> out;
    bool in_array = false;
    for (;;) {
        using lumox_detail::Kind;
        const lumox_detail::Token t = scanner.next();
        if (t.kind == Kind::end) break;
        lumox::ValueToken kind;
        if (t.kind == Kind::quote) {
            kind = lumox::ValueToken::Quote;
            in_array = !in_array;
        } else if (!in_array) {
            continue;
        } else {
            kind = t.kind == Kind::semicolon ? lumox::ValueToken::Separator : lumox::ValueToken::Element;
        }
        out.push_back(lumox::Token{kind, lumox::Span{offset(t.loc.begin), offset(t.loc.end)}});
    }
    return out;
}

// What is wrong with the items of `doc`, or "".
std::string misplaced_item(const lumox::Document& doc) {
    const std::string_view text = doc.text();
    const auto bom = static_cast<std::uint32_t>(text.size() - body_of(text).size());
    std::vector<std::uint32_t> starts{bom};
    for (std::uint32_t i = bom; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    auto starts_with = [&](lumox::Span s, std::string_view what) {
        return doc.slice(s).substr(0, what.size()) == what;
    };
    for (std::size_t i = 0; i < doc.items().size(); ++i) {
        const lumox::Item& it = doc.items()[i];
        const std::string at = "item " + std::to_string(i) + " (line " + std::to_string(it.line) + ")";
        if (it.span.begin > it.span.end || it.span.end > text.size()) return at + ": span out of the text";
        const auto line =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), it.span.begin) - starts.begin());
        if (static_cast<std::size_t>(it.line) != line ||
            static_cast<std::uint32_t>(it.column) != it.span.begin - starts[line - 1] + 1)
            return at + ": line or column is not that of its first byte";
        bool holds = true;
        switch (it.kind) {
        case lumox::ItemKind::Section:
            holds = starts_with(it.span, "[") && doc.slice(it.op).back() == ']' && doc.slice(it.value) == "[]" &&
                    it.value.end == it.span.end && it.last > i && it.last <= doc.items().size();
            break;
        case lumox::ItemKind::Field:
            holds = it.name.begin == it.span.begin && it.name.size() > 0 && it.value.end == it.span.end &&
                    (starts_with(it.op, "=") || starts_with(it.op, ":"));
            break;
        case lumox::ItemKind::Comment:
            holds = starts_with(it.span, "#");
            break;
        case lumox::ItemKind::Include:
            holds = starts_with(it.span, "!include") && it.name.end == it.span.end && it.name.size() > 0;
            break;
        case lumox::ItemKind::Blank:
            holds = starts_with(it.span, "\n") && doc.slice(it.span).back() == '\n' && it.span.size() > 1;
            break;
        }
        if (!holds) return at + ": its spans do not hold what its kind holds";
    }
    return "";
}

bool same_tokens(const std::vector<lumox::Token>& a, const std::vector<lumox::Token>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const lumox::Token& x, const lumox::Token& y) {
        return x.kind == y.kind && x.span.begin == y.span.begin && x.span.end == y.span.end;
    });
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
    if (!same_tokens(doc->tokens(), scanned_array_tokens(text)))
        lumox_fuzz::fail("the array tokens differ from the scanner's");
    if (const std::string wrong = misplaced_item(*doc); !wrong.empty()) lumox_fuzz::fail(wrong);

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
