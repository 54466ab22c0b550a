// Fixture: policy may include store, which it links.
#include "agent/store/store.h"
