#pragma once

#include <memory>
#include <string>

#include "options.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// Whether this quorvel-lab writes picture files: false when it was built
/// without cairo (-DQUORVEL_PICTURES=OFF).
bool picture_files_built();

/// Refuses `option`, which asks for picture files, with a `failure` saying
/// why, when this quorvel-lab was built without them. A word the option
/// would refuse anyway is refused first, for the same reason in every build.
void require_picture_files(const std::string& option);

/// The instrument that writes the pictures and the film the options ask for.
std::unique_ptr<observer> make_pictures(const lab_options& options);

}  // namespace quorvel::lab
