/*
 * Chooses the picture format from what follows the last dot of the path, lower-cased first, so
 * "a.b.PNG" is PNG; no dot or another extension gives no format.
 */
#include "image_format.hpp"

#include <cctype>
#include <string>

namespace quorvel {

std::optional<image_format> image_format_of(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "png") return image_format::png;
  if (extension == "svg") return image_format::svg;
  return std::nullopt;
}

}  // namespace quorvel
