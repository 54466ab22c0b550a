// The desktop's end of a connection to a pipe server under test.
#pragma once

#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/unique_handle.h"
#include "support/agent/blocking_pipe_stream.h"

namespace vantrel::testing {

// The desktop's hello, the first frame of every connection.
inline constexpr char hello_request[] =
    R"({"protocolVersion":1,"messageType":"helloRequest","sequence":0,"payload":{"minimumVersion":1,"maximumVersion":1}})";

// The desktop's request of `type` with sequence 1; `payload` holds the payload's members
// without its braces.
std::string protocol_request(std::string_view type, std::string_view payload);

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
    BlockingPipeStream connection_;
};

// Blocks until the server has an instance of `pipe_name` waiting for a client. Throws
// when none came within a minute.
void wait_for_listening_server(const std::wstring& pipe_name);

// Runs a serving loop that ends on a stop request on a thread of its own. The loop is
// stopped and waited for when the object goes, also when the test fails on the way:
// otherwise a failed assertion would leave the test waiting for a loop nobody stops.
// Owned by one test thread.
class StoppableServer {
public:
    explicit StoppableServer(std::function<void(std::stop_token)> serve);
    ~StoppableServer();
    StoppableServer(const StoppableServer&) = delete;
    StoppableServer& operator=(const StoppableServer&) = delete;

    // Requests the stop and waits for the loop; rethrows what the loop threw.
    void stop();

private:
    std::stop_source stop_;
    std::future<void> loop_;
};

}  // namespace vantrel::testing
