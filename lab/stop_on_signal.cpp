#include "stop_on_signal.hpp"

#include <csignal>

#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

volatile std::sig_atomic_t received = 0;

void handle_both(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

/// Notes the signal; the next one, of either kind, takes its default course.
extern "C" void note_signal(int number) {
  received = number;
  handle_both(SIG_DFL);
}

}  // namespace

stop_on_signal::stop_on_signal() { handle_both(note_signal); }

void stop_on_signal::between_instants() {
  if (const int number = received) end_program(128 + number);
}

}  // namespace quorvel::lab
