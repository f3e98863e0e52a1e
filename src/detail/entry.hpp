// Internal steps of the entry points: one parse of one text, and include
// expansion.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "detail/input_buffer.hpp"
#include "lumox/node.hpp"

namespace lumox_detail {

/// Parses one text whose locations carry `file`. Throws lumox::Error with
/// every collected message when the parse fails.
/// When `has_includes` is given, it tells whether the tree holds any include
/// directive (without any, include expansion has nothing to do).
std::unique_ptr<lumox::Root> parse_source(const std::filesystem::path& file, std::string text,
                                          bool* has_includes = nullptr);
/// The same over a text in a buffer of its own, given back to the system as
/// the parse moves past it.
std::unique_ptr<lumox::Root> parse_source(const std::filesystem::path& file, InputBuffer&& text,
                                          bool* has_includes = nullptr);
/// The same over a text the caller keeps alive: nothing is copied.
std::unique_ptr<lumox::Root> parse_borrowed(const std::filesystem::path& file, std::string_view text,
                                            bool* has_includes = nullptr);

/// lumox::parse_text over a text the caller keeps alive and unchanged for
/// the call: without lines before or after it, the text is not copied.
std::unique_ptr<lumox::Root> parse_text_in_place(std::string_view text, const std::vector<std::string>& pre,
                                                 const std::vector<std::string>& post);

/// The same over a text in a buffer the parse takes, which gives it back as
/// it moves past it.
std::unique_ptr<lumox::Root> parse_text_owned(InputBuffer&& text, const std::vector<std::string>& pre,
                                              const std::vector<std::string>& post);

/// Replaces every include directive below `node`, in place, by the top-level
/// items of the named file (relative paths are resolved against `base`).
/// `file` is the file `node` was read from, if any: including it again is a
/// cycle. Throws lumox::Error for a file that cannot be read, for a cycle and
/// for errors in an included file.
void expand_includes(lumox::Node& node, const std::filesystem::path& base, const std::filesystem::path& file = {});

}  // namespace lumox_detail
