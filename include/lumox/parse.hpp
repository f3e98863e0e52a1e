// Entry points: a file or a string (with extra lines before and after it)
// into a document tree, with `!include` directives expanded in place.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox {

/// Parses the file at `path`, with the lines of `pre` before it and those of
/// `post` after it. Locations carry `path` as given; relative includes are
/// resolved against its directory. Throws lumox::Error with every message of
/// a failed parse.
std::unique_ptr<Root> parse_file(const std::filesystem::path& path, const std::vector<std::string>& pre = {},
                                 const std::vector<std::string>& post = {});

/// Parses `text` as a document, with the lines of `pre` before it and those
/// of `post` after it. Locations carry no file name; relative includes are
/// resolved against the current working directory.
std::unique_ptr<Root> parse_text(const std::string& text, const std::vector<std::string>& pre = {},
                                 const std::vector<std::string>& post = {});

}  // namespace lumox
