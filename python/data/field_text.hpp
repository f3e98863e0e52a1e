// A field's text as param_str reads it, and its rows of items, as views into
// the tree wherever nothing needs expanding. Free of Python, so that a fuzz
// target can hold them against Node::_raw_string and Node::_row_list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lumox/node.hpp"

namespace lumox_data {

/// The text param_str reads: the stored text of a verbatim field; else the
/// stored text without one pair of outer quotes, expanded by
/// Node::_raw_string when it holds a brace expression (whose errors
/// propagate unchanged).
class FieldText {
public:
    explicit FieldText(const lumox::Field& field) {
        if (field.verbatim()) {
            view_ = field.raw_val();
            return;
        }
        view_ = field.raw_val();
        if (view_.size() >= 2 && view_.front() == view_.back() && (view_.front() == '"' || view_.front() == '\''))
            view_ = view_.substr(1, view_.size() - 2);
        if (view_.find("${") == std::string_view::npos) return;
        expanded_ = lumox::Node::_raw_string(&field);
        view_ = expanded_;
    }
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;

    std::string_view view() const { return view_; }

private:
    std::string expanded_;
    std::string_view view_;
};

inline bool is_spacing(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The rows of `text` (cut at ';'), each the runs of non-spacing characters
/// in it; rows without items are left out.
inline std::vector<std::vector<std::string_view>> rows_of(std::string_view text) {
    std::vector<std::vector<std::string_view>> rows;
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t cut = text.find(';', start);
        if (cut == std::string_view::npos) cut = text.size();
        for (std::size_t i = start; i < cut;) {
            while (i < cut && is_spacing(text[i])) ++i;
            const std::size_t begin = i;
            while (i < cut && !is_spacing(text[i])) ++i;
            if (i > begin) items.push_back(text.substr(begin, i - begin));
        }
        if (!items.empty()) rows.push_back(std::move(items));
        items.clear();
        start = cut + 1;
    }
    return rows;
}

}  // namespace lumox_data
