/*
 * Both functions walk the compile-time name list in its registered order; the lookup returns the
 * list's own view, not the caller's.
 */
#include "mac_names.hpp"

namespace quorvel {

std::string_view registered_mac_name(std::string_view name) {
  for (const std::string_view registered : mac_name_list) {
    if (registered == name) return registered;
  }
  return {};
}

std::string mac_names() {
  std::string names;
  for (const std::string_view name : mac_name_list) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

}  // namespace quorvel
