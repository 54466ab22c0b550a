// The server end of a connection against clients that never write, never read or stall
// mid-frame: every wait ends at the connection's time limit or at the loop's stop.
#include "agent/host/pipe_connection.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/agent/blocking_pipe_stream.h"
#include "support/agent/test_pipe_client.h"
#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

constexpr char missed_limit[] = "Named pipe client missed its time limit";
constexpr char stopped[] = "Named pipe connection stopped";

// A connected pair: the server end overlapped, as the agent creates it, and a client end
// that the test drives with blocking calls.
struct ConnectedPipe {
    ConnectedPipe()
        : name(testing::unique_pipe_name()),
          server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr)),
          client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)),
          client_stream(client.get()) {
        EXPECT_TRUE(server);
        EXPECT_TRUE(client);
    }

    std::wstring name;
    UniqueFileHandle server;
    UniqueFileHandle client;
    testing::BlockingPipeStream client_stream;
    CallWatchdog flush_watchdog;  // the serving thread's
};

std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "nothing thrown";
}

std::string frame_prefix(std::uint32_t length) {
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
}

TEST(PipeConnectionTest, ClientThatNeverWritesOrStallsMidFrameMissesTheLimit) {
    const struct {
        const char* name;
        std::string sent;  // what the client sends before it stalls
    } cases[] = {
        {"nothing", ""},
        {"half a length", frame_prefix(2).substr(0, 2)},
        {"half a payload", frame_prefix(4) + "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPipe pipe;
        if (!c.sent.empty()) {
            write_pipe_bytes(pipe.client_stream, c.sent);
        }
        testing::FakeWaitClock clock;
        PipeConnection connection(pipe.server.get(), {}, milliseconds(5000), pipe.flush_watchdog, clock);

        EXPECT_EQ(failure_of([&] { read_frame(connection); }), missed_limit);
        EXPECT_EQ(clock.elapsed(), milliseconds(5000));
        for (const milliseconds slice : clock.pauses()) {
            EXPECT_LE(slice, milliseconds(25));
        }
        // The stream may be cut anywhere: nothing more goes either way, and at once.
        EXPECT_EQ(failure_of([&] { write_frame(connection, "{}"); }), missed_limit);
        EXPECT_EQ(clock.elapsed(), milliseconds(5000));
    }
}

TEST(PipeConnectionTest, ClientThatNeverReadsMissesTheLimitOfEachStep) {
    // A frame larger than the pipe's buffer cannot go out; a small one can, but the flush
    // at the end of the connection waits for the client to read it.
    const struct {
        const char* name;
        std::size_t payload_bytes;
        bool flush;
    } cases[] = {
        {"a frame beyond the buffer", 1 << 20, false},
        {"the flush of a buffered frame", 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPipe pipe;
        testing::FakeWaitClock clock;
        PipeConnection connection(pipe.server.get(), {}, milliseconds(5000), pipe.flush_watchdog, clock);
        connection.limit_time(milliseconds(10000));
        EXPECT_EQ(failure_of([&] {
                      write_frame(connection, std::string(c.payload_bytes, 'x'));
                      if (c.flush) {
                          connection.flush();
                      }
                  }),
                  missed_limit);
        if (c.flush) {
            // The flush's watchdog goes on moving the clock until it is dismissed.
            EXPECT_GE(clock.elapsed(), milliseconds(10000));
        } else {
            EXPECT_EQ(clock.elapsed(), milliseconds(10000));
        }
    }
}

TEST(PipeConnectionTest, ClientThatKeepsUpIsServedAndTheFlushWaitsForItsReading) {
    ConnectedPipe pipe;
    PipeConnection connection(pipe.server.get(), {}, milliseconds(20000), pipe.flush_watchdog);
    write_frame(pipe.client_stream, "{\"n\":1}");
    EXPECT_EQ(read_frame(connection), "{\"n\":1}");

    const std::string large(1 << 20, 'x');
    std::string taken;
    std::thread reader([&] {
        std::this_thread::sleep_for(milliseconds(200));
        taken = read_frame(pipe.client_stream);
    });
    write_frame(connection, large);
    connection.flush();
    reader.join();
    EXPECT_EQ(taken, large);
}

TEST(PipeConnectionTest, StopEndsAWaitingTransferWithinASlice) {
    const struct {
        const char* name;
        std::function<void(PipeConnection&)> transfer;
    } cases[] = {
        {"read", [](PipeConnection& connection) { read_frame(connection); }},
        {"write", [](PipeConnection& connection) { write_frame(connection, std::string(1 << 20, 'x')); }},
        {"flush",
         [](PipeConnection& connection) {
             write_frame(connection, "{}");
             connection.flush();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedPipe pipe;
        std::stop_source stop;
        testing::FakeWaitClock clock(0, testing::FakeWaitClock::Hold::briefly);  // held: only the stop can end the wait
        PipeConnection connection(pipe.server.get(), stop.get_token(), milliseconds(5000), pipe.flush_watchdog, clock);
        std::thread stopper([&] {
            std::this_thread::sleep_for(milliseconds(100));
            stop.request_stop();
        });
        // The clock stands still, so the transfer ends only if the stop ends it.
        EXPECT_EQ(failure_of([&] { c.transfer(connection); }), stopped);
        stopper.join();
    }
}

TEST(PipeConnectionTest, ClientThatLeftIsAFailureOfItsOwn) {
    ConnectedPipe pipe;
    PipeConnection connection(pipe.server.get(), {}, milliseconds(5000), pipe.flush_watchdog);
    pipe.client.reset();
    try {
        read_frame(connection);
        ADD_FAILURE() << "read from a client that left";
    } catch (const std::system_error& error) {
        EXPECT_TRUE(is_departed_client_error(static_cast<DWORD>(error.code().value()))) << error.code().value();
    }
    EXPECT_NO_THROW(connection.flush());
}

}  // namespace
}  // namespace vantrel
