#include "agent/collection/etw_trace_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_handle.h"

namespace vantrel {
namespace {

constexpr TRACEHANDLE session_handle = 0x5e55;
constexpr TRACEHANDLE consumer_handle = 0xc0de;

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// One event the scripted consumer delivers to the session's callback.
struct ScriptedEvent {
    GUID provider;
    std::uint16_t id = 0;
    std::uint8_t version = 0;
    std::vector<std::uint8_t> payload;
};

// Plays the platform: records every call, fails the calls it is told to, and consumes
// like ProcessTrace (delivers its events, then waits until the session is stopped,
// unless told to return at once).
class ScriptedEtwApi final : public EtwApi {
public:
    ScriptedEtwApi() : stopped_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ULONG start_trace(TRACEHANDLE* session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties) override {
        record(L"start " + std::wstring(session_name));
        std::memcpy(&started_with, properties, sizeof(EtwSessionProperties));
        if (start_result == ERROR_SUCCESS) {
            *session = session_handle;
        }
        return start_result;
    }

    ULONG control_trace(TRACEHANDLE session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties,
                        ULONG control_code) override {
        EXPECT_EQ(control_code, static_cast<ULONG>(EVENT_TRACE_CONTROL_STOP));
        EXPECT_EQ(properties->Wnode.BufferSize, 190u);
        if (session == 0) {
            record(L"stop leftover " + std::wstring(session_name));
            return 4201;
        }
        EXPECT_EQ(session, session_handle);
        record(L"stop session");
        properties->EventsLost = 3;
        properties->RealTimeBuffersLost = 2;
        SetEvent(stopped_.get());
        return ERROR_SUCCESS;
    }

    ULONG enable_trace(TRACEHANDLE session, const GUID& provider, ULONG control_code, UCHAR level,
                       ULONGLONG match_any_keyword, ULONGLONG match_all_keyword, ULONG timeout,
                       ENABLE_TRACE_PARAMETERS* parameters) override {
        EXPECT_EQ(session, session_handle);
        EXPECT_EQ(control_code, static_cast<ULONG>(EVENT_CONTROL_CODE_ENABLE_PROVIDER));
        EXPECT_EQ(level, 5);
        EXPECT_EQ(match_all_keyword, 0u);
        EXPECT_EQ(timeout, 0u);
        EXPECT_EQ(parameters->Version, static_cast<ULONG>(ENABLE_TRACE_PARAMETERS_VERSION_2));
        const bool kernel = provider == kernel_network_provider;
        EXPECT_EQ(match_any_keyword, kernel ? 0 : 0x8000000000000000);
        record(kernel ? L"enable kernel" : L"enable dns");
        return kernel ? enable_kernel_result : enable_dns_result;
    }

    TRACEHANDLE open_trace(EVENT_TRACE_LOGFILEW* logfile) override {
        record(L"open " + std::wstring(logfile->LoggerName));
        EXPECT_EQ(logfile->ProcessTraceMode, 0x10001100u);
        if (open_error != ERROR_SUCCESS) {
            SetLastError(open_error);
            return INVALID_PROCESSTRACE_HANDLE;
        }
        logfile_ = logfile;
        return consumer_handle;
    }

    ULONG process_trace(TRACEHANDLE consumer) override {
        EXPECT_EQ(consumer, consumer_handle);
        record(L"process");
        for (const ScriptedEvent& scripted : events) {
            EVENT_RECORD event{};
            event.EventHeader.ProviderId = scripted.provider;
            event.EventHeader.EventDescriptor.Id = scripted.id;
            event.EventHeader.EventDescriptor.Version = scripted.version;
            event.EventHeader.TimeStamp.QuadPart = 1000;
            event.UserData = const_cast<std::uint8_t*>(scripted.payload.data());
            event.UserDataLength = static_cast<USHORT>(scripted.payload.size());
            event.UserContext = logfile_->Context;
            logfile_->EventRecordCallback(&event);
        }
        if (stop_while_consuming != nullptr) {
            SetEvent(stop_while_consuming);
        }
        if (!returns_early) {
            WaitForSingleObject(stopped_.get(), INFINITE);
        }
        return process_result;
    }

