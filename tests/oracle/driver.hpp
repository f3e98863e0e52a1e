// The oracle: one parse by the LALR parser generated from parser.yy, with the
// library's scanner and a tree building of its own that resolves merges,
// overrides and duplicates over each complete list, as a batch.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "detail/location.hpp"
#include "detail/messages.hpp"
#include "detail/scanner.hpp"
#include "lumox/error.hpp"
#include "lumox/node.hpp"
#include "oracle/parser.hpp"

namespace lumox_oracle {

/// The outcome of one parse.
struct Result {
    bool ok = false;  // accepted, and nothing reported
    std::vector<lumox::ErrorMessage> errors;
    std::unique_ptr<lumox::Root> root;  // when ok
};

/// Parses `text`, whose locations carry `file`, with the oracle.
Result parse(const std::filesystem::path& file, std::string_view text);

class Driver {
public:
    Driver(const std::filesystem::path& file, std::string_view text);
    Result run();

    // ---- called by the grammar ----
    int lex(Parser::value_type* value, lumox_detail::location* loc);
    void report_error(const lumox_detail::location& loc, const std::string& message);
    /// The spacing (spaces, tabs, CRs, line ends) between two places.
    std::string spacing(lumox_detail::position from, lumox_detail::position to) const;
    std::unique_ptr<lumox::Node> build_section(const std::string& name, NodeList items,
                                               const lumox_detail::location& loc);
    std::unique_ptr<lumox::Node> build_field(const std::string& name, bool is_override, std::string value,
                                             const lumox_detail::location& loc);
    std::unique_ptr<lumox::Node> build_include(const std::string& path, const lumox_detail::location& loc);
    std::unique_ptr<lumox::Node> build_comment(const std::string& text, const lumox_detail::location& loc);
    void set_root(NodeList items);

private:
    std::size_t offset(lumox_detail::position p) const;
    void locate(lumox::Node& node, const lumox_detail::location& loc) const;
    std::unique_ptr<lumox::Node> wrap(const std::string& name, std::unique_ptr<lumox::Node> node,
                                      const lumox_detail::location& loc) const;
    /// Merges same-named sections, applies `:=` overrides and reports repeated
    /// fields among `items`, then in the sections that received children.
    void apply_overrides(NodeList& items);
    void resolve(NodeList& items, std::vector<lumox::Node*>& grown);

    std::string_view text_;
    std::shared_ptr<const std::filesystem::path> file_;
    lumox_detail::Messages messages_;
    lumox_detail::Scanner scanner_;
    std::vector<std::size_t> line_starts_;
    bool verbatim_ = false;  // the last token was a triple-quoted string
    std::unordered_set<const lumox::Node*> overrides_, reported_;
    std::unique_ptr<lumox::Root> root_;
};

}  // namespace lumox_oracle
