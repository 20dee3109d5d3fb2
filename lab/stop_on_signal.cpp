#include "stop_on_signal.hpp"

#include <csignal>

#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void note_signal(int number) { received = number; }

void handle(int number) {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;  // the next one takes its default course
  sigaction(number, &action, nullptr);
}

}  // namespace

stop_on_signal::stop_on_signal() {
  handle(SIGINT);
  handle(SIGTERM);
}

void stop_on_signal::between_instants() {
  if (const int number = received) end_program(128 + number);
}

}  // namespace quorvel::lab