    ULONG close_trace(TRACEHANDLE consumer) override {
        EXPECT_EQ(consumer, consumer_handle);
        record(L"close");
        return ERROR_SUCCESS;
    }

    std::vector<std::wstring> calls() {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    ULONG start_result = ERROR_SUCCESS;
    ULONG enable_kernel_result = ERROR_SUCCESS;
    ULONG enable_dns_result = ERROR_SUCCESS;
    DWORD open_error = ERROR_SUCCESS;
    ULONG process_result = ERROR_SUCCESS;
    bool returns_early = false;             // as when the session is stopped from outside
    HANDLE stop_while_consuming = nullptr;  // set once the events are delivered, as a user would
    std::vector<ScriptedEvent> events;
    EtwSessionProperties started_with{};

private:
    void record(std::wstring call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    UniqueHandle stopped_;
    EVENT_TRACE_LOGFILEW* logfile_ = nullptr;
    std::mutex mutex_;
    std::vector<std::wstring> calls_;
};

// What `action` throws: "<our text>|<code>" for system errors (without the system's
// message, which differs under Wine), the text for other errors.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        const std::string text = error.what();
        return text.substr(0, text.find(':')) + "|" + std::to_string(error.code().value());
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

class EtwTraceSessionTest : public ::testing::Test {
protected:
    EtwRunStatistics run() {
        return run_trace_session(
            api_, stop_.get(), [this](NetworkEvent event) { network_events_.push_back(std::move(event)); },
            [this](DnsResolutionEvent event) { dns_events_.push_back(std::move(event)); });
    }

    static std::vector<std::uint8_t> ipv4_send() {
        return {0x39, 0x05, 0, 0, 100, 0, 0, 0, 93, 184, 216, 34, 10, 0, 0, 2, 0x01, 0xBB, 0xC3, 0x50};
    }

    ScriptedEtwApi api_;
    UniqueHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::vector<NetworkEvent> network_events_;
    std::vector<DnsResolutionEvent> dns_events_;
};

const std::vector<std::wstring> full_run = {
    L"stop leftover Vantrel-Kernel-Network-Diagnostics",
    L"start Vantrel-Kernel-Network-Diagnostics",
    L"enable kernel",
    L"enable dns",
    L"open Vantrel-Kernel-Network-Diagnostics",
    L"process",
    L"stop session",
    L"close",
};

TEST_F(EtwTraceSessionTest, RunConsumesUntilTheStopAndReturnsItsCounts) {
    api_.events = {
        {kernel_network_provider, 14, 0, ipv4_send()},  // unsupported, still numbered
        {kernel_network_provider, 10, 0, ipv4_send()},
        {kernel_network_provider, 10, 0, {1, 2, 3}},       // too short
        {dns_client_provider, 3009, 0, {}},                // not an answer: nothing counted
        {GUID{0x12345678, 0, 0, {}}, 10, 0, ipv4_send()},  // another provider
    };
    api_.stop_while_consuming = stop_.get();

    EXPECT_EQ(run(), (EtwRunStatistics{3, 2, 1, 1}));

    EXPECT_EQ(api_.calls(), full_run);
    ASSERT_EQ(network_events_.size(), 1u);
    EXPECT_EQ(network_events_[0].sequence, 2u);
    EXPECT_EQ(network_events_[0].process.pid, 1337u);
    EXPECT_EQ(network_events_[0].qpc_time, 1000);
    EXPECT_TRUE(dns_events_.empty());
}

TEST_F(EtwTraceSessionTest, StartsARealTimeSessionWithTheCounterClock) {
    api_.stop_while_consuming = stop_.get();
    run();

    const EVENT_TRACE_PROPERTIES& record = api_.started_with.record;
    EXPECT_EQ(record.Wnode.BufferSize, 190u);
    EXPECT_EQ(record.Wnode.Flags, 0x20000u);
    EXPECT_EQ(record.Wnode.ClientContext, 1u);
    EXPECT_EQ(record.BufferSize, 64u);
    EXPECT_EQ(record.MinimumBuffers, 4u);
    EXPECT_EQ(record.MaximumBuffers, 64u);
    EXPECT_EQ(record.LogFileMode, 0x100u);
    EXPECT_EQ(record.LoggerNameOffset, sizeof(EVENT_TRACE_PROPERTIES));
    EXPECT_EQ(record.EventsLost, 0u);
}

TEST_F(EtwTraceSessionTest, FailuresNameTheirCallAndLeaveNothingOpen) {
    struct Case {
        const char* what;
        void (*script)(ScriptedEtwApi&);
        std::string expected;
        std::vector<std::wstring> calls;
    };
    const std::vector<std::wstring>& all = full_run;
    const Case cases[] = {
        {"start",
         [](ScriptedEtwApi& api) { api.start_result = ERROR_ACCESS_DENIED; },
         "StartTraceW failed|5",
         {all[0], all[1]}},
        {"kernel provider",
         [](ScriptedEtwApi& api) { api.enable_kernel_result = 87; },
         "EnableTraceEx2 failed|87",
         {all[0], all[1], all[2], all[6]}},
        {"DNS provider",
         [](ScriptedEtwApi& api) { api.enable_dns_result = 1168; },
         "EnableTraceEx2 DNS Client failed|1168",
         {all[0], all[1], all[2], all[3], all[6]}},
        {"open",
         [](ScriptedEtwApi& api) { api.open_error = ERROR_ACCESS_DENIED; },
         "OpenTraceW failed|5",
         {all[0], all[1], all[2], all[3], all[4], all[6]}},
        {"process", [](ScriptedEtwApi& api) { api.process_result = 1450; }, "ProcessTrace failed|1450", all},
    };
    for (const Case& item : cases) {
        ScriptedEtwApi api;
        item.script(api);
        const UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        api.stop_while_consuming = stop.get();
        EXPECT_EQ(failure_of([&] { run_trace_session(api, stop.get(), {}, {}); }), item.expected) << item.what;
        EXPECT_EQ(api.calls(), item.calls) << item.what;
    }
}

TEST_F(EtwTraceSessionTest, EndsTheRunWhenTheSessionIsStoppedFromOutside) {
    api_.returns_early = true;  // the stop event is never set

    EXPECT_EQ(failure_of([&] { run(); }), "Trace session ended before the stop");
    EXPECT_EQ(api_.calls(), full_run);
}

TEST_F(EtwTraceSessionTest, CleanEndsOfProcessTraceAfterTheStopAreSuccess) {
    for (const ULONG result : {0ul, 1223ul, 4201ul}) {
        ScriptedEtwApi api;
        api.process_result = result;
        const UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        api.stop_while_consuming = stop.get();
        EXPECT_EQ(run_trace_session(api, stop.get(), {}, {}), (EtwRunStatistics{3, 2, 0, 0})) << result;
    }
}

TEST_F(EtwTraceSessionTest, EventRecordsKeepNumberingThroughRejectedEvents) {
    std::vector<NetworkEvent> delivered;
    EtwTraceContext context{[&](NetworkEvent event) { delivered.push_back(std::move(event)); },
                            {},
                            TimeBase(TimeAnchor{133500000000000000, 0, 10000000})};
    auto payload = ipv4_send();
    const auto deliver = [&](const GUID& provider, std::uint16_t id, std::uint8_t version, std::size_t length) {
        EVENT_RECORD record{};
        record.EventHeader.ProviderId = provider;
        record.EventHeader.EventDescriptor.Id = id;
        record.EventHeader.EventDescriptor.Version = version;
        record.EventHeader.TimeStamp.QuadPart = 10000000;  // one second after the anchor
        record.UserData = payload.data();
        record.UserDataLength = static_cast<USHORT>(length);
        record.UserContext = &context;
        on_event_record(&record);
    };

    deliver(kernel_network_provider, 99, 0, 20);  // unsupported id
    deliver(kernel_network_provider, 10, 1, 20);  // unsupported version
    deliver(kernel_network_provider, 10, 0, 19);  // too short
    deliver(kernel_network_provider, 11, 0, 20);
    deliver(dns_client_provider, 3009, 0, 0);

    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].sequence, 4u);
    EXPECT_EQ(delivered[0].event_id, 11);
    EXPECT_EQ(delivered[0].utc_time_100ns, 133500000010000000);
    EXPECT_EQ(context.kernel_event_number, 4u);
    EXPECT_EQ(context.unsupported_events, 2u);
    EXPECT_EQ(context.parse_failures, 1u);
}

TEST_F(EtwTraceSessionTest, EventRecordCallbackNeverThrows) {
    EtwTraceContext context{[](NetworkEvent) { throw std::runtime_error("sink failed"); },
                            {},
                            TimeBase(TimeAnchor{133500000000000000, 0, 10000000})};
    auto payload = ipv4_send();
    EVENT_RECORD record{};
    record.EventHeader.ProviderId = kernel_network_provider;
    record.EventHeader.EventDescriptor.Id = 10;
    record.UserData = payload.data();
    record.UserDataLength = static_cast<USHORT>(payload.size());
    record.UserContext = &context;

    on_event_record(&record);
    record.UserContext = nullptr;
    on_event_record(&record);
    on_event_record(nullptr);

    EXPECT_EQ(context.parse_failures, 1u);
}

// Forwards to the platform and keeps the names of the calls made.
class ObservedSystemEtwApi final : public EtwApi {
public:
    ULONG start_trace(TRACEHANDLE* session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties) override {
        calls.push_back(L"start");
        return system_etw_api().start_trace(session, session_name, properties);
    }
    ULONG control_trace(TRACEHANDLE session, const wchar_t* session_name, EVENT_TRACE_PROPERTIES* properties,
                        ULONG control_code) override {
        calls.push_back(session == 0 ? L"stop leftover" : L"stop session");
        return system_etw_api().control_trace(session, session_name, properties, control_code);
    }
    ULONG enable_trace(TRACEHANDLE session, const GUID& provider, ULONG control_code, UCHAR level,
                       ULONGLONG match_any_keyword, ULONGLONG match_all_keyword, ULONG timeout,
                       ENABLE_TRACE_PARAMETERS* parameters) override {
        calls.push_back(L"enable");
        return system_etw_api().enable_trace(session, provider, control_code, level, match_any_keyword,
                                             match_all_keyword, timeout, parameters);
    }
    TRACEHANDLE open_trace(EVENT_TRACE_LOGFILEW* logfile) override {
        calls.push_back(L"open");
        return system_etw_api().open_trace(logfile);
    }
    ULONG process_trace(TRACEHANDLE consumer) override {
        calls.push_back(L"process");
        return system_etw_api().process_trace(consumer);
    }
    ULONG close_trace(TRACEHANDLE consumer) override {
        calls.push_back(L"close");
        return system_etw_api().close_trace(consumer);
    }

    std::vector<std::wstring> calls;  // the controller thread alone calls before the failure
};

TEST(SystemEtwApiTest, RunFailsToOpenTheTraceUnderWineAndStopsItsSession) {
    if (!running_under_wine()) {
        GTEST_SKIP() << "Windows delivers real events";
    }
    ObservedSystemEtwApi api;
    const UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));

    EXPECT_EQ(failure_of([&] {
                  run_trace_session(
                      api, stop.get(), [](NetworkEvent) {}, [](DnsResolutionEvent) {});
              }),
              "OpenTraceW failed|5");
    EXPECT_EQ(api.calls,
              (std::vector<std::wstring>{L"stop leftover", L"start", L"enable", L"enable", L"open", L"stop session"}));
}

}  // namespace
}  // namespace vantrel
