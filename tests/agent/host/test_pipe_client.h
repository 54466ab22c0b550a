// The desktop's end of a connection to a pipe server under test.
#pragma once

#include <string>
#include <string_view>

#include "agent/host/pipe_connection.h"
#include "agent/identity/unique_handle.h"

namespace vantrel::testing {

// A pipe name no other test of this run uses.
std::wstring unique_pipe_name();

// Opens `pipe_name`, retrying while the server has not created its instance yet or the
// instance is busy. Owned by one test thread.
class TestPipeClient {
public:
    explicit TestPipeClient(const std::wstring& pipe_name);

    HANDLE handle() const noexcept { return pipe_.get(); }

    void write_frame(std::string_view payload);
    void write_bytes(std::string_view bytes);
    std::string read_frame();

    // True when the server hung up without sending anything more.
    bool server_hung_up();

private:
    UniqueFileHandle pipe_;
    PipeConnection connection_;
};

// Blocks until the server has an instance of `pipe_name` waiting for a client.
void wait_for_listening_server(const std::wstring& pipe_name);

}  // namespace vantrel::testing
