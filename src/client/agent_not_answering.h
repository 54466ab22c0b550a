// The failure of an agent that is there but gives no answer in time, told apart from an agent
// that is missing: no other agent can take its place while it holds its pipe.
#pragma once

#include <stdexcept>

namespace vantrel::client {

// Raised when an agent keeps a connection open without sending what it owes within the time
// given, and, on the live pipe, when it holds every instance of the pipe past the wait for
// one. Its text says which.
class AgentNotAnswering : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vantrel::client
