// The logs that the instant loop and the end of the instant fetch ahead along:
// they only guide prefetching, so a fault in them shows as no fetching at all
// (a log that never grows) or as reads past their end, which the sanitizer
// build catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/activity.hpp"
#include "kernel/scope.hpp"

namespace quorvel::kernel {
namespace {

using filing_log = detail::order_log<activity>;

/// Notes the first `count` records, the odd ones naming what they read.
void note(filing_log& written, std::vector<activity>& records, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) written.note(records[i], i % 2 ? &records[0] : nullptr);
}

/// Instants that note `counts[i]` records in turn: what the log keeps of each.
std::vector<std::size_t> kept_of(filing_log& written, const std::vector<std::size_t>& counts) {
  std::vector<activity> records(*std::max_element(counts.begin(), counts.end()));
  filing_log read;
  std::vector<std::size_t> kept;
  for (std::size_t count : counts) {
    note(written, records, count);
    read.renew(written);
    kept.push_back(read.kept());
  }
  return kept;
}

TEST(OrderLog, GrowsToWhatAnInstantNotedAndKeepsItAllFromThenOn) {
  // The first instants note more than the log has room for: what does not
  // fit is not kept, and the room grows between instants, never while noting
  // (room for twice as many as were noted, once they did not fit).
  filing_log written;
  EXPECT_EQ(kept_of(written, {10, 1000, 1000, 3, 1000}), (std::vector<std::size_t>{0, 20, 1000, 3, 1000}));
}

TEST(OrderLog, KeepsNothingFromAnInstantThatNotedFewerThanAreWorthKeeping) {
  // Below the mark, the next instant's notes are not kept, and only one
  // instant in `recount` is counted: the instant after a counted one at or
  // above the mark is kept whole again, whatever the uncounted ones noted.
  constexpr std::size_t idle = filing_log::recount - 1;
  std::vector<std::size_t> counts{150, 150, 50};
  std::vector<std::size_t> kept{0, 150, 50};
  const auto then = [&](std::size_t instants, std::size_t noting, std::size_t keeping) {
    counts.insert(counts.end(), instants, noting);
    kept.insert(kept.end(), instants, keeping);
  };
  then(idle, 150, 0);
  then(1, 10, 0);  // counted, below the mark: another round of uncounted instants
  then(idle, 150, 0);
  then(1, 100, 0);  // counted, at the mark
  then(2, 150, 150);
  filing_log written(100);
  EXPECT_EQ(kept_of(written, counts), kept);
}

TEST(OrderLog, AWalkStaysWithinTheLogWhenTheInstantOutrunsIt) {
  std::vector<activity> records(300);
  for (std::size_t noted : {std::size_t{0}, std::size_t{1}, filing_log::near, std::size_t{300}}) {
    filing_log written;
    filing_log read;
    note(written, records, noted);
    read.renew(written);  // room for all of them now, kept next time
    note(written, records, noted);
    read.renew(written);
    ASSERT_EQ(read.kept(), noted);
    filing_log::walk along(read);
    for (std::size_t step = 0; step < 3 * noted + 2 * filing_log::near + 5; ++step) along.step();
  }
}

}  // namespace
}  // namespace quorvel::kernel
