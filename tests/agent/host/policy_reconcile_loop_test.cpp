#include "agent/host/policy_reconcile_loop.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/history_access.h"

namespace vantrel {
namespace {

enum class Outcome { success, failure, postponed };

// Reconciles by a script of outcomes and asks for the stop after the last.
class ScriptedReconciler final : public PolicyReconciler {
public:
    ScriptedReconciler(std::vector<Outcome> outcomes, std::stop_source& stop)
        : outcomes_(std::move(outcomes)), stop_(stop) {}

    void reconcile() override {
        const Outcome outcome = outcomes_.at(calls++);
        if (calls == outcomes_.size()) {
            stop_.request_stop();
        }
        if (outcome == Outcome::failure) {
            throw std::runtime_error("SQLite statement failed: disk I/O error " + std::to_string(calls));
        }
        if (outcome == Outcome::postponed) {
            throw HistoryPreparingError("The history is being prepared: setting the damaged database aside");
        }
    }

    std::size_t calls = 0;

private:
    std::vector<Outcome> outcomes_;
    std::stop_source& stop_;
};

using enum Outcome;

TEST(PolicyReconcileLoopTest, LogsOncePerRunOfFailuresWithItsReasonAndReportsEveryFailure) {
    std::stop_source stop;
    ScriptedReconciler reconciler({failure, failure, success, failure}, stop);
    std::vector<std::chrono::milliseconds> slices;
    std::ostringstream errors;
    std::vector<std::string> log;
    const BackgroundLoopContext context{
        [&](std::chrono::milliseconds slice) { slices.push_back(slice); },
        [] { return std::uint64_t{0}; },
        errors,
        [&](std::string_view line) { log.emplace_back(line); },
    };

    run_policy_reconcile_loop(reconciler, stop.get_token(), context);

    EXPECT_EQ(reconciler.calls, 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"VANTREL-WFP-001 SQLite statement failed: disk I/O error 1",
                                             "VANTREL-WFP-001 SQLite statement failed: disk I/O error 4"}));
    EXPECT_EQ(errors.str(),
              "Network policy reconciliation unavailable: SQLite statement failed: disk I/O error 1\n"
              "Network policy reconciliation unavailable: SQLite statement failed: disk I/O error 2\n"
              "Network policy reconciliation unavailable: SQLite statement failed: disk I/O error 4\n");
    // A full pause before every reconciliation, none after the stop.
    EXPECT_EQ(slices, std::vector<std::chrono::milliseconds>(4 * 50, std::chrono::milliseconds(100)));
}

// While the storage thread has the database to itself, a reconciliation waits for it: no
// failure is logged for that, and a failure after it is still the first of its run.
TEST(PolicyReconcileLoopTest, ReconciliationPostponedWhileTheHistoryIsPreparedIsNoFailure) {
    std::stop_source stop;
    ScriptedReconciler reconciler({postponed, failure, postponed, success}, stop);
    std::ostringstream errors;
    std::vector<std::string> log;
    const BackgroundLoopContext context{
        [](std::chrono::milliseconds) {},
        [] { return std::uint64_t{0}; },
        errors,
        [&](std::string_view line) { log.emplace_back(line); },
    };

    run_policy_reconcile_loop(reconciler, stop.get_token(), context);

    EXPECT_EQ(reconciler.calls, 4u);
    EXPECT_EQ(log, std::vector<std::string>{"VANTREL-WFP-001 SQLite statement failed: disk I/O error 2"});
    EXPECT_EQ(errors.str(),
              "Network policy reconciliation postponed: The history is being prepared: setting the damaged database "
              "aside\n"
              "Network policy reconciliation unavailable: SQLite statement failed: disk I/O error 2\n"
              "Network policy reconciliation postponed: The history is being prepared: setting the damaged database "
              "aside\n");
}

TEST(PolicyReconcileLoopTest, StopDuringThePauseEndsItWithinOneSlice) {
    std::stop_source stop;
    ScriptedReconciler reconciler({success}, stop);
    int slices = 0;
    std::ostringstream errors;
    const BackgroundLoopContext context{
        [&](std::chrono::milliseconds) {
            if (++slices == 7) {
                stop.request_stop();
            }
        },
        [] { return std::uint64_t{0}; },
        errors,
        [](std::string_view) {},
    };

    run_policy_reconcile_loop(reconciler, stop.get_token(), context);

    EXPECT_EQ(slices, 7);
    EXPECT_EQ(reconciler.calls, 0u);
    EXPECT_EQ(errors.str(), "");
}

}  // namespace
}  // namespace vantrel
