// vantrel_app_benchmark: what a refresh of the desktop's data costs: the applications page's
// rows from 2,048 summaries with 0, 100 and 10,000 enforced policies and their hand-over to
// the table model with 1 % changed; target aggregation of 50,000 flows to 500 targets; an
// in-place process tree update of 5,000 processes; and the desktop's every-second path at
// 10,000 applications and at 10,000 processes, each round over the rows of the round before
// while rows leave, arrive and reorder. Prints medians; run on demand, never by CTest.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Vantrel.App/page_rows.h"
#include "Vantrel.App/process_tree_model.h"
#include "Vantrel.App/target_aggregation.h"
#include "Vantrel.App/text_table_model.h"
#include "support/benchmark_timings.h"
#include "win32_ui/localization/localization_context.h"

namespace {

using namespace vantrel;
using vantrel::testing::StepTimings;

constexpr int repetitions = 21;
constexpr std::size_t warm_up_rounds = 5;  // untimed: they fill the rows the later rounds reuse
constexpr std::size_t refresh_rounds = warm_up_rounds + repetitions;
constexpr std::size_t refreshed_items = 10'000;  // applications, or processes, of the every-second paths
constexpr std::size_t churn = 200;               // of them leave and as many arrive each round: 2 %

ui::TextProvider english_texts() {
    auto localization = std::make_shared<win32_ui::modern::LocalizationContext>(ui::english_locale);
    localization->set_bundle(ui::shared_string_bundle());
    return [localization](std::wstring_view key) { return ui::text(*localization, key); };
}

// Runs `round` (given its number) for the warm-up rounds untimed, then timed.
template <typename Round>
StepTimings timed_rounds(Round&& round) {
    StepTimings timings;
    for (std::size_t number = 0; number < refresh_rounds; ++number) {
        if (number < warm_up_rounds) {
            round(number);
        } else {
            timings.measure([&] { round(number); });
        }
    }
    return timings;
}

// `count` applications numbered from `first`, with rates that change every round (`round`).
std::vector<client::ApplicationSummary> summaries(std::size_t count, std::size_t first = 0, std::size_t round = 0) {
    std::vector<client::ApplicationSummary> made(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = first + n;
        client::ApplicationSummary& summary = made[n];
        summary.key = "app-" + std::to_string(i);
        summary.display_name = "Application " + std::to_string(i);
        summary.publisher = "Publisher " + std::to_string(i % 40);
        summary.image_path = "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe";
        summary.bytes_sent = i * 1000;
        summary.bytes_received = i * 7919;
        summary.receive_rate = (i * 13 + round * 7'919 * (i % 97)) % 1'000'003;
        summary.first_observed_utc100ns = 133'655'184'000'000'000 + i;
        summary.last_observed_utc100ns = summary.first_observed_utc100ns + 600'000'000;
        summary.foreground_state = static_cast<std::uint8_t>(i % 3);
    }
    return made;
}

// Enforced executable policies of other applications: no row matches any of them.
std::vector<client::NetworkPolicyRecord> policies(std::size_t count) {
    std::vector<client::NetworkPolicyRecord> made(count);
    for (std::size_t i = 0; i < count; ++i) {
        made[i].policyId = "policy-" + std::to_string(i);
        made[i].scope = static_cast<std::uint8_t>(i % 2);
        made[i].applicationKey = "other-" + std::to_string(i);
        made[i].enabled = true;
        made[i].enforcementState = 1;
        made[i].subjects.push_back({0, "C:\\Other\\tool" + std::to_string(i) + ".exe", ""});
    }
    return made;
}

void application_rows(std::size_t policy_count) {
    const std::vector<client::NetworkPolicyRecord> enforced = policies(policy_count);
    const ui::RowContext context{english_texts(), enforced};
    std::vector<client::ApplicationSummary> snapshot = summaries(2048);
    ui::TextTableModel model(11, nullptr);
    StepTimings build;
    StepTimings refresh;
    StepTimings select;
    for (int round = 0; round < repetitions; ++round) {
        for (std::size_t i = static_cast<std::size_t>(round); i < snapshot.size(); i += 100) {
            snapshot[i].bytes_received += 4096;  // 1 % of the rows change
        }
        std::vector<ui::TextRow> rows;
        refresh.measure([&] {
            build.measure([&] {
                std::vector<client::ApplicationSummary> selected;
                select.measure([&] { selected = ui::select_applications(snapshot, "", {}, 1, 1, context); });
                ui::append_application_rows(rows, selected, context);
            });
            model.set_rows(std::move(rows));
        });
    }
    std::printf(
        "applications page, 2048 rows, %6zu policies: select %.2f ms, build %.2f ms, build and set_rows %.2f ms\n",
        policy_count, select.percentile(0.5), build.percentile(0.5), refresh.percentile(0.5));
}

void target_aggregation() {
    std::vector<client::FlowRecord> flows(50'000);
    for (std::size_t i = 0; i < flows.size(); ++i) {
        client::FlowRecord& flow = flows[i];
        flow.id = i + 1;
        flow.application = "browser";
        flow.protocol = i % 3 == 0 ? 17 : 6;
        flow.remote.family = 4;
        char hex[9];
        std::snprintf(hex, sizeof hex, "0a%06zx", i % 500);
        flow.remote.addressHex = hex;
        flow.remote.port = static_cast<std::uint16_t>(i);
        flow.bytesReceived = i * 100;
        flow.lastActivityUtc100ns = i;
    }
    ui::TargetRowBuilder builder;
    StepTimings timings;
    std::int64_t now = 1'000'000'000;
    for (int round = 0; round < repetitions; ++round) {
        now += 1'000'000'000;
        // Every snapshot brings a new list; a build over the last one measures nothing.
        const auto list = std::make_shared<const std::vector<client::FlowRecord>>(flows);
        timings.measure([&] { (void)builder.build(list, "browser", now); });
    }
    std::printf("TargetRowBuilder::build, 50000 flows to 500 targets: %.2f ms\n", timings.percentile(0.5));
}

void process_tree() {
    std::vector<client::ProcessTreeRow> rows(5000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].key = "process-" + std::to_string(i);
        rows[i].parent_key = i == 0 ? "" : "process-" + std::to_string(i / 8);
        rows[i].name = "proc" + std::to_string(i) + ".exe";
        rows[i].application_key = "app-" + std::to_string(i % 300);
        rows[i].image_path = "C:\\Apps\\proc" + std::to_string(i) + ".exe";
        rows[i].process_id = static_cast<std::uint32_t>(i * 4);
    }
    const std::vector<client::NetworkPolicyRecord> enforced = policies(100);
    ui::ProcessTreeModel model(nullptr);
    model.update(rows, enforced);
    StepTimings timings;
    for (int round = 0; round < repetitions; ++round) {
        for (std::size_t i = static_cast<std::size_t>(round); i < rows.size(); i += 50) {
            rows[i].bytes_received += 1;
        }
        std::vector<client::ProcessTreeRow> copy = rows;
        timings.measure([&] { (void)model.update(std::move(copy), enforced); });
    }
    std::printf("ProcessTreeModel::update in place, 5000 processes, 100 policies: %.2f ms\n", timings.percentile(0.5));
}

// The applications page each second, sorted by download rate: the selection and its sort,
// written over the rows of the second before.
void application_refresh() {
    const ui::RowContext context{english_texts(), {}};
    std::vector<std::vector<client::ApplicationSummary>> snapshots;
    for (std::size_t round = 0; round < refresh_rounds; ++round) {
        snapshots.push_back(summaries(refreshed_items, round * churn, round));
    }
    std::vector<client::ApplicationSummary> selected;
    StepTimings timings = timed_rounds([&](std::size_t round) {
        selected = ui::select_applications(snapshots[round], "", {}, 3, 2, context, std::move(selected));
    });
    std::printf(
        "applications page refresh, %zu applications, %zu leaving and arriving, sorted by download rate: "
        "select and sort %.2f ms (goal 10)\n",
        refreshed_items, churn, timings.percentile(0.5));
}

// `count` processes numbered from `first` in chains of eight, each the parent of the next; the
// deeper half of each chain has a flow whose bytes grow every round.
struct ProcessMachine {
    std::vector<client::ProcessDescriptorRecord> processes;
    std::vector<client::FlowRecord> flows;
};

ProcessMachine process_machine(std::size_t count, std::size_t first, std::size_t round) {
    constexpr std::size_t chain = 8;
    ProcessMachine machine;
    machine.processes.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = first + n;
        client::ProcessDescriptorRecord& process = machine.processes[n];
        process.processId = static_cast<std::uint32_t>(1000 + i);
        process.creationTime100ns = 133'655'184'000'000'000 + i;
        if (i % chain != 0) {
            process.parentProcessId = process.processId - 1;
            process.parentCreationTime100ns = process.creationTime100ns - 1;
        }
        process.application = "app-" + std::to_string(i % 2000);
        process.imagePath = "C:\\Program Files\\Vendor\\bin\\process " + std::to_string(i) + ".exe";
        process.userName = "DESKTOP-1\\user";
        if (i % chain >= chain / 2) {
            client::FlowRecord& flow = machine.flows.emplace_back();
            flow.id = i + 1;
            flow.processId = process.processId;
            flow.creationTime100ns = process.creationTime100ns;
            flow.application = process.application;
            flow.remote = {4, "0a000001", 0, 443, ""};
            flow.protocol = 6;
            flow.bytesReceived = 1000 * (i + round);
        }
    }
    return machine;
}

// The processes page each second: its rows built and shown over the rows of the second before,
// and the tree model's update.
void process_refresh() {
    const ui::TextProvider text = english_texts();
    const std::vector<client::ApplicationSummary> applications = summaries(2000);
    std::vector<ProcessMachine> machines;
    for (std::size_t round = 0; round < refresh_rounds; ++round) {
        machines.push_back(process_machine(refreshed_items, round * churn, round));
    }
    ui::ProcessTreeModel model(nullptr);
    StepTimings built;
    StepTimings shown;
    StepTimings updated;
    StepTimings timings = timed_rounds([&](std::size_t round) {
        const ProcessMachine& machine = machines[round];
        std::vector<client::ProcessTreeRow> rows;
        built.measure([&] {
            rows = client::build_process_rows(machine.processes, machine.flows, applications, std::nullopt,
                                              model.take_spare_rows());
        });
        shown.measure([&] { rows = ui::shown_process_rows(std::move(rows), L"", text); });
        updated.measure([&] { (void)model.update(std::move(rows), {}); });
    });
    std::printf(
        "processes page refresh, %zu processes, %zu leaving and arriving: build_process_rows, "
        "shown_process_rows and ProcessTreeModel::update %.2f ms (goal 20; each %.2f, %.2f, %.2f ms)\n",
        refreshed_items, churn, timings.percentile(0.5), built.percentile(0.5), shown.percentile(0.5),
        updated.percentile(0.5));
}

}  // namespace

int main() {
    for (const std::size_t count : {0, 100, 10'000}) {
        application_rows(count);
    }
    target_aggregation();
    process_tree();
    application_refresh();
    process_refresh();
    return 0;
}
