// The failures with which the agent refuses to start for a reason the user can act on, each
// carrying its `AgentRefusal` beside its text.
#pragma once

#include <stdexcept>
#include <string>

#include "base/agent_refusal.h"

namespace vantrel {

// Thrown by the start-up steps of the live agent, its service and its worker. The text is
// the failure's own, so consoles and logs read as before; the refusal is what the service
// worker exits with.
class StartRefusal : public std::runtime_error {
public:
    StartRefusal(AgentRefusal refusal, const std::string& text) : std::runtime_error(text), refusal_(refusal) {}

    AgentRefusal refusal() const noexcept { return refusal_; }

private:
    AgentRefusal refusal_;
};

// Runs the start-up step `step` and returns its result; a standard exception it throws
// becomes a refusal for `refusal` with the exception's text.
template <typename Step>
auto refuse_unless_done(AgentRefusal refusal, Step&& step) {
    try {
        return step();
    } catch (const StartRefusal&) {
        throw;
    } catch (const std::exception& error) {
        throw StartRefusal(refusal, error.what());
    }
}

}  // namespace vantrel
