// A stand-in for the live agent on the real pipe names, for running and measuring the desktop
// program against invented activity (see the README); not part of the product.
//
//   vantrel_fake_agent.exe busy|history|large|empty|hang|tab-name|preparing|storage-full|salvaged [--seconds N]
//
// The monitor pipe serves the scenario's snapshot and then a delta a second; the query pipe
// answers from a temporary database (`history` stores past sessions and flows there first),
// with a policy coordinator whose filtering engine always succeeds, so blocks become enforced,
// and prints every request it receives as one JSON line on standard output. In `hang` neither
// pipe answers after the handshake: a query client waits until it gives up. `tab-name` is
// `busy` whose first application's version resource names it "Tab<TAB>App". `preparing`,
// `storage-full` and `salvaged` are `history` with a history database that is being prepared,
// cannot be written, or was salvaged (see ScriptedStorage): the health and the storage status
// say so, and history and recent activity are refused meanwhile. It ends after N seconds, or
// at Ctrl+C.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "agent/host/console_stop.h"
#include "agent/host/monitor_stream.h"
#include "agent/host/pipe_server.h"
#include "agent/host/query_service.h"
#include "agent/identity/file_icon_cache.h"
#include "agent/policy/network_policy_coordinator.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_writer.h"
#include "base/agent_endpoints.h"
#include "base/unique_handle.h"
#include "base/utf.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/recording_wfp_api.h"
#include "support/agent/scripted_monitor_feed.h"
#include "support/agent/scripted_storage.h"
#include "support/temporary_folder.h"

namespace {

using namespace vantrel;

int usage() {
    std::fputs(
        "usage: vantrel_fake_agent.exe busy|history|large|empty|hang|tab-name|preparing|storage-full|salvaged "
        "[--seconds N]\n",
        stderr);
    return 2;
}

std::uint64_t utc_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// A query connection as the fake agent serves it: the request (the frame after the hello) is
// printed as it arrives, and a hanging agent, instead of answering, reads on until the client
// has given up and closed its end. Where the scripted storage has an answer of its own, that
// answer goes out in place of the server's.
class RecordingQueryStream final : public ByteStream {
public:
    RecordingQueryStream(ByteStream& inner, bool hang, const testing::ScriptedStorage& storage)
        : inner_(inner), hang_(hang), storage_(storage) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        const std::size_t count = inner_.read_some(buffer, size);
        pending_.append(buffer, count);
        take_whole_frames();
        return count;
    }

    std::size_t write_some(const char* data, std::size_t size) override {
        if (hang_ && frames_ >= 2) {
            hold_until_client_leaves();
        }
        if (scripted_reply_) {
            send_scripted_reply();
            return size;  // the server's own reply goes nowhere
        }
        return inner_.write_some(data, size);
    }

    void limit_time(std::chrono::milliseconds limit) override { inner_.limit_time(limit); }

private:
    static constexpr std::size_t prefix_size = 4;

    void take_whole_frames() {
        while (pending_.size() >= prefix_size) {
            std::size_t length = 0;
            for (std::size_t i = 0; i < prefix_size; ++i) {
                length |= static_cast<std::size_t>(static_cast<unsigned char>(pending_[i])) << (8 * i);
            }
            if (pending_.size() < prefix_size + length) {
                return;
            }
            if (++frames_ == 2) {
                scripted_reply_ = storage_.reply(std::string_view(pending_).substr(prefix_size, length));
                std::string line = pending_.substr(prefix_size, length);
                std::ranges::replace(line, '\n', ' ');
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            }
            pending_.erase(0, prefix_size + length);
        }
    }

    void send_scripted_reply() {
        if (scripted_sent_) {
            return;
        }
        scripted_sent_ = true;
        std::string frame(prefix_size, '\0');
        for (std::size_t i = 0; i < prefix_size; ++i) {
            frame[i] = static_cast<char>((scripted_reply_->size() >> (8 * i)) & 0xFF);
        }
        frame += *scripted_reply_;
        for (std::size_t sent = 0; sent < frame.size();) {
            sent += inner_.write_some(frame.data() + sent, frame.size() - sent);
        }
    }

    [[noreturn]] void hold_until_client_leaves() {
        inner_.limit_time(std::chrono::hours(1));
        char byte = 0;
        while (inner_.read_some(&byte, 1) != 0) {
        }
        throw std::runtime_error("the client left");
    }

