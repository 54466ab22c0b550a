#include "agent/collection/etw_trace_session.h"

#include <cstddef>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>

#include "agent/collection/dns_client_decoder.h"
#include "agent/collection/kernel_network_decoder.h"
#include "agent/collection/tdh_property_reader.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

constexpr ULONG qpc_clock = 1;      // Wnode.ClientContext: timestamps are raw counter ticks
constexpr UCHAR verbose_level = 5;  // TRACE_LEVEL_VERBOSE
constexpr ULONGLONG dns_keywords = 0x8000000000000000;
constexpr ULONG cancelled = ERROR_CANCELLED;  // 1223
constexpr ULONG instance_not_found = 4201;    // ERROR_WMI_INSTANCE_NOT_FOUND: the session already ended

// Closes the consumer handle of OpenTraceW through the api that opened it.
class TraceConsumer {
public:
    TraceConsumer(EtwApi& api, TRACEHANDLE handle) noexcept : api_(api), handle_(handle) {}
    ~TraceConsumer() { api_.close_trace(handle_); }

    TraceConsumer(const TraceConsumer&) = delete;
    TraceConsumer& operator=(const TraceConsumer&) = delete;

    TRACEHANDLE get() const noexcept { return handle_; }

private:
    EtwApi& api_;  // not owned
    TRACEHANDLE handle_;
};

void decode_kernel_event(EtwTraceContext& context, const EVENT_RECORD& record) {
    const EVENT_HEADER& header = record.EventHeader;
    const std::int64_t qpc = header.TimeStamp.QuadPart;
    // Numbered before decoding, so rejected events leave gaps instead of reusing numbers.
    const KernelEventStamp stamp{header.EventDescriptor.Id, header.EventDescriptor.Version,
                                 context.kernel_event_number.fetch_add(1) + 1, qpc, context.time_base.to_utc(qpc)};
    const std::span payload(static_cast<const std::uint8_t*>(record.UserData), record.UserDataLength);
    KernelDecodeResult result = KernelNetworkDecoder::decode_payload(stamp, payload);
    switch (result.status) {
    case KernelDecodeStatus::decoded: context.network_sink(std::move(*result.event)); break;
    case KernelDecodeStatus::unsupported: ++context.unsupported_events; break;
    default: ++context.parse_failures; break;
    }
}

void decode_dns_event(EtwTraceContext& context, const EVENT_RECORD& record) {
    const EVENT_HEADER& header = record.EventHeader;
    const TdhPropertyReader properties(record);
    auto event = DnsClientDecoder::decode(header.EventDescriptor.Id, header.ProcessId,
                                          context.time_base.to_utc(header.TimeStamp.QuadPart), properties);
    if (event) {
        context.dns_sink(std::move(*event));
    }
}

bool is_clean_end(ULONG result) {
    return result == ERROR_SUCCESS || result == cancelled || result == instance_not_found;
}

}  // namespace

EtwSessionProperties EtwTraceSession::make_properties() noexcept {
    EtwSessionProperties properties{};
    EVENT_TRACE_PROPERTIES& record = properties.record;
    // The record and the name, without the padding that rounds up the C++ type.
    record.Wnode.BufferSize = offsetof(EtwSessionProperties, name) + sizeof(properties.name);
    record.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    record.Wnode.ClientContext = qpc_clock;
    record.BufferSize = 64;  // KB
    record.MinimumBuffers = 4;
    record.MaximumBuffers = 64;
    record.LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
    record.LoggerNameOffset = offsetof(EtwSessionProperties, name);
    return properties;
}

void EtwTraceSession::start() {
    // A session of this name outlives a crashed agent and would block StartTraceW.
    EtwSessionProperties leftover = make_properties();
    api_.control_trace(0, etw_session_name, &leftover.record, EVENT_TRACE_CONTROL_STOP);

    properties_ = make_properties();
    TRACEHANDLE handle = 0;
    const ULONG result = api_.start_trace(&handle, etw_session_name, &properties_.record);
    if (result != ERROR_SUCCESS) {
        throw_win32_error(result, "StartTraceW failed");
    }
    handle_ = handle;
}

