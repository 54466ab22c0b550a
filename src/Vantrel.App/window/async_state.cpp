// The UI-thread hand-off of a page window.
#include "Vantrel.App/window/async_state.h"

#include <utility>

namespace vantrel::ui {

AsyncState::AsyncState(SnapshotHandler apply) : apply_(std::move(apply)) {}

void AsyncState::post(Task task) {
    if (!alive_.load()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (!alive_.load()) {
            return;  // the task is destroyed outside the lock, with the caller's copy
        }
        tasks_.push_back(std::move(task));
    }
    if (const HWND window = window_.load(); window != nullptr) {
        // A failed post (a full queue) leaves the task queued for the next wake-up.
        PostMessageW(window, wm_app_ui_tasks, 0, 0);
    }
}

void AsyncState::deliver_snapshot(const runtime::MonitorSnapshot& snapshot) {
    SnapshotCopy copy;
    {
        const std::lock_guard lock(mutex_);
        copy.swap(spare_snapshot_);
    }
    if (copy) {
        *copy = snapshot;
    } else {
        copy = std::make_unique<runtime::MonitorSnapshot>(snapshot);
    }
    bool post_apply = false;
    {
        const std::lock_guard lock(mutex_);
        if (!alive_.load()) {
            return;
        }
        pending_snapshot_.swap(copy);  // `copy` now holds the one skipped, if any
        post_apply = !apply_posted_;   // else the queued apply task takes the newest snapshot
        apply_posted_ = true;
    }
    keep_spare(std::move(copy));
    if (post_apply) {
        post([self = shared_from_this()] { self->apply_pending_snapshot(); });
    }
}

void AsyncState::apply_pending_snapshot() {
    SnapshotCopy snapshot;
    {
        const std::lock_guard lock(mutex_);
        snapshot.swap(pending_snapshot_);
        apply_posted_ = false;  // a snapshot that arrives while this one applies queues anew
    }
    if (snapshot && apply_) {
        apply_(*snapshot);
    }
    keep_spare(std::move(snapshot));
}

void AsyncState::keep_spare(SnapshotCopy snapshot) {
    if (!snapshot) {
        return;
    }
    snapshot->flows.reset();
    snapshot->processes.reset();
    {
        const std::lock_guard lock(mutex_);
        if (alive_.load() && !spare_snapshot_) {
            spare_snapshot_.swap(snapshot);
        }
    }
    snapshot.reset();  // one not kept is freed outside the lock
}

void AsyncState::drain() {
    std::vector<Task> batch;
    {
        const std::lock_guard lock(mutex_);
        batch.swap(tasks_);
    }
    for (Task& task : batch) {
        if (!alive_.load()) {
            break;
        }
        task();  // an empty task throws std::bad_function_call, which ends the batch
    }
}

void AsyncState::detach() {
    alive_.store(false);
    window_.store(nullptr);
    std::vector<Task> dropped;
    SnapshotCopy snapshot;
    SnapshotCopy spare;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(tasks_);
        snapshot.swap(pending_snapshot_);
        spare.swap(spare_snapshot_);
        apply_posted_ = false;
    }
}

}  // namespace vantrel::ui
