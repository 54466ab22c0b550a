#include "agent/collection/etw_api.h"

namespace vantrel {

ULONG SystemEtwApi::start_trace(TRACEHANDLE* session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties) {
    return StartTraceW(session, session_name, properties);
}

ULONG SystemEtwApi::control_trace(TRACEHANDLE session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties,
                                  ULONG control_code) {
    return ControlTraceW(session, session_name, properties, control_code);
}

ULONG SystemEtwApi::enable_trace(TRACEHANDLE session, const GUID& provider, ULONG control_code, UCHAR level,
                                 ULONGLONG match_any_keyword, ULONGLONG match_all_keyword, ULONG timeout,
                                 ENABLE_TRACE_PARAMETERS* parameters) {
    return EnableTraceEx2(session, &provider, control_code, level, match_any_keyword, match_all_keyword, timeout,
                          parameters);
}

TRACEHANDLE SystemEtwApi::open_trace(EVENT_TRACE_LOGFILEW* logfile) {
    return OpenTraceW(logfile);
}

ULONG SystemEtwApi::process_trace(TRACEHANDLE consumer) {
    return ProcessTrace(&consumer, 1, nullptr, nullptr);
}

ULONG SystemEtwApi::close_trace(TRACEHANDLE consumer) {
    return CloseTrace(consumer);
}

EtwApi& system_etw_api() {
    // Never destroyed: a worker thread may still use it while the process exits and
    // destroys its statics.
    static SystemEtwApi* const api = new SystemEtwApi;
    return *api;
}

}  // namespace vantrel
