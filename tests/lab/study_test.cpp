// The lab as a study needs it: parameters set by name or from a file reach
// the model, runs replay from their metrics, energy is accounted node by
// node, runs end with their story, nodes are placed by hand, and random
// streams can be kept apart.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>

#include "lab_support.hpp"
#include "sim/radio_state.hpp"

namespace quorvel::lab::testing {
namespace {

// Two nodes in range, no cloud: every frame is heard, nothing dies.
const std::vector<std::string> pair = {"-nox", "-noc", "-n", "2", "-t", "1", "-range", "10", "-N", "1500"};
// The same two nodes with the cloud left on, for the settings that place or move it.
const std::vector<std::string> pair_with_cloud = {"-nox", "-n", "2", "-t", "1", "-range", "10", "-N", "1500"};
// Sixty nodes on a small field: traffic, collisions, deaths.
const std::vector<std::string> dense = {"-nox", "-n", "60", "-t", "200", "-N", "6000"};

// The left list is a copy, so the constants above stay as they are. A braced list cannot be an
// operand of +, which is why callers write out std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Returns the matching events in the order of the trace. The pointers lead into the caller's
// vector, so that vector must outlive them and must not be changed meanwhile; passing a temporary
// would leave them dangling once the statement ends.
std::vector<const trace_event*> events(const std::vector<trace_event>& trace, const std::string& name) {
  std::vector<const trace_event*> found;
  for (const trace_event& e : trace) {
    if (e.event == name) found.push_back(&e);
  }
  return found;
}

/// The instant of each frame's line, by frame id.
std::map<std::int64_t, std::int64_t> frame_instants(const std::vector<trace_event>& trace) {
  std::map<std::int64_t, std::int64_t> at;
  // If an id occurred twice, the later line would win.
  for (const trace_event* f : events(trace, "frame")) at[*f->frame] = f->instant;
  return at;
}

// Checks with EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used
// in a function that returns one. After a failed run the caller therefore goes on with whatever
// was recorded.
recorded_run checked_record(const std::vector<std::string>& arguments) {
  recorded_run run = record(arguments);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  return run;
}

// The temporary stream closes at the end of the statement, so the text is on disk before the lab
// is started. Opening truncates the file, which lets one name be used for many cases, and a
// std::string is written at its full length, NUL bytes included.
void write_file(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

/// The error of a lab run that must fail, checked to be a fatal error with exit status 2.
std::string fatal_error_of(const std::vector<std::string>& arguments) {
  // Runs the lab and returns just the message between the quotes, so callers compare the words
  // that differ. The fixed head and the empty standard output are checked here once for all
  // callers.
  const auto result = run_lab(arguments);
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string head = "Fatal error: exception Failure(\"";
  EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
  // The tail is the three characters of quote, bracket and newline. A shorter error is returned
  // whole, since the subtraction below would wrap around on unsigned sizes; the caller's
  // comparison then shows what was really printed.
  if (result.err.size() < head.size() + 3) return result.err;
  return result.err.substr(head.size(), result.err.size() - head.size() - 3);
}

/// Writes each text into `file` and expects `option file` to be refused with its message.
void expect_refused(const std::string& option, const std::string& file,
                    std::span<const std::pair<std::string, std::string>> cases) {
  // The messages contain the file's name, so all cases go through the same file, rewritten each
  // time.
  for (const auto& [text, message] : cases) {
    write_file(file, text);
    EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", option, file}), message) << text;
  }
}

// Each setting changes the trace where the model says it must.
TEST(Settings, ReachTheModel) {
  // One row of the table: the network's options, the name=value texts given with -set, and the
  // check made on the trace that results.
  struct effect {
    std::vector<std::string> network;
    std::vector<std::string> settings;
    std::function<void(const std::vector<trace_event>&)> check;
  };
  // Builds a check for one expected length: the time from a preamble's line to the line of the
  // frame with the same id. The length is captured by value, because the check is called after
  // this function has returned.
  const auto preamble_lasts = [](std::int64_t length) {
    return [length](const std::vector<trace_event>& t) {
      const auto frames = frame_instants(t);
      // Without a single preamble the loop would pass and prove nothing.
      ASSERT_FALSE(events(t, "preamble").empty());
      for (const trace_event* p : events(t, "preamble")) {
        // A preamble begun near the end of the run may have no frame line yet, so it is left out
        // and not counted as an error.
        if (frames.contains(*p->frame)) {
          EXPECT_EQ(frames.at(*p->frame) - p->instant, length);
        }
      }
    };
  };
  // With period=50 alone the preamble follows the period and lasts 54 instants; when
  // preamble_length is given as well, it wins with 70. The remaining rows each look at the event
  // that their setting should change.
  const effect effects[] = {
      {pair, {"preamble_length=60"}, preamble_lasts(60)},
      {pair, {"period=50"}, preamble_lasts(54)},
      {pair, {"period=50", "preamble_length=70"}, preamble_lasts(70)},
      {pair, {"packet_length=20"},
       [](const std::vector<trace_event>& t) {
         const auto frames = frame_instants(t);
         ASSERT_FALSE(events(t, "deliver").empty());
         // A frame is delivered 22 instants after its own line: the 20 of the packet and two more.
         for (const trace_event* d : events(t, "deliver")) EXPECT_EQ(d->instant - frames.at(*d->frame), 22);
       }},
      {pair, {"backoff_max=3"},
       [](const std::vector<trace_event>& t) {
         // The info of a backoff line starts with the number of instants drawn, which the setting
         // bounds from above.
         for (const trace_event* b : events(t, "backoff")) EXPECT_LE(std::stoll(b->info), 3);
       }},
      {pair, {"delay_veille_a_transmet=9"},
       [](const std::vector<trace_event>& t) {
         // Remembers when each node last entered the waiting state and measures the wait as it
         // leaves. The trace runs in order of time, so an entry precedes its exit; an exit without
         // one would make at throw. A wait still open at the end of the run is not measured.
         std::map<std::int64_t, std::int64_t> entered;
         for (const trace_event* s : events(t, "state")) {
           if (s->info == "Veille>Veille_a_Transmet") entered[*s->node] = s->instant;
           if (s->info == "Veille_a_Transmet>Transmet") {
             EXPECT_EQ(s->instant - entered.at(*s->node), 9);
           }
         }
         EXPECT_FALSE(entered.empty());
       }},
      {pair, {"initial_energy=0.05"},
       [](const std::vector<trace_event>& t) {
         // Node 0 drains 0.0462 x 0.01 per instant asleep, more awake: dead within 109 instants.
         const auto deaths = events(t, "death");
         // Node 1 is the sink and starts from its own sink_energy, so this setting can kill only
         // node 0. 0.05 / 0.000462 is about 108.2, so the 109th charge empties it at the latest.
         ASSERT_EQ(deaths.size(), 1u);
         EXPECT_EQ(deaths[0]->node, 0);
         EXPECT_LE(deaths[0]->instant, 109);
       }},
      {pair, {"interest_x_max=0.4"},
       [](const std::vector<trace_event>& t) {
         // The text "concerned=0" is 11 characters long; the info may go on after it.
         for (const trace_event* r : events(t, "route")) EXPECT_EQ(r->info.substr(0, 11), "concerned=0");
       }},
      {pair_with_cloud, {"cloud_start_x=30", "cloud_start_y=-7.5", "drift_factor=0"},
       [](const std::vector<trace_event>& t) {
         // Within the band of two radii around the field, the centre starts where it is set and stays.
         const auto clouds = events(t, "cloud");
         // One cloud line per instant of the run, so the loop below covers every instant.
         ASSERT_EQ(clouds.size(), 1500u);
         for (const trace_event* c : clouds) EXPECT_EQ(c->info, "30 -7.5") << c->instant;
       }},
      {pair_with_cloud, {"wind_scale=0"},
       [](const std::vector<trace_event>& t) {
         // No wind: once clamped into the band around the field, the centre stays.
         const auto clouds = events(t, "cloud");
         ASSERT_EQ(clouds.size(), 1500u);
         // Instant 0 shows the starting point as it was, before any clamping. From instant 1 both
         // coordinates are 41, which is the field's side of 1 plus a band 40 wide.
         EXPECT_EQ(clouds[0]->info, "400 400");
         for (const trace_event* c : clouds) {
           if (c->instant > 0) {
             EXPECT_EQ(c->info, "41 41") << c->instant;
           }
         }
       }},
  };
  for (const effect& e : effects) {
    SCOPED_TRACE(::testing::PrintToString(e.settings));
    std::vector<std::string> words = e.network;
    // Each setting gets its own -set, added after the network's options.
    for (const std::string& s : e.settings) words = words + std::vector<std::string>{"-set", s};
    const recorded_run run = checked_record(words);
    e.check(run.trace);
    // The trace's head shows each setting that is not a default.
    for (const std::string& s : e.settings) {
      // The name keeps its equals sign, so "period=" cannot match a longer name that begins with
      // period, and what follows it is the value.
      const std::string name = s.substr(0, s.find('=') + 1);
      bool shown = false;
      for (const trace_event* p : events(run.trace, "param")) {
        // The values are compared as numbers, since the trace may write one differently from the
        // command line.
        shown = shown || (p->info.substr(0, name.size()) == name &&
                          std::stod(p->info.substr(name.size())) == std::stod(s.substr(name.size())));
      }
      EXPECT_TRUE(shown) << s;
    }
  }
}

// A parameter that has an option of the model is the same run by either way.
TEST(Settings, AreTheModelsOptionsByName) {
  scratch_directory dir;
  // The option -t stands for two parameters, size_x and size_y, and -nox for graphics=false. The
  // traces must match byte for byte, including the param lines at their head, so it must leave no
  // mark there which way a value was given.
  const auto by_options = run_lab({"-nox", "-n", "60", "-t", "200", "-seed", "7", "-D", "12", "-N", "2000", "-trace",
                                   (dir / "options.csv").string()});
  const auto by_name =
      run_lab({"-set", "graphics=false", "-set", "nb_nodes=60", "-set", "size_x=200", "-set", "size_y=200", "-set",
               "seed=7", "-set", "density=12", "-set", "nb_instants=2000", "-trace", (dir / "names.csv").string()});
  ASSERT_EQ(by_options.exit_status, 0) << by_options.err;
  ASSERT_EQ(by_name.exit_status, 0) << by_name.err;
  EXPECT_EQ(contents(dir / "names.csv"), contents(dir / "options.csv"));
}

TEST(Settings, ComeFromATomlFileThatTheCommandLineOverrides) {
  scratch_directory dir;
  // The file sets preamble_length to 80 and the command line sets it to 30: the trace must show
  // 30, while the file's other values stay in force.
  write_file(dir / "run.toml", "# a study's settings\nperiod = 60\npreamble_length = 80\npower_idle = 0.2\n"
                               "size_x = 1\nsize_y = 1\nnb_nodes = 2\ncloud = false\n");
  const recorded_run run = checked_record({"-nox", "-range", "10", "-N", "1500", "-config",
                                           (dir / "run.toml").string(), "-set", "preamble_length=30"});
  for (const trace_event* p : events(run.trace, "preamble")) {
    // Unlike the check in the settings table, at throws here if a preamble has no frame, so in
    // this run every preamble must have been followed by its frame.
    EXPECT_EQ(frame_instants(run.trace).at(*p->frame) - p->instant, 30);
  }
  // The metrics show the values in force after file and command line are combined. power_recoit is
  // set by neither; it takes its 0.2 from power_idle.
  const json_value& p = run.metrics["parameters"];
  EXPECT_EQ(p["period"].integer(), 60);
  EXPECT_EQ(p["receive_timeout"].integer(), 35);
  EXPECT_EQ(p["power_recoit"].number(), 0.2);
  EXPECT_EQ(p["nb_nodes"].integer(), 2);
  EXPECT_FALSE(std::get<bool>(p["cloud"].value));

  const std::string file = (dir / "bad.toml").string();
  const std::pair<std::string, std::string> errors[] = {
      {"period = 50\nperiod_x = 3\n", file + " line 2: period_x: there is no parameter named period_x (-list-params lists them)"},
      {"period = 2.5\n", file + " line 1: period = 2.5: period must be an integer from 1 to 1000000000000 (instants)"},
      {"power_idle = -1\n", file + " line 1: power_idle = -1: power_idle must be a finite number of at least 0 (power)"},
      {"power_idle = nan\n", file + " line 1: power_idle = nan: power_idle must be a finite number of at least 0 (power)"},
      {"cloud = 1\n", file + " line 1: cloud = 1: cloud must be true or false"},
      {"\n[mac]\nperiod = 5\n", file + " line 2: mac: there is no parameter named mac (-list-params lists them)"},
      {"period = [1, 2]\n", file + " line 1: period: period must be an integer from 1 to 1000000000000"},
      {"period = \n", file + " line 1: Error while parsing key-value pair: expected value, saw '\\\\n'"},
      // A NUL byte, which would end the message early, is shown like any control character.
      {"\"a\\u0000b\" = 3\n", file + " line 1: a\\000b: there is no parameter named a\\000b (-list-params lists them)"},
  };
  expect_refused("-config", file, errors);
  // These three fail before any parsing: a file that is not there, a directory, and a device that
  // never ends. Reading stops at 1048576 bytes, without which /dev/zero would be read until memory
  // ran out.
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-config", (dir / "none.toml").string()}),
            "cannot open " + (dir / "none.toml").string() + ": No such file or directory");
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-config", dir.path().string()}),
            "cannot read " + dir.path().string() + ": Is a directory");
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-config", "/dev/zero"}), "cannot read /dev/zero: more than 1048576 bytes");
}

/// The values that -list-params lists, by parameter.
std::map<std::string, std::string> listed_values(const std::vector<std::string>& arguments) {
  // Reads the listing as one heading line and then a line per parameter, keeping the first two
  // words, name and value. The rest of each line is ignored.
  const auto listed = run_lab(arguments);
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  std::map<std::string, std::string> value;
  std::istringstream lines(listed.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 4), "name");
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, v;
    words >> name >> v;
    value[name] = v;
  }
  return value;
}

