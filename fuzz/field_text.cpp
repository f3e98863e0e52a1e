// Fuzz target "field_text": the Python data module reads each field's text
// and its rows of items through views into the tree (python/data/
// field_text.hpp); for every field of every document that parses, they must
// agree with Node::_raw_string and Node::_row_list: the same text, the same
// rows, or the same error.
#include <algorithm>
#include <chrono>

#include "field_text.hpp"
#include "fuzz_util.hpp"
#include "lumox/values.hpp"

namespace {

std::string messages_of(const lumox::Error& e) { return lumox::join_messages(e.messages()); }

void compare(const lumox::Field& field) {
    std::string expected, expected_error;
    try {
        expected = lumox::Node::_raw_string(&field);
    } catch (const lumox::Error& e) {
        expected_error = messages_of(e);
    }
    try {
        const lumox_data::FieldText text(field);
        if (!expected_error.empty()) lumox_fuzz::fail("FieldText read a field that _raw_string refuses: " + expected_error);
        if (text.view() != expected) lumox_fuzz::fail("FieldText and _raw_string differ for '" + field.fullpath() + "'");
        if (field.verbatim()) return;  // only read whole
        std::vector<std::vector<std::string>> rows = lumox::Node::_row_list(&field);
        const auto views = lumox_data::rows_of(text.view());
        bool same = rows.size() == views.size();
        for (std::size_t r = 0; same && r < rows.size(); ++r)
            same = std::equal(rows[r].begin(), rows[r].end(), views[r].begin(), views[r].end());
        if (!same) lumox_fuzz::fail("rows_of and _row_list differ for '" + field.fullpath() + "'");
    } catch (const lumox::Error& e) {
        if (messages_of(e) != expected_error)
            lumox_fuzz::fail("FieldText failed otherwise than _raw_string: " + messages_of(e) + " / " + expected_error);
    }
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
    while (!work.empty() && fields.size() < 200) {
        const lumox::Node* n = work.back();
        work.pop_back();
        if (auto* field = dynamic_cast<const lumox::Field*>(n)) fields.push_back(field);
        for (std::size_t i = n->child_count(); i-- > 0;) work.push_back(n->child(i));
    }
    // A document whose references expand to huge values is left after one
    // read of each field within a time budget, as the values target does:
    // reading each field three times would take minutes under the sanitizers.
    const auto start = std::chrono::steady_clock::now();
    for (const lumox::Field* field : fields) {
        try {
            if (lumox::Node::_raw_string(field).size() > (std::size_t{1} << 20)) return 0;
        } catch (const lumox::Error&) {
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200)) return 0;
    }
    for (const lumox::Field* field : fields) compare(*field);
    return 0;
}
