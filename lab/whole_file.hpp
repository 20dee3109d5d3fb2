#pragma once

#include <filesystem>
#include <limits>
#include <string>

namespace quorvel::lab {

/// Writes `text` as the file `path`, complete or not at all: an
/// `output_file`, written as `path`.partial and renamed over `path` once
/// written and closed, so that a reader never finds half a file under the
/// final name. A failure to write is a `failure` naming the file.
void write_whole_file(const std::filesystem::path& path, const std::string& text);

/// The bytes of a file; a file that cannot be read, or that holds more than
/// `limit` bytes (an endless device), is a `failure` naming it.
std::string read_whole_file(const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace quorvel::lab
