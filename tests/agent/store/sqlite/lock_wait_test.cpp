// How long a history connection waits for another connection's lock, and what ends the wait.
#include "agent/store/sqlite/lock_wait.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

class FixedLook final : public StopLook {
public:
    explicit FixedLook(bool stop) : stop_(stop) {}
    bool stop_requested() const noexcept override { return stop_; }

private:
    bool stop_;
};

TEST(LockWaitTest, WaitsUpToItsLimitAndOnceTheStopAskedOnlyUpToTheShorterOne) {
    const FixedLook going_on(false);
    const FixedLook stopping(true);
    const int slices_in_limit = static_cast<int>(lock_wait_limit / lock_wait_slice);
    const int slices_once_stopped = static_cast<int>(stopping_lock_wait_limit / lock_wait_slice);
    const struct {
        const char* name;
        const StopLook* stop;
        std::chrono::milliseconds limit_once_stopped;
        int slices;
        bool keeps_waiting;
    } cases[] = {
        {"first slice", nullptr, {}, 0, true},
        {"last slice within the limit", &going_on, {}, slices_in_limit - 1, true},
        {"limit reached", &going_on, {}, slices_in_limit, false},
        {"stop asked", &stopping, {}, 0, false},
        {"stop asked, a wait allowed after it", &stopping, stopping_lock_wait_limit, slices_once_stopped - 1, true},
        {"stop asked, that wait over", &stopping, stopping_lock_wait_limit, slices_once_stopped, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const LockWaits waits{.limit = lock_wait_limit, .limit_once_stopped = test.limit_once_stopped, .sleep = {}};
        EXPECT_EQ(keeps_waiting_for_lock(waits, test.stop, test.slices), test.keeps_waiting);
    }
}

TEST(LockWaitTest, WhatTheStopWritesWaitsTheShortLimitBeforeAndAfterTheStop) {
    const FixedLook stopping(true);
    const LockWaits waits = stopping_lock_waits();
    const int slices = static_cast<int>(stopping_lock_wait_limit / lock_wait_slice);
    for (const StopLook* stop : {static_cast<const StopLook*>(nullptr), static_cast<const StopLook*>(&stopping)}) {
        EXPECT_TRUE(keeps_waiting_for_lock(waits, stop, slices - 1));
        EXPECT_FALSE(keeps_waiting_for_lock(waits, stop, slices));
    }
}

TEST(LockWaitTest, ASleepThatFailsEndsTheWait) {
    int slept = 0;
    const LockWaits counted{
        .limit = lock_wait_limit, .limit_once_stopped = {}, .sleep = [&](std::chrono::milliseconds slice) {
            EXPECT_EQ(slice, lock_wait_slice);
            ++slept;
        }};
    EXPECT_TRUE(sleep_one_lock_slice(counted));
    EXPECT_EQ(slept, 1);
    const LockWaits failing{.limit = lock_wait_limit, .limit_once_stopped = {}, .sleep = [](std::chrono::milliseconds) {
                                throw std::runtime_error("no sleep");
                            }};
    EXPECT_FALSE(sleep_one_lock_slice(failing));
}

}  // namespace
}  // namespace vantrel
