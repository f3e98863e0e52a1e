// One parse for a lossless document: the tree is built as parse_borrowed
// builds it, and every construct is handed to a recorder of the caller's as
// well, in the same pass over the text.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "detail/builder.hpp"
#include "lumox/node.hpp"

namespace lumox_detail {

/// Parses `text` (kept alive by the caller) into a tree whose locations
/// carry `file`. The recorder gets each call the tree builder gets, just
/// before it and with the same arguments; it reads an array's value text
/// and leaves it in place. Throws lumox::Error with every collected message
/// when the parse fails. `has_includes`, when given, tells whether the tree
/// holds any include directive.
std::unique_ptr<lumox::Root> parse_document(const std::filesystem::path& file, std::string_view text, Builder& recorder,
                                            bool* has_includes = nullptr);

}  // namespace lumox_detail
