// The UI-thread hand-off: coalesced snapshots, tasks in order, and nothing after detach.
#include "Vantrel.App/window/async_state.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::ui {
namespace {

runtime::MonitorSnapshot snapshot_with_sequence(std::uint64_t sequence) {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.sequence = sequence;
    return snapshot;
}

TEST(AsyncStateTest, ThreeSnapshotsWhileTheUiThreadIsBlockedApplyOnceWithTheThird) {
    std::vector<std::uint64_t> applied;
    const auto state = std::make_shared<AsyncState>(
        [&](const runtime::MonitorSnapshot& snapshot) { applied.push_back(snapshot.sequence); });
    for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
        state->deliver_snapshot(snapshot_with_sequence(sequence));
    }
    state->drain();
    state->drain();
    EXPECT_EQ(applied, std::vector<std::uint64_t>({3}));
}

TEST(AsyncStateTest, ASnapshotDeliveredWhileOneAppliesIsAppliedAfterwards) {
    std::vector<std::uint64_t> applied;
    std::shared_ptr<AsyncState> state;
    state = std::make_shared<AsyncState>([&](const runtime::MonitorSnapshot& snapshot) {
        applied.push_back(snapshot.sequence);
        if (snapshot.sequence == 1) {
            state->deliver_snapshot(snapshot_with_sequence(2));
        }
    });
    state->deliver_snapshot(snapshot_with_sequence(1));
    state->drain();
    EXPECT_EQ(applied, std::vector<std::uint64_t>({1}));
    state->drain();
    EXPECT_EQ(applied, std::vector<std::uint64_t>({1, 2}));
}

TEST(AsyncStateTest, TheSnapshotKeepsSharingItsFlowList) {
    const runtime::MonitorSnapshot* applied = nullptr;
    client::SharedFlowList seen;
    const auto state = std::make_shared<AsyncState>([&](const runtime::MonitorSnapshot& snapshot) {
        applied = &snapshot;
        seen = snapshot.flows;
    });
    runtime::MonitorSnapshot snapshot = snapshot_with_sequence(1);
    snapshot.flows = std::make_shared<const std::vector<client::FlowRecord>>(3);
    state->deliver_snapshot(snapshot);
    state->drain();
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(seen.get(), snapshot.flows.get());
}

runtime::MonitorSnapshot snapshot_with_applications(std::uint64_t sequence, std::vector<std::string> keys) {
    runtime::MonitorSnapshot snapshot = snapshot_with_sequence(sequence);
    for (std::string& key : keys) {
        client::ApplicationSummary& row = snapshot.applications.emplace_back();
        row.key = std::move(key);
        row.display_name = "name of " + row.key;
        row.services = {"service of " + row.key};
        row.send_rate = sequence;
    }
    snapshot.flows = std::make_shared<const std::vector<client::FlowRecord>>(2);
    return snapshot;
}

// Each snapshot is copied into the memory of one applied or skipped before, and what the
// UI thread gets is the new snapshot exactly; the one done with holds no shared list, which
// would keep the monitor model from reusing it.
TEST(AsyncStateTest, SnapshotsAreCopiedIntoTheMemoryOfThoseDoneWith) {
    std::vector<runtime::MonitorSnapshot> applied;
    std::vector<const void*> first_key_buffers;
    const auto state = std::make_shared<AsyncState>([&](const runtime::MonitorSnapshot& snapshot) {
        applied.push_back(snapshot);
        first_key_buffers.push_back(snapshot.applications.empty() ? nullptr : snapshot.applications[0].key.data());
    });
    const runtime::MonitorSnapshot first =
        snapshot_with_applications(1, {"file:c:\\program files\\one.exe", "file:c:\\two.exe", "service:three"});
    const runtime::MonitorSnapshot second = snapshot_with_applications(2, {"file:c:\\program files\\new.exe"});
    const runtime::MonitorSnapshot skipped = snapshot_with_applications(3, {"service:skipped", "service:too"});
    const runtime::MonitorSnapshot third = snapshot_with_applications(4, {});
    state->deliver_snapshot(first);
    state->drain();
    state->deliver_snapshot(second);
    state->drain();
    state->deliver_snapshot(skipped);
    state->deliver_snapshot(third);
    state->drain();

    ASSERT_EQ(applied.size(), 3u);
    EXPECT_EQ(applied[0].applications, first.applications);
    EXPECT_EQ(applied[1].applications, second.applications);
    EXPECT_EQ(first_key_buffers[1], first_key_buffers[0]);
    EXPECT_EQ(applied[2].applications, third.applications);
    EXPECT_EQ(applied[2].sequence, 4u);
    EXPECT_EQ(applied[2].flows.get(), third.flows.get());
    for (const runtime::MonitorSnapshot* delivered : {&first, &second, &third}) {
        EXPECT_EQ(delivered->flows.use_count(), 2) << delivered->sequence;  // the test's and the copy in `applied`
    }
    EXPECT_EQ(skipped.flows.use_count(), 1);
}

TEST(AsyncStateTest, ATaskPostedAfterDetachNeverRuns) {
    const auto state = std::make_shared<AsyncState>();
    int runs = 0;
    state->post([&] { ++runs; });
    state->detach();
    state->post([&] { ++runs; });
    state->deliver_snapshot(snapshot_with_sequence(1));
    state->drain();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(state->alive());
}

TEST(AsyncStateTest, ATaskPostedByATaskRunsWithTheNextDrain) {
    const auto state = std::make_shared<AsyncState>();
    std::vector<int> order;
    state->post([&] {
        order.push_back(1);
        state->post([&] { order.push_back(2); });
    });
    state->drain();
    EXPECT_EQ(order, std::vector<int>({1}));
    state->drain();
    EXPECT_EQ(order, std::vector<int>({1, 2}));
}

TEST(AsyncStateTest, AThrowingTaskDropsTheRestOfItsBatchAndTheStateGoesOn) {
    const auto state = std::make_shared<AsyncState>();
    std::vector<int> order;
    state->post([&] { order.push_back(1); });
    state->post([] { throw std::runtime_error("task failed"); });
    state->post([&] { order.push_back(3); });
    EXPECT_THROW(state->drain(), std::runtime_error);
    state->post([&] { order.push_back(4); });
    state->drain();
    EXPECT_EQ(order, std::vector<int>({1, 4}));
}

TEST(AsyncStateTest, EachPostWakesTheWindowOnceItHasAHandle) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    MSG stale{};
    while (PeekMessageW(&stale, nullptr, wm_app_ui_tasks, wm_app_ui_tasks, PM_REMOVE)) {
        // left behind by the windows of earlier tests
    }
    const auto state = std::make_shared<AsyncState>();
    int runs = 0;
    state->post([&] { ++runs; });  // before the handle: queued, no message
    state->set_window(window);
    state->post([&] { ++runs; });
    state->post([&] { ++runs; });
    int wake_ups = 0;
    MSG message{};
    while (PeekMessageW(&message, window, wm_app_ui_tasks, wm_app_ui_tasks, PM_REMOVE)) {
        ++wake_ups;
        state->drain();
    }
    EXPECT_EQ(wake_ups, 2);
    EXPECT_EQ(runs, 3);
    DestroyWindow(window);
}

}  // namespace
}  // namespace vantrel::ui
