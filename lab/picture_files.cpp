// What the lab's options ask of a build with cairo; apart from the pictures
// themselves, so that reading the options needs none of their code.
#include "picture_files.hpp"

namespace quorvel::lab {

bool picture_files_built() { return true; }

void require_picture_files(const std::string&) {}

}  // namespace quorvel::lab
