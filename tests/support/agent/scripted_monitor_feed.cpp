// A live monitor feed that invents a machine's activity instead of collecting it.
#include "support/agent/scripted_monitor_feed.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "base/wait_clock.h"
#include "support/graphics/dib_surface.h"
#include "support/render_scene/png_writer.h"

namespace vantrel::testing {
namespace {

constexpr std::size_t kept_bucket_seconds = 5;
constexpr std::uint64_t units_per_second = 10'000'000;

const wchar_t* const vendors[] = {L"Northwind", L"Contoso", L"Fabrikam", L"Tailspin", L"Litware", L"Adatum"};
const wchar_t* const products[] = {L"Browser", L"Chat",    L"Mail",   L"Sync",  L"Player", L"Updater", L"Editor",
                                   L"Drive",   L"Meeting", L"Backup", L"Notes", L"Photos", L"Games",   L"Store"};

std::uint64_t utc_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

std::wstring product_name(std::size_t index) {
    std::wstring name = products[index % std::size(products)];
    if (index >= std::size(products)) {
        name += L" " + std::to_wstring(index / std::size(products) + 1);
    }
    return name;
}

// The bytes an application moves in one second: a different amount each second, so that
// two looks at the rates never agree.
std::uint64_t bytes_in_second(std::size_t application, std::uint64_t tick, std::uint64_t scale) {
    const std::uint64_t phase = (application * 7 + tick * 13) % 29;
    return scale * (application % 9 + 1) * (phase + 3);
}

}  // namespace

std::optional<FeedScenario> FeedScenario::named(std::string_view name) {
    if (name == "busy") {
        return FeedScenario{50, 200, true, false, false};
    }
    if (name == "history") {
        return FeedScenario{50, 200, true, false, true};
    }
    if (name == "large") {
        return FeedScenario{2000, 10000, false, false, false};
    }
    if (name == "empty") {
        return FeedScenario{};
    }
    if (name == "hang") {
        return FeedScenario{0, 0, false, true, false};
    }
    if (name == "tab-name") {
        return FeedScenario{50, 200, true, false, false, true};
    }
    return std::nullopt;
}

void write_application_icon(const std::filesystem::path& file, std::size_t index) {
    constexpr int size = 48;
    const BYTE red = static_cast<BYTE>(40 + index * 53 % 200);
    const BYTE green = static_cast<BYTE>(60 + index * 97 % 180);
    const BYTE blue = static_cast<BYTE>(80 + index * 31 % 170);
    DibSurface surface(size, size, {255, 255, 255});
    const HBRUSH brush = CreateSolidBrush(RGB(red, green, blue));
    const HGDIOBJ old_brush = SelectObject(surface.dc(), brush);
    const HGDIOBJ old_pen = SelectObject(surface.dc(), GetStockObject(WHITE_PEN));
    Ellipse(surface.dc(), 2, 2, size - 2, size - 2);
    SelectObject(surface.dc(), old_pen);
    SelectObject(surface.dc(), old_brush);
    DeleteObject(brush);
    const HRESULT written = render_scene::write_opaque_png(file.wstring(), surface);
    if (FAILED(written)) {
        throw std::runtime_error("Cannot write the icon " + file.string());
    }
}

ScriptedMonitorFeed::ScriptedMonitorFeed(const FeedScenario& scenario, HANDLE stop_event,
                                         const std::filesystem::path& icon_folder, ScriptedStorage& storage)
    : scenario_(scenario), stop_event_(stop_event), storage_(storage) {
    const std::uint64_t started = utc_now() - 3600 * units_per_second;
    if (scenario.icons) {
        std::filesystem::create_directories(icon_folder);
    }
    for (std::size_t i = 0; i < scenario.applications; ++i) {
        ApplicationDescriptor descriptor;
        const std::wstring vendor = vendors[i % std::size(vendors)];
        const std::wstring name = product_name(i);
        descriptor.image_path =
            L"C:\\Program Files\\" + vendor + L"\\" + name + L"\\app" + std::to_wstring(i) + L".exe";
        descriptor.key = L"file:" + descriptor.image_path;
        std::transform(descriptor.key.begin(), descriptor.key.end(), descriptor.key.begin(),
                       [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; });
        descriptor.display_name = scenario.tab_name && i == 0 ? L"Tab\tApp" : vendor + L" " + name;
        descriptor.publisher = vendor + L" Ltd.";
        descriptor.product_version = L"1.0." + std::to_wstring(i);
        descriptor.metadata_resolved = true;
        descriptor.icon_resolved = true;
        if (scenario.icons) {
            const std::filesystem::path icon = icon_folder / (L"scripted-" + std::to_wstring(i) + L".png");
            write_application_icon(icon, i);
            descriptor.icon_path = icon.wstring();
        }
        descriptors_.push_back(descriptor);

        ProcessIdentity process;
        process.pid = static_cast<std::uint32_t>(4000 + i * 4);
        process.parent_pid = 800;
        process.start_status = IdentityStatus::ok;
        process.key = ProcessKey{process.pid, started + i};
        process.image_path = IdentityField::read(descriptor.image_path);
        process.user_name = IdentityField::read(L"DESKTOP\\user");
        state_.processes.push_back(std::move(process));
        state_.applicationAggregates.push_back({descriptor.key, started, started, 0, 0});
    }
    // The collector keeps its aggregates in key order; each remembers its application.
    aggregate_owner_.resize(scenario.applications);
    for (std::size_t i = 0; i < aggregate_owner_.size(); ++i) {
        aggregate_owner_[i] = i;
    }
    std::sort(aggregate_owner_.begin(), aggregate_owner_.end(),
              [&](std::size_t left, std::size_t right) { return descriptors_[left].key < descriptors_[right].key; });
    std::vector<ApplicationAggregate> sorted;
    for (const std::size_t owner : aggregate_owner_) {
        sorted.push_back(state_.applicationAggregates[owner]);
    }
    state_.applicationAggregates = std::move(sorted);
    for (std::size_t i = 0; i < scenario.flows && scenario.applications > 0; ++i) {
        const std::size_t application = i % scenario.applications;
        NetworkFlow flow;
        flow.id = i + 1;
        flow.process = *state_.processes[application].key;
        flow.application = descriptors_[application].key;
        flow.local = make_ipv4_endpoint({192, 168, 1, 20}, static_cast<std::uint16_t>(49152 + i % 16000));
        flow.remote = make_ipv4_endpoint({93, static_cast<std::uint8_t>(184 + i % 40),
                                          static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)},
                                         static_cast<std::uint16_t>(i % 5 == 0 ? 80 : 443));
        flow.protocol = i % 7 == 0 ? protocol_udp : protocol_tcp;
        flow.tcpState = 5;
        flow.startedUtc100ns = started + i * units_per_second;
        flow.lastActivityUtc100ns = flow.startedUtc100ns;
        flow.lastForegroundState = static_cast<std::uint8_t>(application % 3);
        flow.accessedDomains = {L"api" + std::to_wstring(i % 23) + L"." + product_name(application).substr(0, 4) +
                                L".example.com"};
        std::transform(flow.accessedDomains[0].begin(), flow.accessedDomains[0].end(), flow.accessedDomains[0].begin(),
                       [](wchar_t c) { return c == L' ' ? L'-' : static_cast<wchar_t>(towlower(c)); });
        state_.flows.push_back(std::move(flow));
    }
    state_.health.etwActive = true;
    state_.health.snapshotAvailable = true;
    state_.health.storageAvailable = true;
    state_.health.wfpAvailable = true;
    state_.health.liveApplicationCount = scenario.applications;
    advance_one_second();
}

