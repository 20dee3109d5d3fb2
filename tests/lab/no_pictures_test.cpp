// A quorvel-lab built without cairo: the options that ask for picture files
// are refused before the run, saying why, and the rest of the lab runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "lab_support.hpp"

namespace quorvel::lab::testing {
namespace {

TEST(LabWithoutPictures, PictureOptionsAreRefusedBeforeTheRunNamingTheReason) {
  // One directory serves all the runs: it has to stay empty through every refusal, and only the
  // last run may put a file in it.
  scratch_directory dir;
  const std::string trace = (dir / "t.csv").string();
  struct refused {
    std::vector<std::string> options;
    std::string option;
  };
  // The option is kept apart from its words because the message names just that one: -frames, not
  // the -frame-every given with it.
  const refused cases[] = {
      {{"-snapshot", (dir / "last.png").string()}, "-snapshot"},
      {{"-frames", (dir / "f").string(), "-frame-every", "5"}, "-frames"},
      {{"-film", (dir / "run.mp4").string()}, "-film"},
      {{"-overlay"}, "-overlay"},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.option);
    // A trace is asked for as well, so a refusal that came after the outputs were opened would
    // leave a file behind.
    std::vector<std::string> words = {"-nox", "-n", "40", "-t", "200", "-N", "10", "-trace", trace};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const auto result = run_lab(words);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "Fatal error: exception Failure(\"" + c.option +
                              ": this build has no picture files (built without cairo, -DQUORVEL_PICTURES=OFF)\")\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is written";
  }
  // In a sweep the message carries the name of the run, here the first of seeds 1 to 2, so it is
  // searched for rather than compared whole.
  const auto sweep = run_lab({"-sweep", "nb_nodes=40", "-seeds", "1:2", "-t", "200", "-N", "10", "-out",
                               (dir / "out").string(), "-snapshot", "last.png"});
  EXPECT_EQ(sweep.exit_status, 2);
  EXPECT_NE(sweep.err.find("run nb_nodes=40,seed=1: -snapshot: this build has no picture files"), std::string::npos)
      << sweep.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no run is started";
  // The same words without a picture option succeed, which ties the refusals above to that option
  // alone.
  const auto plain = run_lab({"-nox", "-n", "40", "-t", "200", "-N", "10", "-trace", trace});
  EXPECT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_TRUE(std::filesystem::exists(trace));
}

}  // namespace
}  // namespace quorvel::lab::testing