TEST(Settings, AreListedWithTheirValues) {
  auto value = listed_values({"-set", "period=50", "-list-params"});
  // The exact count makes this test notice a parameter that is added or removed, so it has to be
  // updated together with the model.
  EXPECT_EQ(value.size(), 63u);
  EXPECT_EQ(value["period"], "50");
  // Not set here: the value follows from period=50, the same 54 that the preambles in the trace
  // last.
  EXPECT_EQ(value["preamble_length"], "54");
  EXPECT_EQ(value["power_aux1_1"], "0.015400000000000002");
  EXPECT_EQ(value["range"], "58.647169120596715");
  // A parameter without a value is listed as a word, not left blank.
  EXPECT_EQ(value["cloud_density"], "none");

  // Those of a recorded run, with -replay.
  scratch_directory dir;
  const std::string json = (dir / "run.json").string();
  ASSERT_EQ(run_lab(pair + std::vector<std::string>{"-set", "period=60", "-metrics", json}).exit_status, 0);
  // With -replay the listing shows what the file recorded, not the defaults: a period of 60, two
  // nodes and 1500 instants.
  value = listed_values({"-replay", json, "-list-params"});
  EXPECT_EQ(value["period"], "60");
  EXPECT_EQ(value["nb_nodes"], "2");
  EXPECT_EQ(value["nb_instants"], "1500");
}

