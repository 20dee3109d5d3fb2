// The simulator's window, keys and exits, as a user meets them.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/support/command.hpp"
#include "x_support.hpp"

namespace quorvel::testing {
namespace {

// The run goes on in a thread of its own, so the test can act on the window meanwhile and collect
// the result with get(). A future from std::async waits in its destructor, so a test that leaves
// early at a failed ASSERT still waits for run_command to return.
std::future<command_result> start(const std::vector<std::string>& arguments, const std::string& display) {
  command_options options;
  options.environment = {"DISPLAY=" + display};
  return std::async(std::launch::async,
                    [=] { return run_command(quorvel_executable(), arguments, options); });
}

void expect_quiet_success(const command_result& r) {
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "no statistics line";
  EXPECT_EQ(r.err, "");
}

// Long enough that a run which stopped by itself would have written its statistics.
const std::vector<std::string> long_run = {"-N", "1000000000"};

TEST(program, the_window_is_the_field_plus_50_titled_with_the_node_count_and_q_ends_the_run) {
  struct window_case {
    std::vector<std::string> options;
    int width, height;
    std::string title;
  };
  // The default field gives 950x650; with -t 500 both sides are 500 + 50 = 550.
  const window_case cases[] = {
      {{}, 950, 650, "Simulation Quorvel: 500 nodes"},
      {{"-t", "500", "-n", "42"}, 550, 550, "Simulation Quorvel: 42 nodes"},
  };
  const std::string display = shared_display().name();
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> arguments = long_run;
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    auto run = start(arguments, display);
    x_client user(display);
    const x_window w = user.find_window(c.title);
    ASSERT_NE(w, 0u) << "no window titled " << c.title;
    EXPECT_EQ(user.size_of(w).width, c.width);
    EXPECT_EQ(user.size_of(w).height, c.height);
    user.type(w, "q");
    expect_quiet_success(run.get());
  }
}

TEST(program, closing_the_window_from_the_window_manager_ends_the_run_as_q_does) {
  const std::string display = shared_display().name();
  auto run = start(long_run, display);
  x_client wm(display);
  const x_window w = wm.find_window("Simulation Quorvel: 500 nodes");
  ASSERT_NE(w, 0u);
  wm.ask_to_close(w);
  expect_quiet_success(run.get());
}

TEST(program, a_display_or_window_that_cannot_be_had_is_a_fatal_error_that_says_which) {
  struct failure_case {
    std::string display;  // empty: DISPLAY unset
    std::vector<std::string> options;
    std::string says;
  };
  const std::string display = shared_display().name();
  // -t -100 gives -100 + 50 = -50 and -t 40000 gives 40050, both outside 1 to 32767. For 1e300
  // only the end of the message is matched, so how that size is printed stays open.
  const failure_case cases[] = {
      {"", {}, "cannot open the X display: DISPLAY is not set (-nox runs without a window)"},
      {":59999", {}, "cannot open the X display :59999 (-nox runs without a window)"},
      {display, {"-t", "-100"}, "cannot open a window of -50x-50 pixels"},
      {display, {"-t", "40000", "-n", "2"}, "cannot open a window of 40050x40050 pixels"},
      {display, {"-t", "1e300", "-n", "2"}, "pixels: each side must be 1 to 32767 pixels"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.says);
    command_options options;
    if (c.display.empty()) {
      // shared_display() has set DISPLAY in this process's own environment, so the case asks for
      // its removal instead of merely not adding it.
      options.unset = {"DISPLAY"};
    } else {
      options.environment = {"DISPLAY=" + c.display};
    }
    std::vector<std::string> arguments = {"-N", "5"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const command_result r = run_command(quorvel_executable(), arguments, options);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // rfind from position 0 can match only at the start, so nothing may come before the error.
    EXPECT_EQ(r.err.rfind("Fatal error: exception Failure(\"", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(program, losing_the_display_during_the_run_is_a_fatal_error_naming_it) {
  // A server of this test's own: killing the shared one would take the display from the other
  // tests.
  virtual_display server;
  auto run = start(long_run, server.name());
  {
    // Seeing the window first shows that the run had its display before losing it. This client
    // must disconnect before the server is killed: Xlib's default I/O error handler exits the
    // process whose connection breaks, here the test program.
    x_client user(server.name());
    ASSERT_NE(user.find_window("Simulation Quorvel: 500 nodes"), 0u);
  }
  server.kill_server();
  const command_result r = run.get();
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Fatal error: exception Failure(\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("display " + server.name()), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvel::testing
