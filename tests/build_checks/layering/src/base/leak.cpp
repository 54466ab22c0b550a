// Fixture: a base file that reaches up into the agent.
#include "agent/store/store.h"
