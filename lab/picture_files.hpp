#pragma once

#include <memory>
#include <string>

#include "options.hpp"
#include "sim/observe.hpp"

namespace quorvel::lab {

/// Refuses `option`, which asks for picture files, with a `failure` saying
/// why, when this quorvel-lab was built without them (without cairo,
/// -DQUORVEL_PICTURES=OFF).
void require_picture_files(const std::string& option);

/// The instrument that writes the pictures and the film the options ask for.
std::unique_ptr<observer> make_pictures(const lab_options& options);

}  // namespace quorvel::lab
