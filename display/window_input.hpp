#pragma once

#include "kernel/process.hpp"
#include "kernel/signal.hpp"

namespace quorvel {

/// The keys typed in the window, one character per instant at most.
using key_signal = kernel::list_signal<char>;

/// `read_key`: polls the window once per instant and emits the oldest
/// waiting key press, if any.
kernel::process<> read_key(key_signal& keys);

}  // namespace quorvel