void ScriptedMonitorFeed::advance_one_second() {
    ++tick_;
    const std::uint64_t now = utc_now();
    const std::uint64_t second = unix_second(now);
    const std::size_t count = descriptors_.size();
    std::vector<std::uint64_t> sent(count);
    std::vector<std::uint64_t> received(count);
    for (std::size_t application = 0; application < count; ++application) {
        sent[application] = bytes_in_second(application, tick_, 40);
        received[application] = bytes_in_second(application + 3, tick_, 400);
    }
    // Each application's bytes are spread over its flows, so the flows and the buckets agree.
    std::vector<std::size_t> flows_of(count);
    for (const NetworkFlow& flow : state_.flows) {
        ++flows_of[(flow.id - 1) % count];
    }
    for (NetworkFlow& flow : state_.flows) {
        const std::size_t application = (flow.id - 1) % count;
        flow.bytesSent += sent[application] / flows_of[application];
        flow.bytesReceived += received[application] / flows_of[application];
        flow.lastActivityUtc100ns = now;
        if (flow.lastForegroundState == foreground_unknown) {
            flow.unknownBytesSent = flow.bytesSent;
            flow.unknownBytesReceived = flow.bytesReceived;
        }
    }
    std::erase_if(state_.buckets, [&](const TrafficBucket& bucket) {
        return bucket.utcSecond + kept_bucket_seconds <= second || bucket.utcSecond == second;
    });
    for (std::size_t application = 0; application < count; ++application) {
        TrafficBucket bucket;
        bucket.application = descriptors_[application].key;
        bucket.utcSecond = second;
        bucket.bytesSent = sent[application];
        bucket.bytesReceived = received[application];
        bucket.unknownBytesSent = sent[application];
        bucket.unknownBytesReceived = received[application];
        state_.buckets.push_back(std::move(bucket));
    }
    for (std::size_t index = 0; index < state_.applicationAggregates.size(); ++index) {
        ApplicationAggregate& aggregate = state_.applicationAggregates[index];
        const std::size_t application = aggregate_owner_[index];
        aggregate.bytesSent += sent[application];
        aggregate.bytesReceived += received[application];
        aggregate.lastObservedUtc100ns = now;
    }
    state_.health.inputEvents += count * 3;
    state_.health.lastSnapshotUtc100ns = now;
}