// The metrics record everything a run was made of: -replay makes it again.
TEST(Replay, RerunsTheRecordedRunExactly) {
  scratch_directory dir;
  write_file(dir / "chain.csv", "node_id,x,y\n1,0,5\n0,8,5\n2,16,5\n3,24,5\n");
  // Between them the runs use what a replay needs besides plain parameters: the interval of the
  // time series, separate streams, energy lines, both early endings, positions from a file, a
  // range that is not a number, and another MAC.
  const std::vector<std::vector<std::string>> runs = {
      dense + std::vector<std::string>{"-set", "period=80", "-set", "power_idle=0.12", "-every", "500"},
      {"-nox", "-n", "60", "-t", "200", "-streams", "-until-dead", "-energy-every", "250", "-set",
       "initial_energy=0.5"},
      {"-nox", "-positions", (dir / "chain.csv").string(), "-range", "10", "-until-alerts", "2", "-set",
       "cloud_start_x=24", "-set", "cloud_start_y=5", "-set", "drift_factor=0", "-N", "20000"},
      {"-nox", "-n", "20", "-D", "-1", "-N", "300"},  // a NaN range, recorded as null
      {"-nox", "-n", "40", "-t", "150", "-N", "800", "-mac", "always-on"},
  };
  for (const auto& words : runs) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const auto again = dir / "again.csv";
    // The first run leaves its metrics and its trace. The second is given nothing but the metrics,
    // so an input that they failed to record would show as a difference between the traces.
    const auto original = run_lab(words + std::vector<std::string>{"-metrics", (dir / "first.json").string(),
                                                                   "-trace", (dir / "first.csv").string()});
    ASSERT_EQ(original.exit_status, 0) << original.err;
    const auto replay = run_lab({"-replay", (dir / "first.json").string(), "-trace", again.string(), "-metrics",
                                 (dir / "again.json").string()});
    ASSERT_EQ(replay.exit_status, 0) << replay.err;
    // Standard error holds exactly this one notice. A version warning would appear here too, so
    // none may be given when the same build replays its own run.
    EXPECT_EQ(replay.err, quorvel::testing::lab_executable() + ": replaying the run recorded in " +
                              (dir / "first.json").string() + "\n");
    EXPECT_EQ(contents(again), contents(dir / "first.csv"));
    // The run record is left out because it differs by design: the replay's names the file that it
    // came from, as checked below.
    EXPECT_EQ(without_run_record(contents(dir / "again.json")), without_run_record(contents(dir / "first.json")));
    EXPECT_EQ(replay.out.substr(0, replay.out.find("???")), original.out.substr(0, original.out.find("???")));
    const json_value replayed = read_json(dir / "again.json");
    EXPECT_EQ(std::get<std::string>(replayed["run"]["replay_of"].value), (dir / "first.json").string());
  }
}

