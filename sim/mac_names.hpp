#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// The registered MACs' names, the model's first. stack.cpp registers each
/// MAC's processes under these names, in this order; the names are apart
/// from them so that choosing a MAC by name needs none of the MACs' code.
inline constexpr std::string_view mac_name_list[] = {"lpl", "always-on"};

/// The registered name equal to `name` (a view into `mac_name_list`), or an
/// empty view.
std::string_view registered_mac_name(std::string_view name);

/// The registered MACs' names, separated by ", " (for messages).
std::string mac_names();

}  // namespace quorvel