    ByteStream& inner_;
    const bool hang_;
    const testing::ScriptedStorage& storage_;
    std::string pending_;  // bytes read that do not make a whole frame yet
    int frames_ = 0;       // whole frames read
    std::optional<std::string> scripted_reply_;
    bool scripted_sent_ = false;
};

// The query pipe until `stop`: one connection at a time, as the live agent's query thread.
void serve_scripted_queries(std::stop_token stop, const std::filesystem::path& database, bool hang,
                            const testing::ScriptedStorage& storage) {
    { const HistoryStore created(database, StoreOpenMode::writer); }
    testing::RecordingWfpApi wfp;
    const testing::FakeImagePathResolver resolver;
    NetworkPolicyCoordinator coordinator(database, wfp, resolver, utc_now);
    coordinator.restore();
    QueryReplyCache cache;
    serve_pipe_loop(query_pipe_name, std::move(stop), [&](PipeConnection& connection) {
        RecordingQueryStream recorded(connection, hang, storage);
        serve_query_connection(recorded, &coordinator, cache, wfp);
    });
    coordinator.suspend_all();
}

// Stores the feed's past in the history database the queries read.
void record_history(const testing::ScriptedMonitorFeed& feed) {
    HistoryStore store(HistoryStore::default_path(), StoreOpenMode::writer);
    HistoryWriter writer(store);
    std::vector<ApplicationSnapshotRow> rows;
    for (const ApplicationDescriptor& descriptor : feed.applications()) {
        rows.push_back(make_application_snapshot_row(descriptor));
    }
    writer.persist(feed.recorded_history(), rows);
}

int run(const testing::FeedScenario& scenario, testing::ScriptedStorage& storage, std::optional<int> seconds) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const UniqueHandle stop_event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::stop_source stop;
    const StopCondition console = console_stop_condition();
    const testing::TemporaryFolder folder;
    // The icons go where the desktop looks for them; the history database is this run's own,
    // so that the queries answer the scenario and nothing another program stored.
    testing::ScriptedMonitorFeed feed(scenario, stop_event.get(), FileIconCache::default_directory(), storage);
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder.path().c_str());
    if (scenario.history) {
        record_history(feed);
    }

    std::jthread queries([&](std::stop_token token) {
        try {
            serve_scripted_queries(std::move(token), folder.path() / L"history.db", scenario.hang, storage);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "query pipe: %s\n", error.what());
        }
    });
    // The watcher turns Ctrl+C and the time limit into the one stop every loop sees.
    std::jthread watcher([&](std::stop_token token) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
        while (!token.stop_requested() && !console() && (!seconds || std::chrono::steady_clock::now() < deadline)) {
            Sleep(50);
        }
        stop.request_stop();
        SetEvent(stop_event.get());
    });
    std::printf("serving %zu applications and %zu flows\n", scenario.applications, scenario.flows);
    std::fflush(stdout);
    std::uint64_t sequence = 0;
    const MonitorStopCondition end_connection = [token = stop.get_token()] { return token.stop_requested(); };
    serve_pipe_loop(monitor_pipe_name, stop.get_token(), [&](PipeConnection& connection) {
        try {
            serve_live_connection(connection, feed, nullptr, sequence, end_connection);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "monitor client: %s\n", error.what());
        }
    });
    queries.request_stop();
    queries.join();
    watcher.request_stop();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 4) {
        return usage();
    }
    const std::string name = utf16_to_utf8(argv[1]);
    const std::optional<testing::ScriptedStorage::Script> storage = testing::ScriptedStorage::named(name);
    const auto scenario = testing::FeedScenario::named(storage ? "history" : name);
    std::optional<int> seconds;
    if (argc == 4) {
        const std::string text = utf16_to_utf8(argv[3]);
        int value = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
        if (std::wstring_view(argv[2]) != L"--seconds" || parsed.ec != std::errc() ||
            parsed.ptr != text.data() + text.size() || value <= 0) {
            return usage();
        }
        seconds = value;
    }
    if (!scenario) {
        return usage();
    }
    try {
        testing::ScriptedStorage scripted(storage.value_or(testing::ScriptedStorage::Script::working));
        return run(*scenario, scripted, seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_fake_agent: %s\n", error.what());
        return 1;
    }
}