TEST(Replay, StopsWhereASignalStoppedTheRun) {
  scratch_directory dir;
  quorvel::testing::command_options options;
  // Where the signal falls depends on the machine's speed, so the test never assumes a number of
  // instants; it compares the replay with what the stopped run recorded.
  options.signal_after = std::chrono::milliseconds(300);
  options.signal_to_send = SIGINT;
  const auto stopped = run_lab({"-nox", "-n", "60", "-t", "200", "-metrics", (dir / "stopped.json").string(), "-trace",
                                (dir / "stopped.csv").string()},
                               options);
  ASSERT_EQ(stopped.exit_status, 130) << stopped.err;
  const auto replay = run_lab({"-replay", (dir / "stopped.json").string(), "-trace", (dir / "again.csv").string(),
                               "-metrics", (dir / "again.json").string()});
  // The replay gets no signal: it stops by itself at the recorded instant, so its exit status is 0
  // and not 130. It still prints no statistics, as the run did not reach its end.
  ASSERT_EQ(replay.exit_status, 0) << replay.err;
  EXPECT_EQ(replay.out, "");
  EXPECT_EQ(contents(dir / "again.csv"), contents(dir / "stopped.csv"));
  const json_value again = read_json(dir / "again.json");
  EXPECT_EQ(again["instants"].integer(), read_json(dir / "stopped.json")["instants"].integer());
  // The replay records the limit that it was given, which equals the number of instants it ran, so
  // its own metrics can be replayed in turn.
  EXPECT_EQ(again["run"]["stop_after"].integer(), again["instants"].integer());
}

