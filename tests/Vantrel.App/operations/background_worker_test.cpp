// The serial worker: order, stopping with a hung task, and the one-action-at-a-time gate.
#include "Vantrel.App/operations/background_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Vantrel.App/operations/operation_fakes.h"

namespace vantrel::ui {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundWorkerTest, RunsTasksInPostedOrderAndDropsQueuedOnesAtStop) {
    BackgroundWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> first_started;
    std::vector<int> order;
    worker.post([&] {
        order.push_back(1);
        first_started.set_value();
        released.wait();
    });
    worker.post([&] { order.push_back(2); });
    first_started.get_future().wait();
    worker.post([&] { order.push_back(3); });
    std::thread stopper([&] { EXPECT_TRUE(worker.stop(5000ms)); });
    // Once the worker is stopping, post destroys a task at once: a probe whose state is gone
    // right after its post shows that the stop has begun, however slowly the stopper started.
    for (bool stopping = false; !stopping; std::this_thread::sleep_for(1ms)) {
        auto probe = std::make_shared<int>();
        const std::weak_ptr<int> watched = probe;
        worker.post([probe = std::move(probe)] {});
        stopping = watched.expired();
    }
    release.set_value();
    stopper.join();
    worker.post([&] { order.push_back(4); });
    EXPECT_EQ(order, (std::vector<int>{1}));
}

TEST(BackgroundWorkerTest, RunsEveryTaskWhileRunning) {
    BackgroundWorker worker;
    std::promise<std::vector<int>> done;
    auto order = std::make_shared<std::vector<int>>();
    for (int i = 0; i < 5; ++i) {
        worker.post([order, i] { order->push_back(i); });
    }
    worker.post([&] { done.set_value(*order); });
    EXPECT_EQ(done.get_future().get(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(BackgroundWorkerTest, StopGivesUpOnAHungTaskAfterItsLimit) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto started = std::make_shared<std::promise<void>>();
    auto before = std::chrono::steady_clock::now();
    {
        BackgroundWorker worker;
        worker.post([released, started] {
            started->set_value();
            released.wait();
        });
        started->get_future().wait();
        before = std::chrono::steady_clock::now();
        EXPECT_FALSE(worker.stop(200ms));
        EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
    }  // the destructor's stop returns at once too
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The worker outlived its object; letting it finish now must touch nothing freed.
    release->set_value();
    std::this_thread::sleep_for(100ms);
}

struct Completed {
    SerialActionKind kind{};
    std::wstring error;
};

class SerialActionsTest : public ::testing::Test {
protected:
    bool start(SerialOperation operation, SerialActionKind kind = SerialActionKind::policy_operation) {
        return actions.start(handoff, kind, std::move(operation),
                             [this](SerialActionKind done, const std::wstring& error) {
                                 completed.push_back({done, error});
                             });
    }
    // Waits for the worker to post the completion, then runs it as the UI thread would.
    void finish() {
        ASSERT_TRUE(handoff->wait_for_task());
        handoff->drain();
    }

    BackgroundWorker worker;
    SerialActions actions{worker};
    std::shared_ptr<testing::QueueHandoff> handoff = std::make_shared<testing::QueueHandoff>();
    std::vector<Completed> completed;
};

TEST_F(SerialActionsTest, ASecondActionIsRefusedWhileOneRunsAndAcceptedAfterIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(start([released] {
        released.wait();
        return std::wstring();
    }));
    bool second_ran = false;
    EXPECT_FALSE(start(
        [&] {
            second_ran = true;
            return std::wstring();
        },
        SerialActionKind::table_export));
    EXPECT_TRUE(actions.busy());
    release.set_value();
    finish();
    EXPECT_FALSE(actions.busy());
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].kind, SerialActionKind::policy_operation);
    EXPECT_EQ(completed[0].error, L"");
    EXPECT_FALSE(second_ran);
    EXPECT_TRUE(start([] { return std::wstring(L"second"); }, SerialActionKind::table_export));
    finish();
    EXPECT_EQ(completed.back().error, L"second");
}

TEST_F(SerialActionsTest, FailuresBecomeErrorTexts) {
    const struct {
        SerialOperation operation;
        std::wstring expected;
    } cases[] = {
        {[]() -> std::wstring { throw std::runtime_error("The Agent did not answer in time"); },
         L"The Agent did not answer in time"},
        {[]() -> std::wstring { throw std::runtime_error("Zugriff verweigert \xC3\xA4"); },
         L"Zugriff verweigert \u00E4"},
        {[]() -> std::wstring { throw 42; }, L"Operation failed"},
        {[]() -> std::wstring { throw std::runtime_error(""); }, L"Operation failed"},
        {[] { return std::wstring(L"Network policy was not activated."); }, L"Network policy was not activated."},
    };
    for (const auto& test : cases) {
        ASSERT_TRUE(start(test.operation));
        finish();
        EXPECT_EQ(completed.back().error, test.expected);
        EXPECT_FALSE(actions.busy());
    }
}

TEST_F(SerialActionsTest, AnActionOfAClosedWindowIsSkippedAndFreesTheGate) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto other = std::make_shared<testing::QueueHandoff>();
    // Hold the worker so the next action is still queued when its window closes.
    worker.post([released] { released.wait(); });
    bool ran = false;
    ASSERT_TRUE(start([&] {
        ran = true;
        return std::wstring();
    }));
    handoff->close();
    release.set_value();
    std::promise<void> drained;
    worker.post([&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(actions.busy());
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(actions.start(
        other, SerialActionKind::table_export, [] { return std::wstring(); },
        [](SerialActionKind, const std::wstring&) {}));
}

TEST_F(SerialActionsTest, TheGateOpensBeforeTheCompletionRuns) {
    ASSERT_TRUE(start([] { return std::wstring(); }));
    ASSERT_TRUE(handoff->wait_for_task());
    EXPECT_FALSE(actions.busy());
    EXPECT_TRUE(completed.empty());
    handoff->drain();
    EXPECT_EQ(completed.size(), 1u);
}

}  // namespace
}  // namespace vantrel::ui
