#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

/// What a picture file holds: pixels (PNG) or shapes (SVG).
enum class image_format { png, svg };

/// The format named by a file's extension (.png or .svg, in any case), if any.
std::optional<image_format> image_format_of(std::string_view path);

}  // namespace quorvel
