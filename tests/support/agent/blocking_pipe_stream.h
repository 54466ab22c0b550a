// The client's end of an agent pipe as the desktop reads it: blocking calls, no time limits.
#pragma once

#include <cstddef>

#include <windows.h>

#include "agent/host/ipc_frame.h"

namespace vantrel::testing {

// Blocking ReadFile and WriteFile on a handle it does not own. A failed call throws
// std::system_error ("ReadFile failed", "WriteFile failed"). One thread at a time.
class BlockingPipeStream final : public ByteStream {
public:
    explicit BlockingPipeStream(HANDLE pipe) noexcept : pipe_(pipe) {}

    std::size_t read_some(char* buffer, std::size_t size) override;
    std::size_t write_some(const char* data, std::size_t size) override;

private:
    HANDLE pipe_;  // not owned
};

}  // namespace vantrel::testing
