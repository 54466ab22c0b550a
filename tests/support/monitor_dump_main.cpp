// The monitor dump tool for reviewers (see the README), not part of the product: runs the
// desktop's monitor session, or makes one query, against whatever agent serves the pipes,
// and prints one JSON line per publication or reply, keyed by field names, with lists as
// their sizes (null when absent).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/utf.h"
#include "client/agent_monitor_connection.h"
#include "client/agent_query_client.h"
#include "client/monitor_session.h"
#include "client/request_writer.h"

namespace {

using namespace vantrel::client;
using vantrel::runtime::MonitorSession;
using vantrel::runtime::MonitorSnapshot;

constexpr const char* usage =
    "usage: vantrel_monitor_dump monitor <seconds>\n"
    "       vantrel_monitor_dump query policies|history <application key>|recent|modules|storage\n";

constexpr std::uint64_t one_day_100ns = 864000000000;

// One JSON object on one line, members in the order they are added.
class JsonLine {
public:
    JsonLine& add(std::string_view key, std::string_view text) { return member(key, escape_request_string(text)); }
    JsonLine& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonLine& add(std::string_view key, std::uint64_t number) { return member(key, std::to_string(number)); }
    JsonLine& add(std::string_view key, bool flag) { return member(key, flag ? "true" : "false"); }
    template <typename List>
    JsonLine& add_size(std::string_view key, const List* list) {
        return member(key, list != nullptr ? std::to_string(list->size()) : "null");
    }

    void print() {
        text_ += text_.empty() ? "{}" : "}";
        std::fwrite(text_.data(), 1, text_.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    JsonLine& member(std::string_view key, std::string_view value) {
        text_ += text_.empty() ? "{" : ",";
        text_ += escape_request_string(key);
        text_ += ':';
        text_ += value;
        return *this;
    }

    std::string text_;
};

void print_snapshot(const MonitorSnapshot& snapshot) {
    JsonLine()
        .add("state", static_cast<std::uint64_t>(snapshot.state))
        .add("message", snapshot.message)
        .add("agent_version", snapshot.agent_version)
        .add("sequence", snapshot.sequence)
        .add("flow_count", snapshot.flow_count)
        .add("application_count", snapshot.application_count)
        .add("process_count", snapshot.process_count)
        .add("input_events", snapshot.input_events)
        .add("etw_active", snapshot.etw_active)
        .add("storage_available", snapshot.storage_available)
        .add("offer_elevated_start", snapshot.offer_elevated_start)
        .add("upload_rate", snapshot.upload_rate)
        .add("download_rate", snapshot.download_rate)
        .add("total_upload", snapshot.total_upload)
        .add("total_download", snapshot.total_download)
        .add_size("applications", &snapshot.applications)
        .add_size("flows", snapshot.flows.get())
        .add_size("processes", snapshot.processes.get())
        .print();
}

int monitor(std::chrono::seconds duration) {
    // The tool has no texts of the desktop's: a refusal shows as its code.
    MonitorSession session(print_snapshot, vantrel::runtime::default_dependencies([](std::uint32_t code) {
                               return "service-specific exit code " + std::to_string(code);
                           }),
                           {});
    session.start();
    std::this_thread::sleep_for(duration);
    const auto stopping = std::chrono::steady_clock::now();
    session.stop();
    const auto stopped =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopping);
    JsonLine().add("stopped_ms", static_cast<std::uint64_t>(stopped.count())).print();
    return 0;
}

JsonLine envelope(const EnvelopeHeader& header) {
    JsonLine line;
    line.add("messageType", header.messageType).add("sequence", header.sequence);
    return line;
}

void print_page(JsonLine line, const PageCursor& cursor) {
    line.add("hasNextPage", cursor.hasNextPage)
        .add("nextBeforeUtc100ns", cursor.nextBeforeUtc100ns)
        .add("nextBeforeId", static_cast<std::uint64_t>(cursor.nextBeforeId))
        .print();
}

std::uint64_t now_utc_100ns() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::uint64_t own_creation_time_100ns() {
    FILETIME creation{}, exit{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

// Over the last day, newest first: the first page.
int query(std::wstring_view what, std::span<wchar_t*> rest) {
    const AgentQueryClient queries;
    const std::uint64_t to = now_utc_100ns();
    const std::uint64_t from = to - one_day_100ns;
    constexpr std::int64_t first_page_id = std::numeric_limits<std::int64_t>::max();
    if (what == L"policies" && rest.empty()) {
        const NetworkPolicySnapshot reply = queries.query_agent_network_policies(policy_list_timeout_ms);
        envelope(reply)
            .add_size("policies", &reply.policies)
            .add("actualFilterCount", std::uint64_t{reply.actualFilterCount})
            .add("inspectionErrorCode", std::uint64_t{reply.inspectionErrorCode})
            .print();
    } else if (what == L"history" && rest.size() == 1) {
        const HistoryPage reply =
            queries.query_agent_history(vantrel::utf16_to_utf8(rest[0]), to, first_page_id, desktop_page_size, from, to,
                                        0, nullptr, history_timeout_ms);
        print_page(envelope(reply).add_size("flows", &reply.flows), reply);
    } else if (what == L"recent" && rest.empty()) {
        const RecentActivityPage reply = queries.query_agent_recent_activity(to, first_page_id, desktop_page_size, from,
                                                                             to, 0, recent_activity_timeout_ms);
        print_page(envelope(reply).add_size("items", &reply.items), reply);
    } else if (what == L"modules" && rest.empty()) {
        const ProcessModuleSnapshot reply = queries.query_agent_process_modules(
            GetCurrentProcessId(), own_creation_time_100ns(), process_modules_timeout_ms);
        envelope(reply)
            .add("processId", std::uint64_t{reply.processId})
            .add("creationTime100ns", reply.creationTime100ns)
            .add("capturedUtc100ns", reply.capturedUtc100ns)
            .add("errorCode", reply.errorCode)
            .add("errorMessage", reply.errorMessage)
            .add_size("modules", &reply.modules)
            .print();
    } else if (what == L"storage" && rest.empty()) {
        const StorageStatus reply = queries.query_agent_storage_status(storage_status_timeout_ms);
        JsonLine line = envelope(reply);
        line.add("retentionDays", std::uint64_t{reply.retentionDays})
            .add("databaseBytes", reply.databaseBytes)
            .add("errorCode", reply.errorCode)
            .add("errorMessage", reply.errorMessage);
        if (reply.salvage) {
            line.add("backupPath", reply.salvage->backupPath)
                .add("rowsCarried", reply.salvage->rowsCarried)
                .add("rowsLeftOut", reply.salvage->rowsLeftOut)
                .add("rowsUnreadable", reply.salvage->rowsUnreadable)
                .add("failure", reply.salvage->failure);
        }
        line.print();
    } else {
        std::fputs(usage, stderr);
        return 2;
    }
    return 0;
}

int run(std::span<wchar_t*> arguments) {
    const std::wstring_view command = arguments.empty() ? L"" : arguments[0];
    if (command == L"monitor" && arguments.size() == 2) {
        return monitor(std::chrono::seconds(std::wcstoul(arguments[1], nullptr, 10)));
    }
    if (command == L"query" && arguments.size() >= 2) {
        return query(arguments[1], arguments.subspan(2));
    }
    std::fputs(usage, stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in a bare line feed, as other tools expect of UTF-8 output.
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        return run(std::span<wchar_t*>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        JsonLine().add("error", error.what()).print();
        return 1;
    }
}
