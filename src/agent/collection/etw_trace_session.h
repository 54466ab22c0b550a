// The agent's real-time trace session: kernel network and DNS-client events, consumed on
// a ProcessTrace thread and handed to the collector's sinks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>

#include <windows.h>

#include <evntcons.h>
#include <evntrace.h>

#include "agent/collection/etw_api.h"
#include "agent/collection/etw_run_statistics.h"
#include "agent/collection/network_event.h"
#include "agent/identity/time_base.h"

namespace vantrel {

inline constexpr wchar_t etw_session_name[] = L"Vantrel-Kernel-Network-Diagnostics";

// Microsoft-Windows-Kernel-Network and Microsoft-Windows-DNS-Client.
inline constexpr GUID kernel_network_provider = {
    0x7dd42a49, 0x5329, 0x4832, {0x8d, 0xfd, 0x43, 0xd9, 0x79, 0x15, 0x3a, 0x88}};
inline constexpr GUID dns_client_provider = {
    0x1c95126e, 0x7eea, 0x49a9, {0xa3, 0xfe, 0xa3, 0x78, 0xb0, 0x3d, 0xdb, 0x4d}};

// What the event callback works with during one run. Built by the run on the controller
// thread; the callback touches it on the ProcessTrace thread, and the run reads the
// counters after joining that thread (hence atomics).
struct EtwTraceContext {
    NetworkEventSink network_sink;                      // may be empty: kernel events are then ignored
    DnsResolutionSink dns_sink;                         // may be empty: DNS events are then ignored
    TimeBase time_base;                                 // this run's anchor; event timestamps are raw counter ticks
    std::atomic<std::uint64_t> kernel_event_number{0};  // the last sequence handed out
    std::atomic<std::uint64_t> parse_failures{0};
    std::atomic<std::uint64_t> unsupported_events{0};
};

// The properties record of the session with room for its name, which the system
// fills in behind the record.
struct EtwSessionProperties {
    EVENT_TRACE_PROPERTIES record;
    wchar_t name[std::size(etw_session_name)];
};

// Owns one run of the named real-time session: started, providers enabled, stopped.
// Owned by one run on the controller thread; the destructor stops a running session.
class EtwTraceSession {
public:
    explicit EtwTraceSession(EtwApi& api) noexcept : api_(api) {}
    ~EtwTraceSession() { stop(); }

    EtwTraceSession(const EtwTraceSession&) = delete;
    EtwTraceSession& operator=(const EtwTraceSession&) = delete;

    // Stops a session of the same name left behind by an earlier process, then starts
    // this one. Throws std::system_error "StartTraceW failed".
    void start();
    // Throws std::system_error "EnableTraceEx2 failed" (kernel network) or
    // "EnableTraceEx2 DNS Client failed".
    void enable_providers();
    // Ends the session, which ends its ProcessTrace, and records the final counts.
    void stop() noexcept;

    std::uint32_t events_lost() const noexcept { return properties_.record.EventsLost; }
    std::uint32_t buffers_lost() const noexcept { return properties_.record.RealTimeBuffersLost; }

private:
    static EtwSessionProperties make_properties() noexcept;

    EtwApi& api_;  // not owned
    EtwSessionProperties properties_ = make_properties();
    TRACEHANDLE handle_ = 0;  // 0 while no session runs
};

// The session's event callback; `record->UserContext` is the run's EtwTraceContext.
// Never throws: an event lost to an exception counts as a parse failure.
void WINAPI on_event_record(EVENT_RECORD* record) noexcept;

// One run of the session: starts it, consumes events into the sinks until `stop_event`
// (a manual-reset event the caller owns and signals) is set, stops it and returns the
// run's counts. Throws std::system_error "StartTraceW failed", "EnableTraceEx2 failed",
// "EnableTraceEx2 DNS Client failed", "OpenTraceW failed" or "ProcessTrace failed", and
// std::runtime_error "Trace session ended before the stop" when the session was stopped
// from outside, so that the caller restarts it. Leaves no session behind on any path.
EtwRunStatistics run_trace_session(EtwApi& api, HANDLE stop_event, NetworkEventSink network_sink,
                                   DnsResolutionSink dns_sink);

// How the collector runs its trace: run_trace_session with the system's functions, or a
// stand-in under test.
using TraceRunner = std::function<EtwRunStatistics(HANDLE stop_event, NetworkEventSink, DnsResolutionSink)>;

}  // namespace vantrel
