#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// Where MACs are registered, one line each: the name a run chooses it by
/// and the process of one node's MAC, declared in the MAC's own header; the
/// model's first. stack.cpp makes its table of MACs from this list, and the
/// names are read here without the MACs' code, so that choosing a MAC by name
/// needs none of it.
#define QUORVEL_REGISTERED_MACS(MAC)                                                                  \
  MAC("lpl", mac_node)             /* the model's duty cycle with preamble sampling */                \
  MAC("always-on", always_on_node) /* no duty cycle: listens whenever it neither sends nor receives */

#define QUORVEL_MAC_NAME(name, process) name,
/// The registered MACs' names, in the order of the list above.
inline constexpr std::string_view mac_name_list[] = {QUORVEL_REGISTERED_MACS(QUORVEL_MAC_NAME)};
#undef QUORVEL_MAC_NAME

/// The registered name equal to `name` (a view into `mac_name_list`), or an
/// empty view.
std::string_view registered_mac_name(std::string_view name);

/// The registered MACs' names, separated by ", " (for messages).
std::string mac_names();

}  // namespace quorvel
