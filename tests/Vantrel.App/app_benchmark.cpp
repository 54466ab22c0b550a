// vantrel_app_benchmark: what a refresh of the desktop's data costs: the applications page's
// rows from 2,048 summaries with 0, 100 and 10,000 enforced policies and their hand-over to
// the table model with 1 % changed; target aggregation of 50,000 flows to 500 targets; an
// in-place process tree update of 5,000 processes; and the desktop's every-second path at
// 10,000 applications and at 10,000 processes shaped as on Windows (thousands of siblings
// under services, svchost and explorer), each round over the rows of the round before while
// rows leave, arrive and reorder. Prints medians; run on demand, never by CTest.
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
// written over the rows of the second before, then its rows and their hand-over to the table
// model, which compares them with the rows of the second before.
void application_refresh() {
    const ui::RowContext context{english_texts(), {}};
    std::vector<std::vector<client::ApplicationSummary>> snapshots;
    for (std::size_t round = 0; round < refresh_rounds; ++round) {
        snapshots.push_back(summaries(refreshed_items, round * churn, round));
    }
    std::vector<client::ApplicationSummary> selected;
    ui::TextTableModel model(11, nullptr);
    StepTimings selections;
    StepTimings handed_over;
    timed_rounds([&](std::size_t round) {
        selections.measure(
            [&] { selected = ui::select_applications(snapshots[round], "", {}, 3, 2, context, std::move(selected)); });
        handed_over.measure([&] {
            std::vector<ui::TextRow> rows;
            ui::append_application_rows(rows, selected, context);
            (void)model.set_rows(std::move(rows));
        });
    });
    std::printf(
        "applications page refresh, %zu applications, %zu leaving and arriving, sorted by download rate: "
        "select and sort %.2f ms (goal 10), append_application_rows and set_rows %.2f ms\n",
        refreshed_items, churn, selections.percentile(0.5), handed_over.percentile(0.5));
}

struct ProcessMachine {
    std::vector<client::ProcessDescriptorRecord> processes;
    std::vector<client::FlowRecord> flows;
};

// The few processes most others descend from, as on a Windows desktop: the service control
// manager under wininit, the svchost that starts the COM servers, the shell, and a browser
// the shell started. They live through every round.
struct Hub {
    std::uint32_t process_id;
    std::uint32_t parent_id;  // 0: its parent has exited, so it shows at the top
    const char* image;
};
constexpr Hub wininit{604, 0, "C:\\Windows\\System32\\wininit.exe"};
constexpr Hub services{780, 604, "C:\\Windows\\System32\\services.exe"};
constexpr Hub com_launcher{912, 780, "C:\\Windows\\System32\\svchost.exe"};
constexpr Hub explorer{5240, 0, "C:\\Windows\\explorer.exe"};
constexpr Hub browser{7316, 5240, "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"};
constexpr Hub hubs[] = {wininit, services, com_launcher, explorer, browser};

// Where process `i` starts from, and its image: two in five are services (most of them
// svchost), one in five a COM server, a quarter the user's programs and the rest the browser's
// own processes, so that thousands of rows share a parent and many share a name.
std::pair<const Hub*, std::string> placement(std::size_t i) {
    static constexpr const char* service_images[] = {"svchost.exe", "svchost.exe", "svchost.exe",      "svchost.exe",
                                                     "MsMpEng.exe", "spoolsv.exe", "SearchIndexer.exe"};
    static constexpr const char* com_images[] = {"RuntimeBroker.exe", "dllhost.exe", "WmiPrvSE.exe",
                                                 "backgroundTaskHost.exe"};
    static constexpr const char* user_images[] = {
        "msedge.exe", "Code.exe", "Teams.exe", "OneDrive.exe", "powershell.exe", "WindowsTerminal.exe", "outlook.exe"};
    const std::size_t spread = i * 2'654'435'761u;  // a fixed but scattered choice per process
    const std::size_t share = spread % 100;
    const std::size_t pick = spread / 100;
    if (share < 40) {
        return {&services, std::string("C:\\Windows\\System32\\") + service_images[pick % std::size(service_images)]};
    }
    if (share < 60) {
        return {&com_launcher, std::string("C:\\Windows\\System32\\") + com_images[pick % std::size(com_images)]};
    }
    if (share < 85) {
        return {&explorer, std::string("C:\\Program Files\\Vendor\\") + user_images[pick % std::size(user_images)]};
    }
    return {&browser, browser.image};
}

constexpr std::uint64_t boot_time = 133'655'184'000'000'000;

// `count` processes numbered from `first` beside the hubs, shaped as placement says. About
// three in four have a flow whose bytes grow every round; which ones change from round to round
// (as connections open and close), so rows leave and come back among their siblings and the
// siblings' order changes between rounds.
ProcessMachine process_machine(std::size_t count, std::size_t first, std::size_t round) {
    ProcessMachine machine;
    machine.processes.reserve(count + std::size(hubs));
    const auto add_process = [&machine](std::uint32_t process_id, std::uint32_t parent_id,
                                        std::uint64_t parent_creation, std::string image,
                                        std::string application) -> const client::ProcessDescriptorRecord& {
        client::ProcessDescriptorRecord& process = machine.processes.emplace_back();
        process.processId = process_id;
        process.creationTime100ns = boot_time + process_id;
        if (parent_id != 0) {
            process.parentProcessId = parent_id;
            process.parentCreationTime100ns = parent_creation;
        }
        process.application = std::move(application);
        process.imagePath = std::move(image);
        process.userName = "DESKTOP-1\\user";
        return process;
    };
    for (const Hub& hub : hubs) {
        add_process(hub.process_id, hub.parent_id, boot_time + hub.parent_id, hub.image, hub.image);
    }
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = first + n;
        const auto [parent, image] = placement(i);
        const client::ProcessDescriptorRecord& process =
            add_process(static_cast<std::uint32_t>(10'000 + 4 * i), parent->process_id, boot_time + parent->process_id,
                        image, "app-" + std::to_string(i % 2000));
        if ((i + round) % 4 != 0) {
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
    std::size_t shown_rows = 0;
    StepTimings timings = timed_rounds([&](std::size_t round) {
        const ProcessMachine& machine = machines[round];
        std::vector<client::ProcessTreeRow> rows;
        built.measure([&] {
            rows = client::build_process_rows(machine.processes, machine.flows, applications, std::nullopt,
                                              model.take_spare_rows());
        });
        shown.measure([&] { rows = ui::shown_process_rows(std::move(rows), L"", text); });
        shown_rows = rows.size();
        updated.measure([&] { (void)model.update(std::move(rows), {}); });
    });
    std::printf(
        "processes page refresh, %zu processes (%zu rows) under services, svchost and explorer, %zu leaving and "
        "arriving: build_process_rows, shown_process_rows and ProcessTreeModel::update %.2f ms (goal 20; each "
        "%.2f, %.2f, %.2f ms)\n",
        refreshed_items, shown_rows, churn, timings.percentile(0.5), built.percentile(0.5), shown.percentile(0.5),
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
