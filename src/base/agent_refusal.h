// Why the agent refused to start, as a number both programs know: the service worker exits
// with it and the service stops with it as its service-specific exit code, from which the
// desktop tells the user the reason.
#pragma once

#include <cstdint>

namespace vantrel {

// Values stay fixed once released: a desktop reads what an agent of another build wrote.
enum class AgentRefusal : std::uint32_t {
    unspecified = 1,                // a failure without a reason of its own: the agent's usual exit code 1
    missing_rights = 10,            // not elevated
    foreign_instance_lock = 11,     // the instance mutex is no agent's and its owner unknown, or it cannot be made
    newer_database = 12,            // the history database has a schema newer than this build knows
    storage_unavailable = 13,       // the history database cannot be opened or made
    foreign_session = 14,           // the service was asked to serve a session of a user it was not installed for
    own_instance_lock = 15,         // a program of the user the agent serves made the instance mutex first
    other_user_instance_lock = 16,  // a program of another user made the instance mutex first
};

}  // namespace vantrel