void EtwTraceSession::enable_providers() {
    struct Provider {
        const GUID& id;
        ULONGLONG match_any_keyword;
        const char* failure;
    };
    const Provider providers[] = {
        {kernel_network_provider, 0, "EnableTraceEx2 failed"},
        {dns_client_provider, dns_keywords, "EnableTraceEx2 DNS Client failed"},
    };
    for (const Provider& provider : providers) {
        ENABLE_TRACE_PARAMETERS parameters{};
        parameters.Version = ENABLE_TRACE_PARAMETERS_VERSION_2;
        const ULONG result = api_.enable_trace(handle_, provider.id, EVENT_CONTROL_CODE_ENABLE_PROVIDER, verbose_level,
                                               provider.match_any_keyword, 0, 0, &parameters);
        if (result != ERROR_SUCCESS) {
            throw_win32_error(result, provider.failure);
        }
    }
}

void EtwTraceSession::stop() noexcept {
    if (handle_ != 0) {
        api_.control_trace(handle_, nullptr, &properties_.record, EVENT_TRACE_CONTROL_STOP);
        handle_ = 0;
    }
}

void WINAPI on_event_record(EVENT_RECORD* record) noexcept {
    if (record == nullptr || record->UserContext == nullptr) {
        return;
    }
    auto& context = *static_cast<EtwTraceContext*>(record->UserContext);
    const GUID& provider = record->EventHeader.ProviderId;
    try {
        if (provider == kernel_network_provider) {
            if (context.network_sink) {
                decode_kernel_event(context, *record);
            }
        } else if (provider == dns_client_provider) {
            if (context.dns_sink) {
                decode_dns_event(context, *record);
            }
        }
    } catch (...) {
        // The platform's thread must not see it; the event is lost, and health says so.
        ++context.parse_failures;
    }
}

EtwRunStatistics run_trace_session(EtwApi& api, HANDLE stop_event, NetworkEventSink network_sink,
                                   DnsResolutionSink dns_sink) {
    EtwTraceContext context{std::move(network_sink), std::move(dns_sink), TimeBase()};
    EtwTraceSession session(api);
    session.start();
    session.enable_providers();

    EVENT_TRACE_LOGFILEW logfile{};
    logfile.LoggerName = const_cast<wchar_t*>(etw_session_name);  // only read
    logfile.ProcessTraceMode =
        PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_RAW_TIMESTAMP | PROCESS_TRACE_MODE_EVENT_RECORD;
    logfile.EventRecordCallback = on_event_record;
    logfile.Context = &context;
    const TRACEHANDLE consumer_handle = api.open_trace(&logfile);
    if (consumer_handle == INVALID_PROCESSTRACE_HANDLE) {
        throw_last_error("OpenTraceW failed");
    }
    const TraceConsumer consumer(api, consumer_handle);

    const UniqueHandle consumer_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!consumer_done) {
        throw_last_error("CreateEventW failed");
    }
    ULONG process_result = ERROR_SUCCESS;
    std::thread processor([&]() noexcept {
        process_result = api.process_trace(consumer.get());
        SetEvent(consumer_done.get());
    });

    // ProcessTrace also returns when someone else stops the session; the run must end
    // then too, or the collector would report an active trace that sees nothing.
    const HANDLE ends[] = {stop_event, consumer_done.get()};
    const DWORD woken = WaitForMultipleObjects(2, ends, FALSE, INFINITE);
    const DWORD wait_error = woken == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
    const bool stop_requested = WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0;

    session.stop();
    processor.join();

    if (wait_error != ERROR_SUCCESS) {
        throw_win32_error(wait_error, "WaitForMultipleObjects failed");
    }
    if (!is_clean_end(process_result)) {
        throw_win32_error(process_result, "ProcessTrace failed");
    }
    if (!stop_requested) {
        throw std::runtime_error("Trace session ended before the stop");
    }
    return {session.events_lost(), session.buffers_lost(), context.parse_failures.load(),
            context.unsupported_events.load()};
}

}  // namespace vantrel
