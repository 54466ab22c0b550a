// The connected server end of one agent pipe instance, as a connection handler sees it.
#pragma once

#include <cstddef>

#include <windows.h>

#include "agent/host/ipc_frame.h"

namespace vantrel {

// Reads and writes the pipe with blocking ReadFile and WriteFile calls. Does not own the
// handle: the serving loop that connected the instance disconnects and closes it. Used
// on the serving thread only.
class PipeConnection final : public ByteStream {
public:
    explicit PipeConnection(HANDLE pipe) noexcept : pipe_(pipe) {}

    // A failed call throws std::system_error ("ReadFile failed", "WriteFile failed");
    // a client that went away shows up as ERROR_BROKEN_PIPE or ERROR_NO_DATA.
    std::size_t read_some(char* buffer, std::size_t size) override;
    std::size_t write_some(const char* data, std::size_t size) override;

private:
    HANDLE pipe_;  // not owned
};

}  // namespace vantrel
