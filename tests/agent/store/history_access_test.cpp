#include "agent/store/history_access.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "agent/store/history_store.h"
#include "agent/store/sqlite/store_error.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

using std::chrono::steady_clock;

// Far more steps of SQLite's machine than one look at the stop is apart.
constexpr char long_count[] =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200000) SELECT count(*) FROM n;";

// A clock that stands still until the test moves it.
class StillClock {
public:
    HistoryAccess::Clock clock() {
        return [this] { return steady_clock::time_point{} + std::chrono::milliseconds(now_.load()); };
    }
    void pass(std::chrono::milliseconds time) { now_ += time.count(); }

private:
    std::atomic<std::int64_t> now_{0};
};

// A clock that moves on by a second every time it is read.
HistoryAccess::Clock fast_clock() {
    auto seconds = std::make_shared<std::atomic<std::int64_t>>(0);
    return [seconds] { return steady_clock::time_point{} + std::chrono::seconds((*seconds)++); };
}

class StopAsked final : public StopLook {
public:
    bool stop_requested() const noexcept override { return asked; }
    std::atomic<bool> asked = false;
};

class HistoryAccessTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder_;
    HistoryStore store_{folder_.path() / L"vantrel.db", StoreOpenMode::reader};
};

// A reader that began while the storage thread sums the rollups gives way once its budget is
// spent, with the stage's text, and its connection answers the next query as before.
TEST_F(HistoryAccessTest, AReaderDuringAPreparationGivesWayPastItsBudget) {
    HistoryAccess access(fast_clock());
    access.preparing(PreparationStage::rebuilding_summaries, 42, false);
    const HistoryAccess::Lease lease = access.lease();
    HistoryStore reader(store_.path(), StoreOpenMode::reader, lease.reader_options());

    try {
        lease.run_within_budget(reader, [&] { reader.query_int64(long_count); });
        FAIL() << "the reader went on past its budget";
    } catch (const HistoryPreparingError& error) {
        EXPECT_STREQ(error.what(), "The history is being prepared: rebuilding summaries (42%)");
    }
    EXPECT_EQ(reader.query_int64("SELECT 7;"), 7);
}

// Without a preparation under way as the lease was given, nothing limits the reader: the
// database is its own to read as long as it takes.
TEST_F(HistoryAccessTest, AReaderOutsideAPreparationAnswersHoweverLongItTakes) {
    HistoryAccess access(fast_clock());
    std::int64_t count = 0;
    {
        const HistoryAccess::Lease lease = access.lease();
        lease.run_within_budget(store_, [&] { count = store_.query_int64(long_count); });
    }
    EXPECT_EQ(count, 200000);

    // A preparation that ended gives no budget either.
    access.preparing(PreparationStage::rebuilding_summaries, 42, false);
    access.prepared();
    const HistoryAccess::Lease lease = access.lease();
    lease.run_within_budget(store_, [&] { count = store_.query_int64(long_count); });
    EXPECT_EQ(count, 200000);
}

