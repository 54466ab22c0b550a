// The policy thread of the live agent: repairs the block filters every five seconds.
#pragma once

#include <stop_token>

#include "agent/host/background_loop_context.h"
#include "agent/policy/policy_reconciler.h"

namespace vantrel {

inline constexpr int policy_pause_slices = 50;

// The policy thread's body: until `stop` is requested, pauses five seconds and then
// reconciles. A failure never ends the loop: it is written to standard error every time,
// and logged once per run of failures ("VANTREL-WFP-001" and why); a reconciliation postponed
// while the storage thread has the database to itself is only written to standard error.
void run_policy_reconcile_loop(PolicyReconciler& reconciler, std::stop_token stop,
                               const BackgroundLoopContext& context = BackgroundLoopContext::system());

}  // namespace vantrel
