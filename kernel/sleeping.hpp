#pragma once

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
/// read (a test that changes a node from outside, say).
void wake_sleepers() noexcept;

}  // namespace quorvel::kernel
