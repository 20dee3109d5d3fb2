#pragma once

/// The synchronous reactive kernel: instants, signals, process operators and
/// the instant loop. Knows nothing of networks.

#include "activity.hpp"
#include "await.hpp"
#include "emission_list.hpp"
#include "error.hpp"
#include "every_instant.hpp"
#include "machine.hpp"
#include "operators.hpp"
#include "preemption.hpp"
#include "process.hpp"
#include "scope.hpp"
#include "signal.hpp"
#include "unit.hpp"
#include "waiting_loop.hpp"
