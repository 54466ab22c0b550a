// The serial worker thread and the process-wide gate of serial actions.
#include "Vantrel.App/operations/background_worker.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "Vantrel.App/display_format.h"

namespace vantrel::ui {

BackgroundWorker::BackgroundWorker() : shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([shared = shared_] { run_loop(shared); });
}

BackgroundWorker::~BackgroundWorker() {
    stop();
}

void BackgroundWorker::run_loop(const std::shared_ptr<Shared>& shared) noexcept {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->tasks.empty(); });
        if (shared->stopping) {
            break;
        }
        std::function<void()> task = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that still throws must not end the worker.
        }
        task = nullptr;
        lock.lock();
    }
    shared->finished = true;
    shared->changed.notify_all();
}

void BackgroundWorker::post(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stopping) {
            return;
        }
        shared_->tasks.push_back(std::move(task));
    }
    shared_->changed.notify_all();
}

bool BackgroundWorker::stop(std::chrono::milliseconds max_wait) {
    if (!thread_.joinable()) {
        return false;  // stopped before: joined, or given up on
    }
    std::deque<std::function<void()>> dropped;
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        dropped.swap(shared_->tasks);
        shared_->changed.notify_all();
        finished = shared_->changed.wait_for(lock, max_wait, [&] { return shared_->finished; });
    }
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
    return finished;
}

std::wstring current_exception_text(const wchar_t* fallback) {
    try {
        throw;
    } catch (const std::exception& error) {
        std::wstring text = to_utf16(error.what());
        return text.empty() ? std::wstring(fallback) : text;
    } catch (...) {
        return fallback;
    }
}

bool SerialActions::start(std::shared_ptr<UiHandoff> handoff, SerialActionKind kind, SerialOperation operation,
                          Completion completion) {
    if (busy_->exchange(true)) {
        return false;
    }
    worker_.post([busy = busy_, handoff = std::move(handoff), kind, operation = std::move(operation),
                  completion = std::move(completion)]() mutable {
        if (!handoff->alive()) {
            busy->store(false);
            return;
        }
        std::wstring error;
        try {
            error = operation();
        } catch (...) {
            error = current_exception_text(L"Operation failed");
        }
        busy->store(false);
        handoff->post(
            [kind, error = std::move(error), completion = std::move(completion)] { completion(kind, error); });
    });
    return true;
}

}  // namespace vantrel::ui
