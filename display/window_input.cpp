#include "window_input.hpp"

namespace quorvel {

kernel::process<> read_key(key_signal&) { co_return; }

}  // namespace quorvel
