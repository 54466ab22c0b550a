// vantrel_app_window_benchmark: what applying a snapshot of the scripted agent's `large` size
// (2,000 applications, 10,000 flows, every rate new each second) to the main window costs:
// the apply (search filter, sort by download rate, rows, the table model's diff and the
// table's notification, the status bar), then the window's layout pass and its paint, each
// reported apart. Needs a display; prints medians and 90th percentiles; run on demand (see
// docs/tools.md), never by CTest.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Vantrel.App/window/page_windows.h"
#include "support/benchmark_timings.h"

namespace {

using namespace vantrel;
using vantrel::testing::StepTimings;

constexpr std::size_t application_count = 2000;
constexpr std::size_t flow_count = 10000;
constexpr int warm_up = 3;
constexpr int rounds = 41;

// The snapshot of second `tick`: the same applications and flows, with every rate changed.
runtime::MonitorSnapshot large_snapshot(const client::SharedFlowList& flows, std::uint64_t tick) {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.application_count = application_count;
    snapshot.flow_count = flow_count;
    snapshot.flows = flows;
    snapshot.applications.resize(application_count);
    for (std::size_t i = 0; i < application_count; ++i) {
        client::ApplicationSummary& summary = snapshot.applications[i];
        summary.key = "file:c:\\program files\\vendor" + std::to_string(i % 6) + "\\app" + std::to_string(i) + ".exe";
        summary.display_name = "Vendor " + std::to_string(i % 6) + " Application " + std::to_string(i);
        summary.publisher = "Vendor " + std::to_string(i % 6) + " Ltd.";
        summary.image_path = summary.key.substr(5);
        summary.receive_rate = 400 * (i % 9 + 1) * ((i * 7 + tick * 13) % 29 + 3);
        summary.send_rate = summary.receive_rate / 10;
        summary.bytes_received = summary.receive_rate * tick;
        summary.bytes_sent = summary.send_rate * tick;
        summary.target_count = 4;
        summary.connection_count = 5;
        summary.first_observed_utc100ns = 133'655'184'000'000'000 + i;
        summary.last_observed_utc100ns = summary.first_observed_utc100ns + tick * 10'000'000;
        summary.foreground_state = static_cast<std::uint8_t>(i % 3);
        snapshot.download_rate += summary.receive_rate;
        snapshot.upload_rate += summary.send_rate;
    }
    return snapshot;
}

client::SharedFlowList large_flows() {
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(flow_count);
    for (std::size_t i = 0; i < flow_count; ++i) {
        client::FlowRecord& flow = (*flows)[i];
        flow.id = i + 1;
        flow.processId = static_cast<std::uint32_t>(4000 + i % application_count * 4);
        flow.application = "app" + std::to_string(i % application_count);
        flow.protocol = 6;
    }
    return flows;
}

void print(const char* step, StepTimings& timings) {
    std::printf("%-7s median %7.2f ms, p90 %7.2f ms\n", step, timings.percentile(0.5), timings.percentile(0.9));
}

int run() {
    win32_ui::scaffold::Application application(win32_ui::ui::graphics::ThemeMode::light, 0x00D77800);
    application.set_locale(L"en-US");
    ui::AppServices services;
    services.instance = GetModuleHandleW(nullptr);
    services.application = &application;
    services.icon_cache = std::make_shared<ui::ApplicationIconCache>(nullptr, std::vector<std::wstring>{});
    services.steady_now = [] { return std::int64_t{0}; };
    ui::PageWindows windows(services);
    if (!windows.open_main(SW_SHOWNORMAL)) {
        throw std::runtime_error("Cannot open the main window");
    }
    ui::VantrelApp& main = *windows.windows().front();
    win32_ui::modern::Surface& surface = main.window().host().surface();
    // Sorted by download rate, largest first: every new second reorders the rows.
    main.table_view()->sort_by_column(3);
    main.table_view()->sort_by_column(3);

    const client::SharedFlowList flows = large_flows();
    StepTimings apply;
    StepTimings layout;
    StepTimings paint;
    for (int round = -warm_up; round < rounds; ++round) {
        const runtime::MonitorSnapshot snapshot =
            large_snapshot(flows, static_cast<std::uint64_t>(round + warm_up + 1));
        StepTimings discard;
        StepTimings& apply_into = round < 0 ? discard : apply;
        StepTimings& layout_into = round < 0 ? discard : layout;
        StepTimings& paint_into = round < 0 ? discard : paint;
        apply_into.measure([&] { main.apply_snapshot(snapshot); });
        layout_into.measure([&] { surface.relayout(); });
        paint_into.measure([&] {
            InvalidateRect(surface.window(), nullptr, FALSE);
            UpdateWindow(surface.window());
        });
        if (main.table_model()->rows().size() != application_count) {
            throw std::runtime_error("The table does not hold every application");
        }
    }
    std::printf("applying %zu applications and %zu flows to the applications page, %d rounds\n", application_count,
                flow_count, rounds);
    print("apply", apply);
    print("layout", layout);
    print("paint", paint);
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_app_window_benchmark: %s\n", error.what());
        return 1;
    }
}