TEST(Replay, WarnsOfAnotherVersionAndRefusesWhatWouldMakeAnotherRun) {
  scratch_directory dir;
  const std::string json = (dir / "run.json").string();
  ASSERT_EQ(run_lab(pair + std::vector<std::string>{"-metrics", json}).exit_status, 0);
  std::string text = contents(json);
  // The version is read out of the file, not written here, so the test holds for any build. Then
  // that text alone is replaced, and the rest stays a valid recording.
  const std::string key = "\"version\": \"";
  const std::size_t at = text.find(key) + key.size();
  const std::string version = text.substr(at, text.find('"', at) - at);
  text.replace(at, version.size(), "v0.0-old");
  write_file(dir / "old.json", text);
  const auto old = run_lab({"-replay", (dir / "old.json").string()});
  // Another version is a reason to warn, not to refuse: the run is made and ends normally.
  EXPECT_EQ(old.exit_status, 0);
  EXPECT_NE(old.err.find(": warning: " + (dir / "old.json").string() + " was recorded by version v0.0-old and this is "
                         "version " + version + "; the run may differ\n"),
            std::string::npos)
      << old.err;

  // An option that would change the run is refused whether it comes after -replay, as -n does
  // here, or before it, as -set does in the next case.
  EXPECT_EQ(fatal_error_of({"-replay", json, "-n", "5"}),
            "-replay reruns the run recorded in " + json +
                " as it was: -n cannot be given with it (only -trace, -metrics, -progress, -noprogress and -list-params can)");
  EXPECT_EQ(fatal_error_of({"-set", "period=9", "-replay", json}),
            "-replay reruns the run recorded in " + json +
                " as it was: -set cannot be given with it (only -trace, -metrics, -progress, -noprogress and -list-params can)");
  // Valid JSON with a parameters object is not enough; the first parameter that is missing is
  // named, and no default is filled in for it.
  write_file(dir / "other.json", "{\"parameters\": {\"period\": 5}}\n");
  EXPECT_EQ(fatal_error_of({"-replay", (dir / "other.json").string()}),
            (dir / "other.json").string() +
                " does not record a run of quorvel-lab: parameter power_veille is not recorded");
  // A file can be edited: each recorded value is checked as the option that set it checks it.
  struct edit {
    // One change to a good recording: the text to find, its replacement, and the start of the
    // error expected.
    std::string from, to, error;  // how the error goes on after the file's name
  };
  const std::string not_a_run = " does not record a run of quorvel-lab: ";
  // The edits cover a state out of range, a number that overflows a double, counts below their
  // minimum, a wrong type, a position with one coordinate, a missing member and a name with a NUL
  // byte. stop_after alone may be 0; the other counts start at 1.
  const edit edits[] = {
      {"\"aux_state_2\": 0", "\"aux_state_2\": 9",
       not_a_run + "parameter aux_state_2: aux_state_2 must be an integer from 0 to 8"},
      {"\"power_idle\": 0.0999", "\"power_idle\": 1e400", ": JSON: the number 1e400 is beyond what a double holds"},
      {"\"energy_every\": null", "\"energy_every\": 0", not_a_run + "run.energy_every must be at least 1, not 0"},
      {"\"until_alerts\": null", "\"until_alerts\": -3", not_a_run + "run.until_alerts must be at least 1, not -3"},
      {"\"stop_after\": null", "\"stop_after\": -1", not_a_run + "run.stop_after must be at least 0, not -1"},
      {"\"every\": 15,", "\"every\": 0,", not_a_run + "time_series.every must be at least 1, not 0"},
      {"\"streams\": false", "\"streams\": \"no\"", not_a_run + "JSON: expected true or false"},
      {"\"positions\": null", "\"positions\": [[0, 1], [2]]",
       not_a_run + "run.positions: node 1 must be at [x, y], two finite numbers"},
      {"\"run\": {", "\"ran\": {", not_a_run + "JSON: no member run"},
      {"\"mac\": \"lpl\"", "\"mac\": \"l\\u0000pl\"", not_a_run + "no MAC is named l\\000pl"},
  };
  for (const edit& e : edits) {
    // Each edit starts again from the good file, so that a case shows its own error and not one
    // left by an earlier case.
    text = contents(json);
    // If the lab came to write this member differently, there would be nothing to replace;
    // stopping here names the text that was not found.
    ASSERT_NE(text.find(e.from), std::string::npos) << e.from;
    text.replace(text.find(e.from), e.from.size(), e.to);
    write_file(dir / "edited.json", text);
    const std::string edited = (dir / "edited.json").string();
    const std::string error = fatal_error_of({"-replay", edited});
    // Only the beginning is compared, because some messages go on with details that the table
    // leaves out.
    EXPECT_EQ(error.substr(0, edited.size() + e.error.size()), edited + e.error) << e.to;
  }
  write_file(dir / "broken.json", "{\"parameters\": ");
  // The text is 15 characters long, so the offset named is its end, where a value should have
  // begun.
  EXPECT_EQ(fatal_error_of({"-replay", (dir / "broken.json").string()}),
            (dir / "broken.json").string() + ": JSON: unexpected end at offset 15");
  EXPECT_EQ(fatal_error_of({"-replay", dir.path().string()}), "cannot read " + dir.path().string() + ": Is a directory");
}

/// The four products that a charge subtracts, for a node in `state`.
struct charge_model {
  // Held by reference, so the metrics that contain these parameters must outlive the model.
  const json_value& p;
  double radio(const std::string& state) const {
    // Maps the state names used in the trace to the parameters that hold their power. A name that
    // is not in the map makes at throw, so a new state cannot pass unnoticed.
    static const std::map<std::string, std::string> power = {
        {"Veille", "power_veille"},
        {"Reveil", "power_reveil"},
        {"Idle", "power_idle"},
        {"Idle_a_Transmet", "power_idle_a_transmet"},
        {"Veille_a_Transmet", "power_veille_a_transmet"},
        {"Idle_a_Recoit", "power_idle_a_recoit"},
        {"Transmet", "power_transmet"},
        {"Transmet_a_Recoit", "power_transmet_a_recoit"},
        {"Recoit", "power_recoit"},
        {"Recoit_a_Transmet", "power_recoit_a_transmet"}};
    return p[power.at(state)].number();
  }
  double step() const { return p["time_step"].number(); }
  double aux(int component) const {
    const std::int64_t s = p["aux_state_" + std::to_string(component)].integer();
    // The even states of the second component, 0 among them, share one parameter. State 3 reads
    // power_aux2_3, while state 4 would read power_aux2_even.
    if (component == 2 && s % 2 == 0) return p["power_aux2_even"].number();
    return p["power_aux" + std::to_string(component) + "_" + std::to_string(s)].number();
  }
  double after(double energy, const std::string& state) const {
    // The four products are subtracted one at a time, the radio's first. Adding them up beforehand
    // would round differently, and the comparison with the trace is exact to the last bit.
    energy = energy - radio(state) * step();
    for (int c = 1; c <= 3; ++c) energy = energy - aux(c) * step();
    return energy;
  }
};

// Counts the lines of one event for one node. A line without a node matches none.
std::int64_t count_by_node(const std::vector<trace_event>& trace, const std::string& event, std::int64_t node) {
  return std::count_if(trace.begin(), trace.end(),
                       [&](const trace_event& e) { return e.event == event && e.node == node; });
}

