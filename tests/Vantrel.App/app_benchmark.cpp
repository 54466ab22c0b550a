// vantrel_app_benchmark: what a refresh of the desktop's data costs: the applications page's
// rows from 2,048 summaries with 0, 100 and 10,000 enforced policies and their hand-over to
// the table model with 1 % changed; target aggregation of 50,000 flows to 500 targets; and an
// in-place process tree update of 5,000 processes. Prints medians; run on demand, never by
// CTest.
#include <cstdio>
#include <memory>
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

std::vector<client::ApplicationSummary> summaries(std::size_t count) {
    std::vector<client::ApplicationSummary> made(count);
    for (std::size_t i = 0; i < count; ++i) {
        client::ApplicationSummary& summary = made[i];
        summary.key = "app-" + std::to_string(i);
        summary.display_name = "Application " + std::to_string(i);
        summary.publisher = "Publisher " + std::to_string(i % 40);
        summary.image_path = "C:\\Program Files\\App" + std::to_string(i) + "\\app.exe";
        summary.bytes_sent = i * 1000;
        summary.bytes_received = i * 7919;
        summary.receive_rate = i * 13;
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
    win32_ui::modern::LocalizationContext localization(ui::english_locale);
    localization.set_bundle(ui::shared_string_bundle());
    const std::vector<client::NetworkPolicyRecord> enforced = policies(policy_count);
    const ui::RowContext context{[&localization](std::wstring_view key) { return ui::text(localization, key); },
                                 enforced};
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

}  // namespace

int main() {
    for (const std::size_t count : {0, 100, 10'000}) {
        application_rows(count);
    }
    target_aggregation();
    process_tree();
    return 0;
}
