// The policy thread of the live agent: repairs the block filters every five seconds.
#include "agent/host/policy_reconcile_loop.h"

#include <exception>
#include <string>

#include "agent/store/history_access.h"

namespace vantrel {

void run_policy_reconcile_loop(PolicyReconciler& reconciler, std::stop_token stop,
                               const BackgroundLoopContext& context) {
    // The coordinator's start-up restore has just applied the policies, so the first
    // repair waits a full pause.
    bool failing = false;
    while (pause_unless_stopped(context, stop, policy_pause_slices)) {
        try {
            reconciler.reconcile();
            failing = false;
        } catch (const HistoryPreparingError& error) {
            // No failure: the policies are read once the storage thread lets readers in
            // again, and the storage status tells what it does meanwhile.
            context.errors << "Network policy reconciliation postponed: " << error.what() << '\n';
        } catch (const std::exception& error) {
            if (!failing) {
                context.log(std::string("VANTREL-WFP-001 ") + error.what());
                failing = true;
            }
            context.errors << "Network policy reconciliation unavailable: " << error.what() << '\n';
        }
    }
}

}  // namespace vantrel
