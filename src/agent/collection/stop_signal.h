// The request to stop a collector's thread, as a manual-reset event: a wait on the
// wait clock ends the moment it is raised, so no wait needs slicing to notice it.
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace vantrel {

// Owned by the component whose thread it stops. Any thread may raise and read it;
// `clear` is for the owner, before it starts its thread again.
class StopSignal {
public:
    StopSignal();  // throws std::system_error "CreateEventW failed"

    void raise() noexcept;
    void clear() noexcept;
    bool raised() const noexcept;
    HANDLE handle() const noexcept { return event_.get(); }

private:
    UniqueHandle event_;
};

}  // namespace vantrel