// Between two rounds of its work the storage thread waits for the readers answering: until
// the last one is done, its budget is spent, or a stop is asked, whichever comes first.
TEST_F(HistoryAccessTest, TheStorageThreadYieldsToReadersUntilTheyAreDoneOrTheirBudgetIsSpent) {
    StillClock clock;
    HistoryAccess access(clock.clock());
    access.preparing(PreparationStage::rebuilding_summaries, 1, false);  // no reader: at once

    enum class Ending { reader_done, budget_spent, stop_asked };
    for (const Ending ending : {Ending::reader_done, Ending::budget_spent, Ending::stop_asked}) {
        SCOPED_TRACE(static_cast<int>(ending));
        clock.pass(HistoryAccess::reader_budget);  // a round of work at least as long as the budget
        std::optional<HistoryAccess::Lease> lease = access.lease();
        StopAsked stop;
        std::atomic<bool> entered = false;
        auto yielded = std::async(std::launch::async, [&] {
            entered = true;
            access.preparing(PreparationStage::rebuilding_summaries, 2, false, &stop);
        });
        while (!entered) {
            std::this_thread::yield();
        }
        // The storage thread waits, however long the real time, while the clock stands still.
        EXPECT_EQ(yielded.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        switch (ending) {
        case Ending::reader_done: lease.reset(); break;
        case Ending::budget_spent: clock.pass(HistoryAccess::reader_budget); break;
        case Ending::stop_asked: stop.asked = true; break;
        }
        yielded.get();
    }
}

// Readers asking one after another without a pause would hold every round of the work up by
// their whole budget: the storage thread waits no longer than it worked since its last wait.
TEST_F(HistoryAccessTest, TheStorageThreadWaitsForReadersNoLongerThanItWorkedSinceItsLastWait) {
    StillClock clock;
    HistoryAccess access(clock.clock());
    access.preparing(PreparationStage::rebuilding_summaries, 1, false);
    std::optional<HistoryAccess::Lease> lease = access.lease();
    clock.pass(std::chrono::milliseconds(200));  // a short round of work

    std::atomic<bool> entered = false;
    auto yielded = std::async(std::launch::async, [&] {
        entered = true;
        access.preparing(PreparationStage::rebuilding_summaries, 2, false);
    });
    while (!entered) {
        std::this_thread::yield();
    }
    EXPECT_EQ(yielded.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.pass(std::chrono::milliseconds(200));  // the reader still answers, within its budget

    const bool went_on = yielded.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    lease.reset();
    yielded.get();
    EXPECT_TRUE(went_on) << "the storage thread waited past the time it had worked";
}

// A reader whose query holds its lease for long must not hold the agent's stop: the storage
// thread waiting to have the file alone gives up its open once a stop is asked.
TEST_F(HistoryAccessTest, WaitingToHaveTheFileAloneEndsAtAStop) {
    HistoryAccess access;
    std::optional<HistoryAccess::Lease> lease = access.lease();
    StopAsked stop;
    std::atomic<bool> entered = false;
    auto alone = std::async(std::launch::async, [&] {
        entered = true;
        access.preparing(PreparationStage::setting_aside, std::nullopt, true, &stop);
    });
    while (!entered) {
        std::this_thread::yield();
    }
    stop.asked = true;

    const bool ended = alone.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    lease.reset();  // lets a storage thread that does not look at the stop go on all the same
    EXPECT_TRUE(ended) << "the wait for the readers did not look at the stop";
    EXPECT_THROW(alone.get(), StoreWorkStopped);
}

// An open that fails or stops during a salvage (a full disk, a lock) leaves it under way: the
// file stays the storage thread's alone until a later open has carried its rows over, while
// an open that failed outside a salvage lets the readers back at once.
TEST_F(HistoryAccessTest, ASalvageAnOpenLeftUnderWayKeepsReadersOutUntilItsRowsAreCarriedOver) {
    HistoryAccess access;
    access.preparing(PreparationStage::checking, std::nullopt, false);
    access.interrupted();
    EXPECT_NO_THROW(access.lease());

    for (const PreparationStage stage : {PreparationStage::setting_aside, PreparationStage::carrying_over}) {
        access.preparing(stage, std::nullopt, true);
        access.failed("SQLite statement failed: database is locked");
        access.interrupted();
        try {
            access.lease();
            FAIL() << "a reader came into a salvage under way";
        } catch (const HistoryPreparingError& error) {
            EXPECT_EQ(error.what(), history_preparing_message(stage, std::nullopt));
        }
        EXPECT_EQ(access.condition().preparation, history_preparing_message(stage, std::nullopt));
    }
    // The next open checks nothing first: it goes on with the salvage, and only the rebuild
    // after the carry-over is shared.
    access.preparing(PreparationStage::checking, std::nullopt, false);
    EXPECT_THROW(access.lease(), HistoryPreparingError);
    access.salvaged(SalvageReport{}, true);
    access.preparing(PreparationStage::rebuilding_summaries, 0, false);
    EXPECT_NO_THROW(access.lease());
}

// Before the storage thread's first open has said what it does with the file, nobody gets in.
TEST_F(HistoryAccessTest, NobodyGetsInBeforeTheFirstOpenSaysWhatItDoes) {
    HistoryAccess access;
    access.await_first_open();
    EXPECT_THROW(access.lease(), HistoryPreparingError);
    access.preparing(PreparationStage::checking, std::nullopt, false);
    EXPECT_NO_THROW(access.lease());
}

// The first open fails before it reports a stage (the salvage's copy cannot be read for a
// lock, say): it may have a salvage to resume, so the file stays the storage thread's alone
// until an open says what it does.
TEST_F(HistoryAccessTest, AFirstOpenThatEndsBeforeItSaysWhatItDoesKeepsReadersOut) {
    HistoryAccess access;
    access.await_first_open();
    access.failed("SQLite statement failed: database is locked");
    access.interrupted();
    EXPECT_THROW(access.lease(), HistoryPreparingError);
    // What the storage status tells is why the open fails, not a check it never began.
    EXPECT_EQ(access.condition().preparation, "");
    EXPECT_EQ(access.condition().failure, "SQLite statement failed: database is locked");

    access.preparing(PreparationStage::checking, std::nullopt, false);
    access.failed("SQLite statement failed: database is locked");
    access.interrupted();
    EXPECT_NO_THROW(access.lease());
}

// Damage a reader meets while the storage thread's check of the whole file goes on may lie in
// a part the check had read already: the check passing leaves it to be checked again, and
// nothing writes meanwhile. Damage met before the check began is what the check read again.
TEST_F(HistoryAccessTest, DamageMetWhileTheCheckGoesOnOutlivesTheCheck) {
    const StoreError damaged("database disk image is malformed", SQLITE_CORRUPT);
    const struct {
        const char* name;
        void (*begin_check)(HistoryAccess& access);
    } checks[] = {
        {"a writer's open",
         [](HistoryAccess& access) { access.preparing(PreparationStage::checking, std::nullopt, false); }},
        {"a check again", [](HistoryAccess& access) { EXPECT_TRUE(access.take_damage_seen()); }},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.name);
        HistoryAccess access;
        access.damage_seen(damaged);  // before the check
        check.begin_check(access);
        access.damage_seen(damaged);
        access.prepared();
        access.check_passed();
        EXPECT_THROW(access.lease_to_write(), HistoryPreparingError);
        EXPECT_TRUE(access.take_damage_seen());

        access.check_passed();  // the check again, with nothing met meanwhile
        EXPECT_NO_THROW(access.lease_to_write());
        EXPECT_FALSE(access.take_damage_seen());
    }
}

// A client's trims as the query thread asks for them and the storage thread makes them: a
// retention answers the asks made before it began, and a failure those made before it, while
// a later ask stays to be made. A waiter whose stop has come learns whether its trim is made.
TEST(HistoryTrimsTest, ARetentionAnswersTheAsksBeforeItBeganAndAFailureThoseBeforeIt) {
    std::stop_source stopped;
    stopped.request_stop();
    using Outcome = HistoryTrims::Outcome;

    HistoryTrims trims;
    EXPECT_FALSE(trims.pending());
    const std::uint64_t first = trims.ask();
    EXPECT_TRUE(trims.pending());
    const std::uint64_t began_after = trims.asked_so_far();  // a retention begins
    const std::uint64_t second = trims.ask();                // a second client asks meanwhile
    trims.trimmed(began_after);
    EXPECT_EQ(trims.wait(first, stopped.get_token()), Outcome::trimmed);
    EXPECT_EQ(trims.wait(second, stopped.get_token()), Outcome::stopped);
    EXPECT_TRUE(trims.pending());

    trims.failed();
    EXPECT_EQ(trims.wait(second, stopped.get_token()), Outcome::storage_failed);
    EXPECT_FALSE(trims.pending());  // the next open's retention makes it
    const std::uint64_t third = trims.ask();
    EXPECT_TRUE(trims.pending());
    EXPECT_EQ(trims.wait(third, stopped.get_token()), Outcome::stopped);  // the failure came before it
    trims.trimmed(trims.asked_so_far());
    EXPECT_EQ(trims.wait(third, stopped.get_token()), Outcome::trimmed);
    EXPECT_EQ(trims.wait(second, stopped.get_token()), Outcome::trimmed);
}

// The query thread's wait ends with the storage thread's word, or at once at its stop.
TEST(HistoryTrimsTest, AWaitEndsWhenTheTrimIsMadeOrAtTheStop) {
    HistoryTrims trims;
    const std::uint64_t ticket = trims.ask();
    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { return trims.wait(ticket, stop.get_token()); });
    auto made = std::async(std::launch::async, [&] { return trims.wait(ticket, std::stop_token()); });
    stop.request_stop();
    EXPECT_EQ(stopped.get(), HistoryTrims::Outcome::stopped);
    trims.trimmed(ticket);
    EXPECT_EQ(made.get(), HistoryTrims::Outcome::trimmed);
}

}  // namespace
}  // namespace vantrel