// With an energy line per node and instant, the trace holds every charge
// and the state it was made in: replaying the four subtractions gives each
// line's value bit for bit, and the per-node accounts of the metrics agree.
TEST(Energy, EachNodesAccountAgreesWithItsEnergyLinesAndWithTheChargesReplayed) {
  // An initial energy of 1 makes nodes die within the 2500 instants, and aux_state_2=3 picks a
  // power of its own instead of the one shared by the even states.
  const std::vector<std::string> configuration{"-nox", "-n",  "60", "-t", "200", "-N", "2500", "-set", "initial_energy=1",
                                               "-set", "aux_state_2=3", "-set", "power_reveil=0.15"};
  const recorded_run run = checked_record(configuration + std::vector<std::string>{"-energy-every", "1"});
  const json_value& p = run.metrics["parameters"];
  const charge_model charges{p};
  const std::int64_t nodes = p["nb_nodes"].integer();
  std::map<std::int64_t, double> energy;
  std::map<std::int64_t, std::map<std::string, std::int64_t>> charged_in;
  std::map<std::int64_t, std::int64_t> last_line, lines_per_instant;
  // Node 1 is the sink and has an energy of its own; the others start from initial_energy.
  for (std::int64_t n = 0; n < nodes; ++n) energy[n] = n == 1 ? p["sink_energy"].number() : p["initial_energy"].number();
  for (const trace_event* e : events(run.trace, "energy")) {
    // The info is the energy left, a space and the state, so the state starts after the first
    // space, and stod below stops reading at it.
    const std::string state = e->info.substr(e->info.find(' ') + 1);
    // The account must be updated before the comparison, since the line shows the energy after the
    // charge. An error in one line would carry over into the later lines of that node.
    energy[*e->node] = charges.after(energy[*e->node], state);
    EXPECT_EQ(std::stod(e->info), energy[*e->node]) << "node " << *e->node << " instant " << e->instant;
    ++charged_in[*e->node][state];
    last_line[*e->node] = e->instant;
    ++lines_per_instant[e->instant];
  }
  std::map<std::int64_t, std::int64_t> died_at;
  for (const trace_event* d : events(run.trace, "death")) died_at[*d->node] = d->instant;
  // Enough deaths are needed for the checks on dying nodes below to mean something.
  ASSERT_GT(died_at.size(), 10u);
  for (const auto& [instant, lines] : lines_per_instant) {
    // The comparison is strict because a node is still charged in the instant in which it dies.
    // With 60 nodes and two deaths in earlier instants, 58 lines are due, even if a third node
    // dies in this one.
    const auto dead_before = std::count_if(died_at.begin(), died_at.end(), [&](auto d) { return d.second < instant; });
    EXPECT_EQ(lines, nodes - dead_before) << "one line per live node, instant " << instant;
  }

  const auto& accounts = run.metrics["nodes"].items();
  ASSERT_EQ(accounts.size(), static_cast<std::size_t>(nodes));
  std::map<std::string, std::int64_t> all_charges;
  for (std::int64_t n = 0; n < nodes; ++n) {
    SCOPED_TRACE("node " + std::to_string(n));
    // The accounts are listed in the order of node_id, which the next check confirms, so a
    // position in the list can serve as the id.
    const json_value& a = accounts[static_cast<std::size_t>(n)];
    EXPECT_EQ(a["node_id"].integer(), n);
    // Exact equality is meant here: the metrics must hold the very value that the replayed
    // subtractions reach.
    EXPECT_EQ(a["energy_left"].number(), energy[n]);
    if (died_at.contains(n)) {
      EXPECT_EQ(a["death"].integer(), died_at[n]);
      EXPECT_EQ(last_line[n], died_at[n]) << "charged in the instant it dies";
    } else {
      EXPECT_TRUE(a["death"].is_null());
    }
    std::int64_t total = 0;
    for (const auto& [state, k] : charged_in[n]) {
      // The expected value is the count times the product of power and step, multiplied in this
      // order. Adding the product up k times, or grouping the factors differently, could change
      // the last bits and break the exact comparison.
      EXPECT_EQ(a["radio_energy"][state].number(), static_cast<double>(k) * (charges.radio(state) * charges.step()))
          << state;
      total += k;
      all_charges[state] += k;
    }
    EXPECT_EQ(a["charges"].integer(), total);
    // Every charge covers all three auxiliary components whatever the radio does, so their energy
    // depends on the total of charges and not on the state.
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(a["aux_energy"].items()[static_cast<std::size_t>(c - 1)].number(),
                static_cast<double>(total) * (charges.aux(c) * charges.step()));
    }
    // These four counters must equal the number of lines that the trace has for the node, so a
    // counter that missed an event would show here.
    EXPECT_EQ(a["frames_sent"].integer(), count_by_node(run.trace, "frame", n));
    EXPECT_EQ(a["frames_received"].integer(), count_by_node(run.trace, "deliver", n));
    EXPECT_EQ(a["alerts_raised"].integer(), count_by_node(run.trace, "alert", n));
    EXPECT_EQ(a["alerts_forwarded"].integer(), count_by_node(run.trace, "forward", n));
  }
  for (const auto& [state, k] : all_charges) EXPECT_EQ(run.metrics["radio_time"][state].integer(), k) << state;

  // The metrics count the same charges in the same states alone, and when
  // the trace that also wants every charge is cut early in the run.
  const std::vector<std::string> other_instruments[] = {{}, {"-energy-every", "1", "-trace-limit", "200000"}};
  // The first variant asks for no energy lines; the second asks for them but cuts the trace. In
  // both, the network and its random draws are the same as before, so the accounts must be too.
  for (const std::vector<std::string>& others : other_instruments) {
    SCOPED_TRACE(::testing::PrintToString(others));
    const recorded_run other = checked_record(configuration + others);
    const auto& other_accounts = other.metrics["nodes"].items();
    ASSERT_EQ(other_accounts.size(), accounts.size());
    // Goes through the full table of states and not just those seen in the trace, so a state that
    // no node was ever in is compared as well.
    for (const radio_state_info& s : radio_states) {
      const std::string state{s.name};
      EXPECT_EQ(other.metrics["radio_time"][state].integer(), run.metrics["radio_time"][state].integer()) << state;
      for (std::size_t n = 0; n < accounts.size(); ++n) {
        EXPECT_EQ(other_accounts[n]["radio_energy"][state].number(), accounts[n]["radio_energy"][state].number())
            << "node " << n << ", " << state;
      }
    }
    for (std::size_t n = 0; n < accounts.size(); ++n) {
      EXPECT_EQ(other_accounts[n]["charges"].integer(), accounts[n]["charges"].integer()) << "node " << n;
    }
  }

  // Every k-th instant only.
  const recorded_run sparse = checked_record(pair + std::vector<std::string>{"-energy-every", "7"});
  const auto lines = events(sparse.trace, "energy");
  // The instants are 0, 7, up to 1498: 1500 / 7 is 214 in whole numbers, and instant 0 adds one,
  // which makes 215. Both nodes live to the end, so there are 430 lines.
  EXPECT_EQ(lines.size(), 2u * (1500 / 7 + 1));
  for (const trace_event* e : lines) EXPECT_EQ(e->instant % 7, 0);
}

