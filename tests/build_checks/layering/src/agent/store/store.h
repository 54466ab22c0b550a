// Fixture: store including policy, the edge that once made a cycle.
#include "agent/policy/policy.h"
#include "base/leak.h"
