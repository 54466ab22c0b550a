#include "client/agent_pipe_client.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/win32_error.h"
#include "client/request_writer.h"
#include "client/stoppable_pause.h"

namespace vantrel::client {
namespace {

constexpr std::size_t length_prefix_size = 4;
constexpr std::int64_t wait_forever_ms = 0xFFFFFFFF;

// The agent closes each pipe instance after its connection and creates the next one: the
// name is missing for a moment in between. An agent that is not running stays missing.
// A wait that fails otherwise than by timing out finds no pipe to wait for either: the
// system says ERROR_FILE_NOT_FOUND, and Wine at times 676 while an instance is replaced.
constexpr std::chrono::milliseconds missing_pipe_grace{1000};
// The gap usually lasts a millisecond or two: the pauses between tries start that short
// and double up to the longest, so a missing agent still costs little.
constexpr std::chrono::milliseconds first_missing_pipe_retry{1};
constexpr std::chrono::milliseconds longest_missing_pipe_retry{20};
// Each wait for a busy instance is this long at most, so the stop and the time-out are
// looked at in between; a wait ends at once when an instance comes free.
constexpr std::chrono::milliseconds busy_pipe_slice{25};
// A live agent answers the hello at once. However short the wait for the pipe was (0 only
// takes a free instance), the reply gets this long on a loaded machine.
constexpr std::int64_t least_hello_wait_ms = 2000;

}  // namespace

AgentPipeClient::AgentPipeClient(std::wstring pipe_name, std::stop_token stop, AgentPipeSystem system)
    : pipe_name_(std::move(pipe_name)), stop_(std::move(stop)), system_(system) {}

AgentPipeClient::TimePoint AgentPipeClient::deadline_after(std::int64_t timeout_ms) const {
    if (timeout_ms >= wait_forever_ms) {
        return OverlappedTransfers::no_deadline;
    }
    return system_.clock->now() + std::chrono::milliseconds(std::max<std::int64_t>(timeout_ms, 0));
}

void AgentPipeClient::connect(std::int64_t timeout_ms) {
    close();
    connect_timeout_ms_ = timeout_ms;
    UniqueFileHandle pipe = open_pipe(deadline_after(timeout_ms));
    verify_agent_pipe_server(pipe.get(), *system_.inspector);
    transfers_.emplace(pipe.get(), *system_.clock);
    pipe_ = std::move(pipe);
    deadline_ = OverlappedTransfers::no_deadline;
}

AgentPipeClient::OpenAttempt AgentPipeClient::try_open(TimePoint deadline) {
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - system_.clock->now());
    const auto wait = std::clamp(remaining, std::chrono::milliseconds(1), busy_pipe_slice);
    OpenAttempt attempt;
    attempt.error = system_.opener->wait_for_instance(pipe_name_, static_cast<DWORD>(wait.count()));
    if (attempt.error != ERROR_SUCCESS) {
        attempt.missing = attempt.error != ERROR_SEM_TIMEOUT;
        return attempt;
    }
    attempt.call = "CreateFileW";
    attempt.pipe = system_.opener->open(pipe_name_, agent_pipe_open_access, agent_pipe_open_flags, attempt.error);
    if (!attempt.pipe && attempt.error != ERROR_FILE_NOT_FOUND && attempt.error != ERROR_PIPE_BUSY) {
        throw_win32_error(attempt.error, attempt.call);
    }
    attempt.missing = attempt.error == ERROR_FILE_NOT_FOUND;
    return attempt;
}

UniqueFileHandle AgentPipeClient::open_pipe(TimePoint deadline) {
    WaitClock& clock = *system_.clock;
    std::optional<TimePoint> missing_since;  // start of the current run of "no pipe to open"
    std::chrono::milliseconds missing_retry = first_missing_pipe_retry;
    for (;;) {
        OpenAttempt attempt = try_open(deadline);
        if (attempt.pipe) {
            return std::move(attempt.pipe);
        }
        const TimePoint now = clock.now();
        if (attempt.missing) {
            missing_since = missing_since.value_or(now);
            if (now >= std::min(deadline, *missing_since + missing_pipe_grace)) {
                throw_win32_error(attempt.error, attempt.call);
            }
            if (pause_unless_stopped(clock, stop_, missing_retry)) {
                fail_stopped();
            }
            missing_retry = std::min(2 * missing_retry, longest_missing_pipe_retry);
        } else {
            missing_since.reset();
            missing_retry = first_missing_pipe_retry;
            if (now >= deadline) {
                throw_win32_error(attempt.error, attempt.call);
            }
            if (stop_.stop_requested()) {
                fail_stopped();
            }
        }
    }
}

HelloMessage AgentPipeClient::handshake() {
    require_connection();
    deadline_ = deadline_after(std::max(connect_timeout_ms_, least_hello_wait_ms));
    write_frame(build_hello_request());
    const std::string reply = read_frame();
    deadline_ = OverlappedTransfers::no_deadline;
    HelloMessage hello = parse_hello_message(reply);
    if (hello.messageType != "hello" || hello.selectedVersion != 1) {
        throw std::runtime_error("The Agent returned an incompatible handshake");
    }
    return hello;
}

void AgentPipeClient::write_frame(std::string_view payload) {
    require_connection();
    if (payload.empty() || payload.size() > max_agent_frame_bytes) {
        throw std::invalid_argument("Agent frames must contain 1 byte to 16 MiB");
    }
    std::array<char, length_prefix_size> prefix{};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        prefix[i] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    write_all(std::string_view(prefix.data(), prefix.size()));
    write_all(payload);
}

std::string AgentPipeClient::read_frame() {
    std::string payload;
    read_frame(payload);
    return payload;
}

void AgentPipeClient::read_frame(std::string& payload) {
    require_connection();
    std::array<char, length_prefix_size> prefix{};
    read_exactly(prefix.data(), prefix.size());
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    }
    if (length == 0 || length > max_agent_frame_bytes) {
        throw std::runtime_error("The Agent returned an invalid frame length");
    }
    payload.resize(length);
    read_exactly(payload.data(), payload.size());
}

void AgentPipeClient::limit_time(std::int64_t timeout_ms) {
    deadline_ = deadline_after(timeout_ms);
}

void AgentPipeClient::remove_time_limit() noexcept {
    deadline_ = OverlappedTransfers::no_deadline;
}

void AgentPipeClient::close() noexcept {
    transfers_.reset();
    pipe_.reset();
}

void AgentPipeClient::require_connection() const {
    if (!pipe_) {
        throw std::logic_error("The Agent pipe is not connected");
    }
}

void AgentPipeClient::read_exactly(char* buffer, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const std::size_t got = taken(transfers_->read(buffer + done, size - done, stop_, deadline_, "ReadFile"));
        if (got == 0) {
            throw std::runtime_error("The Agent closed the pipe before a frame completed");
        }
        done += got;
    }
}

void AgentPipeClient::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t written = taken(transfers_->write(bytes.data(), bytes.size(), stop_, deadline_, "WriteFile"));
        if (written == 0) {
            throw std::runtime_error("Writing an Agent frame made no progress");
        }
        bytes.remove_prefix(written);
    }
}

// A transfer cut short may have left the stream mid-frame: the connection is given up.
std::size_t AgentPipeClient::taken(TransferResult result) {
    if (result.end == TransferEnd::done) {
        return result.count;
    }
    close();
    if (result.end == TransferEnd::timed_out) {
        throw AgentNotAnswering("The Agent did not answer in time");
    }
    fail_stopped();
}

void AgentPipeClient::fail_stopped() {
    throw std::runtime_error("The Agent link was stopped");
}

}  // namespace vantrel::client
