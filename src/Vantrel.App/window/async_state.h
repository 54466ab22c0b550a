// The one meeting point between a page window and the threads that report to it: a queue of
// tasks run on the UI thread, the newest undelivered monitor snapshot, and the wake-up message,
// refusing all of it once the window is gone.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Vantrel.App/operations/ui_handoff.h"
#include "client/monitor_session.h"

namespace vantrel::ui {

// The message that wakes a window to run its tasks.
inline constexpr UINT wm_app_ui_tasks = WM_APP + 0x310;

// Held in shared ownership by its window, the session callback and every task or job that
// will post to it, so a late post after the window is gone is harmless. `post` and
// `deliver_snapshot` may come from any thread; the rest runs on the UI thread.
class AsyncState final : public UiHandoff, public std::enable_shared_from_this<AsyncState> {
public:
    using SnapshotHandler = std::function<void(const runtime::MonitorSnapshot&)>;

    // `apply` runs on the UI thread with the newest snapshot, which it may read only until
    // it returns; it may be empty while nothing is delivered.
    explicit AsyncState(SnapshotHandler apply = {});

    // Queues the task and wakes the window (once per task); dropped after detach. A task
    // posted before the window has a handle runs with the first drain after it has one.
    void post(Task task) override;
    // Keeps a copy of the snapshot (its lists stay shared), replacing one not yet applied,
    // and queues an apply task unless one is queued already: a slow UI thread skips the
    // snapshots in between instead of falling behind. The copy is made into a snapshot
    // applied or skipped before, its application rows keeping their texts' buffers: a new
    // copy of ten thousand rows every second took about 15 ms, and freeing it 2 ms more.
    void deliver_snapshot(const runtime::MonitorSnapshot& snapshot);
    // Runs the queued tasks in order until one throws (the rest are dropped and the exception
    // propagates) or the state is detached. Tasks posted meanwhile wait for the next drain.
    void drain();
    // From now on nothing posted runs; queued tasks and the pending snapshot are released.
    void detach();

    void set_window(HWND window) noexcept { window_.store(window); }
    bool alive() const noexcept override { return alive_.load(); }

private:
    using SnapshotCopy = std::unique_ptr<runtime::MonitorSnapshot>;

    void apply_pending_snapshot();
    // Keeps a snapshot that is done with, without its shared lists (which would keep the
    // monitor model from reusing them), for the next copy; drops it when one is kept already.
    void keep_spare(SnapshotCopy snapshot);

    std::atomic<bool> alive_{true};
    std::atomic<HWND> window_{nullptr};
    SnapshotHandler apply_;  // set at construction, read on the UI thread only
    std::mutex mutex_;       // guards the four below; never held while a task runs or a message is posted
    std::vector<Task> tasks_;
    SnapshotCopy pending_snapshot_;
    SnapshotCopy spare_snapshot_;  // read by no one: the next copy is made into it
    bool apply_posted_ = false;
};

}  // namespace vantrel::ui
