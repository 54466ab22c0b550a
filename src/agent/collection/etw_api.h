// The seam between the trace session and the platform's event tracing functions: one
// method per call the session makes, so the session's logic runs where tracing yields no
// events (Wine) and tests can script any outcome.
#pragma once

#include <windows.h>

#include <evntrace.h>

namespace vantrel {

// Each method has the parameters and result of the function it is named for.
// process_trace runs on the consumer thread while the controller thread may call
// control_trace; implementations must allow that.
class EtwApi {
public:
    virtual ~EtwApi() = default;

    virtual ULONG start_trace(TRACEHANDLE* session, const wchar_t* session_name,
                              EVENT_TRACE_PROPERTIES* properties) = 0;
    virtual ULONG control_trace(TRACEHANDLE session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties,
                                ULONG control_code) = 0;
    virtual ULONG enable_trace(TRACEHANDLE session, const GUID& provider, ULONG control_code, UCHAR level,
                               ULONGLONG match_any_keyword, ULONGLONG match_all_keyword, ULONG timeout,
                               ENABLE_TRACE_PARAMETERS* parameters) = 0;
    // INVALID_PROCESSTRACE_HANDLE on failure, with the code in GetLastError.
    virtual TRACEHANDLE open_trace(EVENT_TRACE_LOGFILEW* logfile) = 0;
    // Consumes the one trace without a time window; returns when the session stops.
    virtual ULONG process_trace(TRACEHANDLE consumer) = 0;
    virtual ULONG close_trace(TRACEHANDLE consumer) = 0;
};

// The platform's functions (advapi32). Stateless: any thread may use the one instance.
class SystemEtwApi final : public EtwApi {
public:
    ULONG start_trace(TRACEHANDLE* session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties) override;
    ULONG control_trace(TRACEHANDLE session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties,
                        ULONG control_code) override;
    ULONG enable_trace(TRACEHANDLE session, const GUID& provider, ULONG control_code, UCHAR level,
                       ULONGLONG match_any_keyword, ULONGLONG match_all_keyword, ULONG timeout,
                       ENABLE_TRACE_PARAMETERS* parameters) override;
    TRACEHANDLE open_trace(EVENT_TRACE_LOGFILEW* logfile) override;
    ULONG process_trace(TRACEHANDLE consumer) override;
    ULONG close_trace(TRACEHANDLE consumer) override;
};

// The one instance of the platform's functions, for sessions outside tests.
EtwApi& system_etw_api();

}  // namespace vantrel
