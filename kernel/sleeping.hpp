#pragma once

#include <cstdint>

#include "runtime.hpp"

namespace quorvel::kernel {

/// `every_instant` loops whose bodies all say that they are not due in the
/// next instant, in a scope that rests (see `rest_state`), *sleep*: their
/// train stays at its place in every instant and only tests the scope's run
/// there, until one is due, a member of the run fires, or something is filed
/// in the scope. The calls owed to the bodies that may be replayed are made
/// before anything else of the scope runs (see `detail::settle`).
/// `catch_up` (): makes the calls owed so far by every sleeping train, so
/// that what their bodies write can be read; they go on sleeping.
void catch_up() noexcept;
/// `wake_sleepers` (): `catch_up`, and has every sleeping train call its
/// bodies at its next place, as after anything that may change what they
/// read (a test that changes a node from outside, say). Counts in
/// `outside_changes`.
void wake_sleepers() noexcept;
/// How many times `wake_sleepers` was called: what a body works out from what
/// it reads and keeps for its later calls holds while this count stays the same.
inline std::uint64_t outside_changes() noexcept { return detail::rt.outside_changes; }

}  // namespace quorvel::kernel
