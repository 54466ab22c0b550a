// The process's one serial worker thread, and the serial actions that run on it one at a time:
// enabling or retrying a network policy and writing an export file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Vantrel.App/operations/ui_handoff.h"

namespace vantrel::ui {

// Runs posted tasks one at a time, in the order posted, on a thread of its own. Made once by
// the program before the first window and stopped after the message loop. `post` from any
// thread; `stop` from any thread but the worker's.
//
// The queue lives in a state shared with the thread, so a worker that `stop` gave up waiting
// for (a task stuck past the limit) touches nothing that was destroyed meanwhile.
class BackgroundWorker {
public:
    static constexpr std::chrono::milliseconds default_stop_wait{12000};

    BackgroundWorker();
    ~BackgroundWorker();  // stops
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queued at the back; destroyed unrun once the worker is stopping.
    void post(std::function<void()> task);

    // Drops the tasks not yet started and lets a running one finish, waiting at most
    // `max_wait` for it; past that the thread is left to end on its own (the process exits
    // anyway) and false comes back. Later calls return false at once.
    bool stop(std::chrono::milliseconds max_wait = default_stop_wait);

private:
    struct Shared {
        std::mutex mutex;  // guards the three below; never held while a task runs
        std::condition_variable changed;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        bool finished = false;  // the thread has left its loop
    };

    static void run_loop(const std::shared_ptr<Shared>& shared) noexcept;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

enum class SerialActionKind : std::uint32_t {
    policy_operation = 1,
    table_export = 2,
};

// Runs on the worker and returns the error text to show; empty means success. It captures
// copies of all it needs and never touches a window.
using SerialOperation = std::function<std::wstring()>;

// The one gate in front of the worker: at most one serial action is queued or running in the
// whole process. UI thread for `start`; `busy` anywhere.
class SerialActions {
public:
    // Runs on the starting window's UI thread with the action's kind and error text.
    using Completion = std::function<void(SerialActionKind kind, const std::wstring& error)>;

    explicit SerialActions(BackgroundWorker& worker) : worker_(worker) {}

    // False, and nothing queued, while another action is queued or running. Otherwise the
    // operation runs on the worker unless the window is gone by then; the busy flag clears
    // as soon as it has run (before its completion reaches the window), and the completion
    // is posted through `handoff`. A throwing operation reports its message (or
    // "Operation failed" for what is no standard exception) as its error text.
    bool start(std::shared_ptr<UiHandoff> handoff, SerialActionKind kind, SerialOperation operation,
               Completion completion);
    bool busy() const noexcept { return busy_->load(); }

private:
    BackgroundWorker& worker_;  // not owned; outlives every window
    // Shared with the queued task, which may outlive this gate when the exit gives up on it.
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

// The error text of the exception being handled: a standard exception's message (UTF-8)
// as UTF-16, else (or when that is empty) `fallback`, so a failure never reads as success.
// Only inside a catch block.
std::wstring current_exception_text(const wchar_t* fallback);

}  // namespace vantrel::ui
