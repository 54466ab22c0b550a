#include "client/agent_monitor_connection.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <windows.h>

#include "base/agent_endpoints.h"
#include "base/utf.h"
#include "base/win32_error.h"
#include "client/agent_pipe_client.h"

namespace vantrel::runtime {
namespace {

// One attempt's connection to the live pipe. Owned by the session's worker.
class AgentMonitorConnection final : public MonitorConnection {
public:
    AgentMonitorConnection(std::wstring pipe_name, std::stop_token stop, client::AgentPipeSystem system)
        : client_(std::move(pipe_name), std::move(stop), system) {}

    // The live pipe has one instance: one that stays busy past the wait is held by an agent
    // that does not let go of its last client, not by one that is missing.
    client::HelloMessage connect(std::int64_t timeout_ms) override {
        try {
            client_.connect(timeout_ms);
        } catch (const std::system_error& error) {
            const std::optional<std::uint32_t> code = win32_code(error.code());
            if (code == ERROR_SEM_TIMEOUT || code == ERROR_PIPE_BUSY) {
                throw client::AgentNotAnswering(error.what());
            }
            throw;
        }
        return client_.handshake();
    }

    client::SnapshotMessage read_snapshot() override {
        client_.limit_time(agent_silence_limit_ms);
        client_.read_frame(frame_);
        return client::parse_snapshot_message(frame_);
    }

    // Any other valid message is skipped, as long as a delta follows in time; a frame that
    // is no valid envelope fails here with the decoder's text.
    client::DeltaMessage read_delta(client::LiveRecords spare) override {
        client_.limit_time(agent_silence_limit_ms);
        for (;;) {
            client_.read_frame(frame_);
            if (client::peek_message_type(frame_).messageType == "delta") {
                return client::parse_delta_message_over(frame_, std::move(spare));
            }
        }
    }

private:
    client::AgentPipeClient client_;
    std::string frame_;  // every frame of the connection, one after the other
};

void write_to_debugger(std::string_view text) {
    OutputDebugStringW((L"Vantrel monitor session: " + utf8_to_utf16(text, InvalidText::replace) + L"\n").c_str());
}

}  // namespace

MonitorDependencies default_dependencies(AgentRefusalTexts texts, client::AgentPipeSystem system) {
    return {
        [system](std::stop_token stop) -> std::unique_ptr<MonitorConnection> {
            return std::make_unique<AgentMonitorConnection>(
                diagnostic_pipe_name(monitor_pipe_variable, monitor_pipe_name), std::move(stop), system);
        },
        [clock = system.clock](std::stop_token stop) { return make_agent_start_result(stop, *clock); },
        [texts = std::move(texts)] { return agent_start_outcome(stopped_agent_service_exit(), texts); },
        write_to_debugger,
    };
}

AgentStartResult make_agent_start_result(const std::stop_token& stop, WaitClock& clock) {
    return start_agent_service(stop, clock);
}

}  // namespace vantrel::runtime
