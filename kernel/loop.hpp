#pragma once

#include <cstdint>
#include <limits>

#include "activity.hpp"
#include "frameless.hpp"

namespace quorvel::kernel::detail {

/// The record of one `every_instant` loop: what the instant loop links and
/// the loop's body. Loops filed one right after the other in one scope run
/// one after the other at the next instant, with nothing in between but
/// what their bodies wake; they are filed as one activity, a train: its
/// first loop stands in the scope's list and the others hang from it through
/// `linked`. A train runs its loops in order and is filed again as a whole,
/// so that a loop behind the first costs a call and no filing. When a body
/// wakes processes, they run before the next loop, as they would if every
/// loop stood alone: the rest of the train waits beneath them on the ready
/// stack and is filed when it has run, joining the train ahead of it again
/// if nothing was filed in the scope in between.
struct loop : activity {
  /// Calls the body for this instant and gives the instant at which it is
  /// next due (see `every_instant`); or, with `replays` > 0, makes that many
  /// calls that a sleeping train owes, if the body's calls may be replayed,
  /// and does nothing otherwise; or, with `asks_if_replayed`, gives 1 if they
  /// may be, 0 if not, and calls nothing.
  std::int64_t (*body)(loop&, std::int64_t replays) = nullptr;
  /// What the body reads first elsewhere (see `scope::file`), if anything:
  /// the loop's subject, if it has one, which is then never replaced (a
  /// train's last loop without one takes that of the loop filed behind it).
  const void* reads = nullptr;
};

/// The `replays` with which a loop's body only says whether its calls may be replayed.
inline constexpr std::int64_t asks_if_replayed = -1;

/// What a body that may be replayed, and has no due instant of its own, gives as its due instant.
inline constexpr std::int64_t never_due = std::numeric_limits<std::int64_t>::max();

/// The step of every loop: runs the train it leads and files it.
void run_train(activity& first);

/// Wakes the sleeping train of `s` (`s.asleep_until` is not 0): first makes
/// the calls that it owes the bodies that may be replayed, those of the
/// instants it slept, up to this one once its place in it has passed.
void settle(scope& s) noexcept;
/// `settle` for every sleeping scope of the tree below `s`, and `s`: before
/// they go, so that their bodies are owed nothing when their records do.
void settle_all_in(scope& s) noexcept;

/// Files a loop and the loops hanging from it in its scope: behind the
/// train filed last there, if the scope's last filing was one.
void file_train(loop& first) noexcept;

/// A loop made into a process of its own (see `every_instant`). Bound, the
/// record takes the scope (a loop is followed by nothing); started, it goes
/// on the ready stack with `start_loop` as its step.
struct frameless_loop : frameless {
  loop* record;
};

/// How a frameless loop is bound and started, whatever its body.
void bind_frameless_loop(frameless& self, scope* where, activity* continuation, join_counter* join) noexcept;
void start_frameless_loop(frameless& self) noexcept;

/// The first step of a frameless loop: its body at once, then it is filed
/// as a loop, exactly as a process that awaits the loop would.
void start_loop(activity& record);

}  // namespace quorvel::kernel::detail