TEST(StoryEnd, ARunEndsWithItsLastDeathOrItsKthAlert) {
  // A set of options and a function that finds, in the trace itself, the instant at which the run
  // should have stopped.
  struct ending {
    std::vector<std::string> words;
    std::function<std::int64_t(const std::vector<trace_event>&)> last_instant;  // of the story
  };
  // The trace is in order of time, so the last death line is the latest.
  const auto last_death = [](const std::vector<trace_event>& t) { return events(t, "death").back()->instant; };
  // The third alert consumed has index 2; at throws if fewer got through.
  const auto third_consumed = [](const std::vector<trace_event>& t) { return events(t, "consume").at(2)->instant; };
  // With several conditions the run ends at the first that is met: in the third row all nodes die
  // before three alerts arrive, and in the fourth the limit of 300 instants comes first, which
  // makes 299 the last.
  const ending endings[] = {
      {{"-nox", "-n", "60", "-t", "200", "-set", "initial_energy=0.3", "-until-dead"}, last_death},
      {{"-nox", "-n", "60", "-t", "200", "-until-alerts", "3", "-N", "20000"}, third_consumed},
      {{"-nox", "-n", "60", "-t", "200", "-set", "initial_energy=0.3", "-until-dead", "-until-alerts", "3"},
       last_death},  // no alert gets through before all die
      {{"-nox", "-n", "60", "-t", "200", "-until-dead", "-N", "300"}, [](const auto&) { return 299; }},
  };
  for (const ending& e : endings) {
    SCOPED_TRACE(::testing::PrintToString(e.words));
    const recorded_run run = checked_record(e.words);
    const std::int64_t last = e.last_instant(run.trace);
    // Nothing may be written after the ending instant. Instants count from 0, so a run that ends
    // in instant 299 has lasted 300.
    EXPECT_EQ(run.trace.back().instant, last);
    EXPECT_EQ(run.metrics["instants"].integer(), last + 1);
    EXPECT_EQ(run.metrics["exit_status"].integer(), 0);
    const auto fields = statistics_fields(run.result.out);
    // The fields used below are read by position, so their number is settled first.
    ASSERT_EQ(fields.size(), 9u) << run.result.out;
    // The processor time per instant divides by the instants the run lasted.
    EXPECT_NEAR(std::stod(fields[8]), std::stod(fields[5]) / static_cast<double>(last + 1),
                1e-9 * std::stod(fields[5]));
  }
}

TEST(Positions, AHandPlacedChainRoutesHopByHop) {
  scratch_directory dir;
  // Sink 1 at the left end; each node hears only its neighbours on the line.
  write_file(dir / "chain.csv", "node_id,x,y\n3,24,5\n1,0,5\n0,8,5\n2,16,5\n");
  // The nodes are 8 apart and the range is 10, so a direct neighbour is heard and the next node,
  // 16 away, is not. The cloud's centre is put on node 3, the far end, and does not drift.
  const recorded_run run = checked_record({"-nox", "-positions", (dir / "chain.csv").string(), "-range", "10", "-set",
                                           "cloud_start_x=24", "-set", "cloud_start_y=5", "-set", "drift_factor=0",
                                           "-until-alerts", "3", "-N", "20000"});
  std::map<std::int64_t, std::string> placed;
  for (const trace_event* e : events(run.trace, "pos")) placed[*e->node] = e->info;
  EXPECT_EQ(placed, (std::map<std::int64_t, std::string>{{0, "8 5"}, {1, "0 5"}, {2, "16 5"}, {3, "24 5"}}));
  std::set<std::pair<std::int64_t, std::int64_t>> links, routes;
  for (const trace_event* e : events(run.trace, "link")) links.insert({*e->node, *e->peer});
  for (const trace_event* e : events(run.trace, "route")) routes.insert({*e->node, *e->peer});
  // A link appears once, with the smaller id first. A route leads from a node to the next one
  // towards the sink, and the sink's route is to itself.
  EXPECT_EQ(links, (std::set<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {0, 2}, {2, 3}}));
  EXPECT_EQ(routes, (std::set<std::pair<std::int64_t, std::int64_t>>{{1, 1}, {0, 1}, {2, 0}, {3, 2}}));
  // No -n was given: the count comes from the rows of the file.
  EXPECT_EQ(run.metrics["parameters"]["nb_nodes"].integer(), 4);
  // All three are under the cloud: their alerts come one, two and three hops.
  const json_value& hops = run.metrics["alerts"]["hops"];
  EXPECT_EQ(hops["count"].integer(), 3);
  EXPECT_EQ(hops["min"].integer(), 1);
  EXPECT_EQ(hops["max"].integer(), 3);
}

