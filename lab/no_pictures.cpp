// The lab of a build without cairo (-DQUORVEL_PICTURES=OFF): no picture
// files, and the options that ask for them say so.
#include "picture_files.hpp"

#include "sim/fatal.hpp"

namespace quorvel::lab {

bool picture_files_built() { return false; }

void require_picture_files(const std::string& option) {
  throw failure(option + ": this build has no picture files (built without cairo, -DQUORVEL_PICTURES=OFF)");
}

std::unique_ptr<observer> make_pictures(const lab_options&) {
  require_picture_files("-snapshot, -frames and -film");
  return nullptr;
}

}  // namespace quorvel::lab
