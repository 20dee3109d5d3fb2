/*
 * Lets a run end in order on SIGINT or SIGTERM. Once set_up has run, the first signal is only
 * recorded and a deadline armed; between_instants then ends the program, or the deadline's handler
 * does if that takes too long.
 */
#include "stop_on_signal.hpp"

#include <unistd.h>

#include <csignal>
#include <ctime>

#include "output_file.hpp"
#include "sim/fatal.hpp"

namespace quorvel::lab {

namespace {

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t running = 0;
timer_t deadline;
bool have_deadline = false;

// `_exit` may be called in a signal handler; `exit` may not.
extern "C" void on_deadline(int) { _exit(128 + received); }

void arm_deadline() {
  if (!have_deadline) return;
  itimerspec at{};
  // The whole grace goes into the nanoseconds, so it must stay below one second.
  at.it_value.tv_nsec = std::chrono::nanoseconds(stop_on_signal::grace).count();
  timer_settime(deadline, 0, &at, nullptr);
}

extern "C" void on_stop(int number) {
  if (!running) {
    output_file::remove_partial_files();
    _exit(128 + number);
  }
  if (received != 0) _exit(128 + number);
  received = number;
  arm_deadline();
}

void install(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // The three signals are blocked during each handler, so none interrupts another.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGALRM);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

bool ignored(int number) {
  struct sigaction current {};
  sigaction(number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

stop_on_signal::stop_on_signal() {
  sigevent when{};
  when.sigev_notify = SIGEV_SIGNAL;
  when.sigev_signo = SIGALRM;
  have_deadline = timer_create(CLOCK_MONOTONIC, &when, &deadline) == 0;
  install(SIGALRM, on_deadline);
  for (const int number : {SIGINT, SIGTERM}) {
    // A signal ignored at the start stays ignored.
    if (!ignored(number)) install(number, on_stop);
  }
}

void stop_on_signal::set_up(const node_array&) { running = 1; }

void stop_on_signal::still_progressing() noexcept {
  if (received != 0) arm_deadline();
}

void stop_on_signal::between_instants() {
  if (const int number = received) end_program(128 + number);
}

}  // namespace quorvel::lab
