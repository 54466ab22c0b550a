// The foreground tracker's intervals and sink calls for scripted foreground changes.
#include "agent/collection/foreground_tracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

constexpr std::uint32_t editor_pid = 100;
constexpr std::uint32_t browser_pid = 200;
constexpr std::uint32_t protected_pid = 300;  // its creation time cannot be read

// Answers one scripted foreground process id per poll, then repeats the last.
class ScriptedForeground final : public ForegroundSource {
public:
    explicit ScriptedForeground(std::vector<std::uint32_t> script) : script_(std::move(script)) {}

    std::uint32_t foreground_process_id() override {
        const std::lock_guard lock(mutex_);
        const std::uint32_t pid = script_[std::min(next_, script_.size() - 1)];
        ++next_;
        return pid;
    }

private:
    std::mutex mutex_;
    std::vector<std::uint32_t> script_;
    std::size_t next_ = 0;
};

class ForegroundTrackerTest : public ::testing::Test {
protected:
    // Polls through the script once and holds before the poll after its last entry.
    void run_script(std::vector<std::uint32_t> script) {
        script_ = std::make_unique<ScriptedForeground>(script);
        clock_ = std::make_unique<testing::FakeWaitClock>(script.size() - 1);
        tracker_ = std::make_unique<ForegroundTracker>(
            [this](std::optional<std::uint32_t> pid) {
                const std::lock_guard lock(mutex_);
                reported_.push_back(pid);
            },
            250, *script_, sources(), *clock_);
        tracker_->start();
        ASSERT_TRUE(clock_->wait_until_held());
    }

    ProcessIdentitySources sources() {
        return {[](std::uint32_t pid, std::uint32_t) {
                    ProcessIdentity identity;
                    identity.pid = pid;
                    if (pid == editor_pid || pid == browser_pid) {
                        identity.start_status = IdentityStatus::ok;
                        identity.key = ProcessKey{pid, pid * 1000ull};
                    } else {
                        identity.start_status = IdentityStatus::access_denied;
                    }
                    return identity;
                },
                [] { return std::int64_t{0}; }, [this] { return now_ += 10; }};
    }

    std::vector<std::optional<std::uint32_t>> reported() {
        const std::lock_guard lock(mutex_);
        return reported_;
    }

    std::atomic<std::uint64_t> now_{0};  // every reading moves it on by 10
    std::mutex mutex_;
    std::vector<std::optional<std::uint32_t>> reported_;
    std::unique_ptr<ScriptedForeground> script_;
    std::unique_ptr<testing::FakeWaitClock> clock_;
    std::unique_ptr<ForegroundTracker> tracker_;
};

ForegroundInterval interval(ProcessKey process, std::uint64_t started, std::optional<std::uint64_t> ended) {
    return {process, static_cast<std::uint8_t>(process.pid != 0 ? 1 : 0), started, ended};
}

TEST_F(ForegroundTrackerTest, RecordsAnIntervalOnlyWhenTheForegroundOwnerChanges) {
    run_script({editor_pid, editor_pid, browser_pid, protected_pid, 0, browser_pid});
    EXPECT_EQ(tracker_->intervals().back(), interval({browser_pid, 200000}, 40, std::nullopt));
    tracker_->stop();

    EXPECT_EQ(tracker_->intervals(), (std::vector<ForegroundInterval>{
                                         interval({editor_pid, 100000}, 10, 20),
                                         interval({browser_pid, 200000}, 20, 30),
                                         interval({}, 30, 40),
                                         interval({browser_pid, 200000}, 40, 50),
                                     }));
    EXPECT_EQ(reported(),
              (std::vector<std::optional<std::uint32_t>>{editor_pid, browser_pid, std::nullopt, browser_pid}));
}

TEST_F(ForegroundTrackerTest, NoForegroundWindowAtFirstIsAnUnknownInterval) {
    run_script({0});
    tracker_->stop();
    EXPECT_EQ(tracker_->intervals(), (std::vector<ForegroundInterval>{interval({}, 10, 20)}));
    EXPECT_EQ(reported(), (std::vector<std::optional<std::uint32_t>>{std::nullopt}));
}

TEST_F(ForegroundTrackerTest, ASecondStopChangesNothingAndARestartOpensANewInterval) {
    run_script({editor_pid});
    tracker_->stop();
    const std::vector<ForegroundInterval> stopped = tracker_->intervals();
    tracker_->stop();
    EXPECT_EQ(tracker_->intervals(), stopped);

    tracker_->start();
    ASSERT_TRUE(clock_->wait_until_held());
    tracker_->stop();
    EXPECT_EQ(tracker_->intervals(), (std::vector<ForegroundInterval>{interval({editor_pid, 100000}, 10, 20),
                                                                      interval({editor_pid, 100000}, 30, 40)}));
}

TEST_F(ForegroundTrackerTest, PruneForgetsOnlyPersistedIntervalsThatEndedByTheCutoff) {
    run_script({editor_pid, browser_pid, protected_pid, editor_pid});
    // Closed: editor 10-20, browser 20-30, unknown 30-40; open: editor from 40.
    std::vector<ForegroundInterval> persisted = tracker_->intervals();
    persisted[2].endedUtc100ns = 41;  // stored before it ended differently: not this interval
    tracker_->prune(persisted, 20);
    EXPECT_EQ(tracker_->intervals(), (std::vector<ForegroundInterval>{
                                         interval({browser_pid, 200000}, 20, 30),
                                         interval({}, 30, 40),
                                         interval({editor_pid, 100000}, 40, std::nullopt),
                                     }));

    tracker_->prune(tracker_->intervals(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(tracker_->intervals(),
              (std::vector<ForegroundInterval>{interval({editor_pid, 100000}, 40, std::nullopt)}));
}

TEST_F(ForegroundTrackerTest, RejectsBadConfigurationAndASecondStart) {
    ScriptedForeground source({0});
    for (const auto& [sink, poll_ms] :
         {std::pair<ForegroundSink, std::int64_t>{{}, 250}, std::pair<ForegroundSink, std::int64_t>{[](auto) {}, 0}}) {
        try {
            ForegroundTracker tracker(sink, poll_ms, source, sources());
            ADD_FAILURE() << "accepted poll interval " << poll_ms;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid foreground tracker configuration");
        }
    }
    run_script({editor_pid});
    try {
        tracker_->start();
        ADD_FAILURE() << "second start accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Foreground tracker is already running");
    }
}

}  // namespace
}  // namespace vantrel
