#pragma once

#include <string>
#include <vector>

#include "sim/definitions.hpp"

namespace quorvel::lab {

/// Reads a CSV file of node positions: the header `node_id,x,y`, then one
/// row per node with ids 0 to n - 1 in any order and finite coordinates.
/// Element i of the result is node i's position. Anything else (a wrong
/// header, a missing, duplicate or out-of-range id, a coordinate that is not
/// a finite number, fewer than two nodes) is a `failure` naming the file and
/// the line.
std::vector<position> read_positions_file(const std::string& path);

}  // namespace quorvel::lab
