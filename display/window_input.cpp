/*
 * Carries key presses from the window into a signal.
 */
#include "window_input.hpp"

#include "kernel/await.hpp"
#include "window.hpp"

namespace quorvel {

kernel::process<> read_key(key_signal& keys) {
  for (;;) {
    // Fetched anew each instant, since reopening destroys the previous window.
    window& w = main_window();
    if (w.key_pressed()) kernel::emit_expr(keys, w.read_key());
    co_await kernel::pause();
  }
}

}  // namespace quorvel