TEST(Positions, AMalformedFileIsRefusedNamingTheLine) {
  using namespace std::string_literals;  // a text with a NUL byte
  scratch_directory dir;
  const std::string file = (dir / "p.csv").string();
  const std::pair<std::string, std::string> cases[] = {
      {"", file + ": empty file; expected the header node_id,x,y"},
      {"id,x,y\n0,1,1\n1,2,2\n", file + " line 1: the header must be node_id,x,y, not `id,x,y'"},
      {"node_id,x,y\n0,1,1\n0,2,2\n", file + " line 3: node_id 0 is already on line 2"},
      {"node_id,x,y\n0,1,1\n2,2,2\n",
       file + " line 3: node_id 2 is out of range: 2 rows give node_id 0 to 1, and node_id 1 is missing"},
      {"node_id,x,y\n0,1,1\n1,nan,2\n", file + " line 3: x `nan' is not a finite number"},
      {"node_id,x,y\n0,1,1\n1,2,1e999\n", file + " line 3: y `1e999' is not a finite number"},
      {"node_id,x,y\n0,1,1\n1,2\0x,2\n"s, file + " line 3: x `2\\000x' is not a finite number"},
      {"node_id,x,y\n0,1,1\n1,2\n", file + " line 3: expected node_id,x,y, not `1,2'"},
      {"node_id,x,y\nzero,1,1\n1,2,2\n", file + " line 2: node_id `zero' is not an integer"},
      {"node_id,x,y\n0,1,1\n\n1,2,2\n", file + " line 3: an empty line before the end of the file"},
      {"node_id,x,y\n0,1,1\n", file + ": 1 node(s); a network needs at least 2 (node 1 is the sink)"},
  };
  expect_refused("-positions", file, cases);
  write_file(file, "node_id,x,y\r\n1,2,2\r\n0,1,1\r\n\r\n");
  EXPECT_EQ(run_lab({"-nox", "-N", "5", "-positions", file}).exit_status, 0) << "CRLF lines, a blank line at the end";
  // The file from the line above, with its two good nodes, stays in place for the checks that
  // follow. A count given by another option is refused, whichever comes first, because the rows
  // already fix it.
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-positions", file, "-n", "3"}),
            "nb_nodes is set both by -positions " + file + " and by -n: give one of them");
  // A -set of another count, before or after, is refused too (after, it ran that many nodes on two places).
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-set", "nb_nodes=60", "-positions", file}),
            "nb_nodes is set both by -set nb_nodes=60 and by -positions " + file + ": give one of them");
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-positions", file, "-set", "nb_nodes=60"}),
            "-positions " + file + " places 2 nodes, and nb_nodes is set to 60: give one of them");
  // A count that agrees with the file is no conflict and is accepted.
  EXPECT_EQ(run_lab({"-nox", "-N", "5", "-positions", file, "-set", "nb_nodes=2"}).exit_status, 0);
  EXPECT_EQ(fatal_error_of({"-nox", "-N", "5", "-positions", (dir / "none.csv").string()}),
            "cannot open " + (dir / "none.csv").string() + ": No such file or directory");
}

// Turns the events of one kind into texts of instant, node and info, so that two runs can be
// compared as a whole. An event without a node shows -1.
std::vector<std::string> lines_of(const std::vector<trace_event>& trace, const std::string& event) {
  std::vector<std::string> found;
  for (const trace_event* e : events(trace, event)) {
    found.push_back(std::to_string(e->instant) + " " + std::to_string(e->node.value_or(-1)) + " " + e->info);
  }
  return found;
}

// Two variants of a study that differ in their MAC share the network and
// the cloud's path with -streams; without it, the MAC's draws move the wind's.
TEST(Streams, KeepPlacementAndWindApartFromTheMac) {
  // Four runs from one base: with and without -streams, each with the default backoff and with a
  // limit of 30. Only the backoff differs within a pair, so any other difference must come from
  // shared random draws.
  const std::vector<std::string> base = {"-nox", "-n", "60", "-t", "200", "-N", "3000"};
  const std::vector<std::string> other_mac = {"-set", "backoff_max=30"};
  const recorded_run apart = checked_record(base + std::vector<std::string>{"-streams"});
  const recorded_run apart_other = checked_record(base + other_mac + std::vector<std::string>{"-streams"});
  const recorded_run shared = checked_record(base);
  const recorded_run shared_other = checked_record(base + other_mac);

  EXPECT_EQ(lines_of(apart.trace, "pos"), lines_of(apart_other.trace, "pos"));
  EXPECT_EQ(lines_of(apart.trace, "cloud"), lines_of(apart_other.trace, "cloud"));
  // The setting must have had an effect; otherwise the equal placement and wind above would prove
  // nothing.
  EXPECT_NE(lines_of(apart.trace, "backoff"), lines_of(apart_other.trace, "backoff"));

  EXPECT_EQ(lines_of(shared.trace, "pos"), lines_of(shared_other.trace, "pos"));  // placement draws first
  // With a single stream, a MAC that draws differently shifts the numbers left for the wind, so
  // the cloud takes another path.
  EXPECT_NE(lines_of(shared.trace, "cloud"), lines_of(shared_other.trace, "cloud"));

  // -streams changes the draws from the start, so a run with it is not comparable node by node
  // with one without it. It is therefore recorded both as the last param line of the trace and in
  // the metrics.
  EXPECT_NE(lines_of(apart.trace, "pos"), lines_of(shared.trace, "pos"));
  EXPECT_EQ(events(apart.trace, "param").back()->info, "streams=1");
  EXPECT_TRUE(std::get<bool>(apart.metrics["run"]["streams"].value));
}

}  // namespace
}  // namespace quorvel::lab::testing