CollectorSnapshot ScriptedMonitorFeed::recorded_history() const {
    constexpr std::uint64_t hour = 3600 * units_per_second;
    constexpr std::size_t sessions_per_application = 6;
    constexpr std::size_t ended_flows_per_application = 4;
    constexpr std::size_t first_application_extra_flows = 240;
    const std::uint64_t now = utc_now();
    CollectorSnapshot history;
    history.processes = state_.processes;
    history.flows = state_.flows;
    for (NetworkFlow& flow : history.flows) {
        flow.startedTicks = static_cast<std::int64_t>(flow.startedUtc100ns);
        flow.lastActivityTicks = static_cast<std::int64_t>(flow.lastActivityUtc100ns);
    }
    std::uint64_t next_id = 1'000'000;  // past the live flows' ids
    for (std::size_t application = 0; application < descriptors_.size(); ++application) {
        const std::size_t ended = ended_flows_per_application + (application == 0 ? first_application_extra_flows : 0);
        for (std::size_t i = 0; i < ended; ++i) {
            NetworkFlow flow;
            flow.id = next_id++;
            flow.process = *state_.processes[application].key;
            flow.application = descriptors_[application].key;
            flow.local = make_ipv4_endpoint({192, 168, 1, 20}, static_cast<std::uint16_t>(40000 + i));
            flow.remote = make_ipv4_endpoint({192, 168, 1, static_cast<std::uint8_t>(10 + i % 200)}, 443);
            flow.tcpState = 11;  // TIME_WAIT
            flow.startedUtc100ns = now - 2 * hour + i * units_per_second;
            flow.lastActivityUtc100ns = flow.startedUtc100ns + 5 * units_per_second;
            flow.endedUtc100ns = flow.lastActivityUtc100ns;
            flow.startedTicks = static_cast<std::int64_t>(flow.startedUtc100ns);
            flow.lastActivityTicks = static_cast<std::int64_t>(flow.lastActivityUtc100ns);
            flow.endedTicks = flow.lastActivityTicks;
            flow.bytesSent = 1000 + 10 * i;
            flow.bytesReceived = 20000 + 100 * i;
            flow.unknownBytesSent = flow.bytesSent;
            flow.unknownBytesReceived = flow.bytesReceived;
            history.flows.push_back(std::move(flow));
        }
        for (std::size_t i = 0; i < sessions_per_application; ++i) {
            ActivitySession session;
            session.id = application * sessions_per_application + i + 1;
            session.application = descriptors_[application].key;
            // The newest (i = 0) began an hour ago and still runs; the others are an hour apart.
            session.startedUtc100ns = now - (i + 1) * hour + application * units_per_second;
            session.lastActivityUtc100ns = i == 0 ? now : session.startedUtc100ns + hour / 2;
            if (i != 0) {
                session.endedUtc100ns = session.lastActivityUtc100ns;
                session.endedTicks = static_cast<std::int64_t>(*session.endedUtc100ns);
            }
            session.startedTicks = static_cast<std::int64_t>(session.startedUtc100ns);
            session.lastActivityTicks = static_cast<std::int64_t>(session.lastActivityUtc100ns);
            session.bytesSent = 5000 * (i + 1) + application;
            session.bytesReceived = 90000 * (i + 1) + application;
            session.unknownBytesSent = session.bytesSent;
            session.unknownBytesReceived = session.bytesReceived;
            history.sessions.push_back(std::move(session));
        }
    }
    history.health = state_.health;
    return history;
}

void ScriptedMonitorFeed::snapshot(CollectorSnapshot& into) {
    if (scenario_.hang) {
        // The client has its handshake; from now on it hears nothing until the agent stops.
        while (WaitForSingleObject(stop_event_, 50) == WAIT_TIMEOUT) {
        }
        throw std::runtime_error("The scripted agent stopped");
    }
    storage_.begin();
    into = state_;
    into.health.storageAvailable = storage_.available();
    advance_one_second();
}

std::vector<ApplicationDescriptor> ScriptedMonitorFeed::describe(const CollectorSnapshot&) {
    return descriptors_;
}

void ScriptedMonitorFeed::pause(std::chrono::milliseconds duration) {
    steady_wait_clock().pause(stop_event_, duration);
}

void ScriptedMonitorFeed::report(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace vantrel::testing
