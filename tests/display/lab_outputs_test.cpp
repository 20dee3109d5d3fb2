// quorvel-lab's files when the run ends through its display: the quit key
// ends it with complete files; a display that goes away is a fatal error
// that still completes them, marked incomplete.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.hpp"
#include "x_support.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary directory for one test and removes it with its contents at the end,
// including when an assertion leaves the test early.
struct files {
  fs::path dir;
  files() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-display-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
  }
  ~files() {
    // The overload with an error code is used so that a failed removal does not throw from the
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // A file that cannot be opened gives an empty text, so a search in it finds nothing and the test
  // fails there.
  std::string text(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool whole_gzip(const std::string& name) const {
    return run_command("/bin/gzip", {"-t", (dir / name).string()}).exit_status == 0;
  }
};

std::future<command_result> start_lab(const files& f, const std::string& display) {
  command_options options;
  options.environment = {"DISPLAY=" + display};
  const std::vector<std::string> arguments = {"-n", "42", "-t", "500", "-metrics", (f.dir / "m.json").string(),
                                              "-trace", (f.dir / "t.csv.gz").string()};
  // The command runs in another thread, leaving the test free to act on its window. The lambda
  // holds copies, because the local variables are gone once this function returns.
  return std::async(std::launch::async, [=] { return run_command(lab_executable(), arguments, options); });
}

// The 42 must match the -n argument in `start_lab`, or the window is not found.
const std::string title = "Simulation Quorvel: 42 nodes";

TEST(lab_outputs, the_quit_key_ends_the_run_with_complete_files_that_say_so) {
  files f;
  const std::string display = shared_display().name();
  auto run = start_lab(f, display);
  x_client user(display);
  const x_window w = user.find_window(title);
  ASSERT_NE(w, 0u);
  user.type(w, "q");
  const command_result r = run.get();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(f.text("m.json").find("\"ended\": \"quit\""), std::string::npos);
  EXPECT_TRUE(f.whole_gzip("t.csv.gz"));
}

TEST(lab_outputs, losing_the_display_leaves_complete_files_marked_partial_with_the_reason) {
  files f;
  // A server of the test's own, since killing the shared one would take it from the other tests.
  virtual_display server;
  auto run = start_lab(f, server.name());
  {
    x_client user(server.name());
    ASSERT_NE(user.find_window(title), 0u);
  }
  // Killed only once the window has been found, so the run loses a display it was already using;
  // the block above has ended the test's own client by then.
  server.kill_server();
  const command_result r = run.get();
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_FALSE(fs::exists(f.dir / "m.json"));
  const std::string metrics = f.text("m.json.partial");
  EXPECT_NE(metrics.find("\"ended\": \"error\""), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("display " + server.name()), std::string::npos) << metrics;
  // The closing brace shows that the metrics were written to their end despite the error.
  EXPECT_TRUE(metrics.ends_with("}\n"));
  EXPECT_TRUE(f.whole_gzip("t.csv.gz.partial"));
}

}  // namespace
}  // namespace quorvel::testing
