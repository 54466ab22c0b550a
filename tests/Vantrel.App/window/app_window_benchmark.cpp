// vantrel_app_window_benchmark: what applying snapshots to the main window costs. A
// snapshot of the scripted agent's `large` size (2,000 applications, 10,000 flows, every rate
// new each second), applied back to back: the apply (search filter, sort by download rate, rows,
// the table model's diff and the table's notification, the status bar), then the window's layout
// pass and a whole frame, each reported apart. Before that the live rhythm: one snapshot a
// second, at 50 and at 2,000 applications in the window's own order and at 50 sorted by download
// rate, with the window's messages running in between as the message loop runs them, reporting
// per snapshot the process's CPU time, the frames drawn and the share of the client area they
// drew (the surface's own tally). Needs a display; prints medians and 90th percentiles; run on
// demand (see docs/tools.md), never by CTest.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Vantrel.App/window/page_windows.h"
#include "support/benchmark_timings.h"

namespace {

using namespace vantrel;
using vantrel::testing::StepTimings;

constexpr std::size_t large_application_count = 2000;
constexpr std::size_t busy_application_count = 50;
constexpr std::size_t flows_per_application = 5;
constexpr int warm_up = 3;
constexpr int rounds = 41;
constexpr int default_live_rounds = 20;

// The snapshot of second `tick`: the same applications and flows, with every rate changed.
runtime::MonitorSnapshot snapshot_of(const client::SharedFlowList& flows, std::size_t applications,
                                     std::uint64_t tick) {
    runtime::MonitorSnapshot snapshot;
    snapshot.state = runtime::MonitorState::monitoring;
    snapshot.application_count = applications;
    snapshot.flow_count = flows->size();
    snapshot.flows = flows;
    snapshot.applications.resize(applications);
    for (std::size_t i = 0; i < applications; ++i) {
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

client::SharedFlowList flows_of(std::size_t applications) {
    auto flows = std::make_shared<std::vector<client::FlowRecord>>(applications * flows_per_application);
    for (std::size_t i = 0; i < flows->size(); ++i) {
        client::FlowRecord& flow = (*flows)[i];
        flow.id = i + 1;
        flow.processId = static_cast<std::uint32_t>(4000 + i % applications * 4);
        flow.application = "app" + std::to_string(i % applications);
        flow.protocol = 6;
    }
    return flows;
}

void print(const char* step, StepTimings& timings) {
    std::printf("%-7s median %7.2f ms, p90 %7.2f ms\n", step, timings.percentile(0.5), timings.percentile(0.9));
}

// User and kernel time of the whole process so far.
double process_cpu_ms() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        throw std::runtime_error("Cannot read the process's CPU time");
    }
    const auto ticks = [](const FILETIME& time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10'000.0;
}

// Runs the thread's messages as the program's message loop does until `until`.
void run_messages_until(std::chrono::steady_clock::time_point until) {
    for (;;) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

void apply_back_to_back(ui::VantrelApp& main, win32_ui::modern::Surface& surface) {
    const client::SharedFlowList flows = flows_of(large_application_count);
    StepTimings apply;
    StepTimings layout;
    StepTimings paint;
    for (int round = -warm_up; round < rounds; ++round) {
        const runtime::MonitorSnapshot snapshot =
            snapshot_of(flows, large_application_count, static_cast<std::uint64_t>(round + warm_up + 1));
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
        if (main.table_model()->rows().size() != large_application_count) {
            throw std::runtime_error("The table does not hold every application");
        }
    }
    std::printf("applying %zu applications and %zu flows to the applications page, %d rounds\n",
                large_application_count, flows->size(), rounds);
    print("apply", apply);
    print("layout", layout);
    print("paint", paint);
}

// One snapshot a second, the window's messages running in between.
void apply_each_second(ui::VantrelApp& main, win32_ui::modern::Surface& surface, std::size_t applications,
                       int live_rounds, const char* order) {
    const client::SharedFlowList flows = flows_of(applications);
    RECT client{};
    GetClientRect(surface.window(), &client);
    const double client_pixels = static_cast<double>(client.right - client.left) * (client.bottom - client.top);
    StepTimings cpu;
    StepTimings frames;
    StepTimings painted;  // percent of the client area, summed over the frames of one snapshot
    auto second = std::chrono::steady_clock::now();
    for (int round = -warm_up; round < live_rounds; ++round) {
        const runtime::MonitorSnapshot snapshot =
            snapshot_of(flows, applications, static_cast<std::uint64_t>(round + warm_up + 1000));
        const win32_ui::modern::FrameTally drawn = surface.frame_tally();
        const double before = process_cpu_ms();
        main.apply_snapshot(snapshot);
        second += std::chrono::seconds(1);
        run_messages_until(second);
        if (round >= 0) {
            cpu.add(process_cpu_ms() - before);
            frames.add(static_cast<double>(surface.frame_tally().frames - drawn.frames));
            painted.add(100.0 * static_cast<double>(surface.frame_tally().pixels - drawn.pixels) / client_pixels);
        }
    }
    std::printf("a snapshot a second, %zu applications %s, %d rounds, %ld x %ld client pixels\n", applications, order,
                live_rounds, client.right - client.left, client.bottom - client.top);
    std::printf("cpu     median %7.2f ms, p90 %7.2f ms per snapshot\n", cpu.percentile(0.5), cpu.percentile(0.9));
    std::printf("frames  median %7.0f,    p90 %7.0f    per snapshot\n", frames.percentile(0.5), frames.percentile(0.9));
    std::printf("painted median %7.1f %%,   p90 %7.1f %%   of the client area per snapshot\n", painted.percentile(0.5),
                painted.percentile(0.9));
}

int run(int live_rounds) {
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
    // In the order the window opens with, only the rates change from one second to the next.
    for (const std::size_t applications : {busy_application_count, large_application_count}) {
        apply_each_second(main, surface, applications, live_rounds, "unsorted");
    }
    // Sorted by download rate, largest first: every new second reorders the rows.
    main.table_view()->sort_by_column(3);
    main.table_view()->sort_by_column(3);
    apply_each_second(main, surface, busy_application_count, live_rounds, "sorted by download rate");
    apply_back_to_back(main, surface);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc > 1 ? std::max(std::atoi(argv[1]), 1) : default_live_rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel_app_window_benchmark: %s\n", error.what());
        return 1;
    }
}
