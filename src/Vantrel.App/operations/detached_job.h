// Work that runs on a short-lived thread of its own and reports to the UI thread of its window.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Vantrel.App/operations/background_worker.h"
#include "Vantrel.App/operations/ui_handoff.h"
#include "client/agent_messages.h"

namespace vantrel::ui {

// Starts the function on a new thread and detaches it (the default); tests run it in place
// or keep it for later.
using ThreadStarter = std::function<void(std::function<void()> body)>;
ThreadStarter detached_thread_starter();

// What a finished job hands back: its result, or the error text of its failure.
template <typename Result>
struct JobOutcome {
    std::optional<Result> result;  // absent when the work failed
    std::wstring error;            // empty on success
    std::string agent_code;        // the agent's code when it refused with its "error" reply
};

// Runs `work` through `start` and posts `finish` with its outcome through `handoff`, which
// drops it once the window is gone. The thread holds only the hand-off and what `work` and
// `finish` captured, so nothing of the window is touched off the UI thread.
template <typename Result, typename Work, typename Finish>
void run_detached_job(const ThreadStarter& start, std::shared_ptr<UiHandoff> handoff, const wchar_t* failure_text,
                      Work work, Finish finish) {
    start([handoff = std::move(handoff), failure_text, work = std::move(work), finish = std::move(finish)]() mutable {
        JobOutcome<Result> outcome;
        try {
            outcome.result.emplace(work());
        } catch (const client::AgentError& refusal) {
            outcome.agent_code = refusal.code();
            outcome.error = current_exception_text(failure_text);
        } catch (...) {
            outcome.error = current_exception_text(failure_text);
        }
        handoff->post(
            [finish = std::move(finish), outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
    });
}

}  // namespace vantrel::ui
