// Measures the desktop's work on the agent's live stream of a busy machine. How fast it
// decodes a "delta" of 1 000 and 5 000 flows and of as many as fit in one frame of the
// 16 MiB limit, into new records and, as the monitor session does, into the records of the
// delta before, beside a plain copy of the same bytes so that figures from different
// machines can be compared; then what runs every second or at each refresh of a page on
// the content of such a frame: applying it to the monitor model with the application
// summaries, and building the process tree's rows, each also at a tenth of the size to show
// how the cost per item grows; the process rows reuse the rows of the run before, as the
// desktop does at each refresh (vantrel_app_benchmark times the desktop's whole refresh of
// its pages). Not a test: it
// prints one line per case, the best and the median of five runs, or of as many as its one
// argument asks for (more give steadier figures on a loaded machine).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/host/protocol_messages.h"
#include "client/agent_messages.h"
#include "client/application_summaries.h"
#include "client/monitor_model.h"
#include "client/process_rows.h"
#include "support/agent/busy_snapshot.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t max_frame_bytes = 16 * 1024 * 1024;
int runs = 5;

std::string delta_text(std::size_t flows) {
    testing::CachedNames names;
    std::string text;
    write_delta(text, testing::busy_snapshot(flows), 41, 42, {}, &names, false, false);
    return text;
}

// The most flows whose delta still fits in one frame, found by bisection.
std::string largest_delta(std::size_t& flows) {
    std::size_t fits = 1000;
    std::size_t too_many = 2 * max_frame_bytes * fits / delta_text(fits).size();
    while (too_many - fits > 1) {
        const std::size_t middle = fits + (too_many - fits) / 2;
        (delta_text(middle).size() <= max_frame_bytes ? fits : too_many) = middle;
    }
    flows = fits;
    return delta_text(fits);
}

template <typename Work>
double elapsed_ms(Work&& work) {
    const auto started = Clock::now();
    work();
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - started;
    return elapsed.count();
}

// The times of all runs of one case, in milliseconds.
class Timings {
public:
    void add(double ms) { runs_.push_back(ms); }
    double best() const { return *std::min_element(runs_.begin(), runs_.end()); }
    double median() const {
        std::vector<double> sorted = runs_;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

private:
    std::vector<double> runs_;
};

template <typename Work>
Timings timed_runs(Work&& work) {
    Timings timings;
    for (int run = 0; run < runs; ++run) {
        timings.add(elapsed_ms(work));
    }
    return timings;
}

void measure(std::size_t flows, const std::string& text) {
    std::size_t decoded_flows = 0;
    const Timings decode = timed_runs([&] { decoded_flows = client::parse_delta_message(text).flows.size(); });
    // As the monitor session decodes: into the records of the delta before, which the model
    // hands back once nothing holds them.
    client::LiveRecords spare;
    std::size_t reused_flows = 0;
    const Timings reused = timed_runs([&] {
        client::DeltaMessage delta = client::parse_delta_message_over(text, std::move(spare));
        reused_flows = delta.flows.size();
        spare = std::move(static_cast<client::LiveRecords&>(delta));
    });
    std::vector<char> copy(text.size());
    const double copy_ms = timed_runs([&] { std::memcpy(copy.data(), text.data(), text.size()); }).best();
    if (decoded_flows != flows || reused_flows != flows || std::memcmp(copy.data(), text.data(), text.size()) != 0) {
        std::fprintf(stderr, "delta of %zu flows decoded as %zu\n", flows, decoded_flows);
        std::exit(1);
    }
    const auto mb_per_s = [&](const Timings& timings) {
        return static_cast<double>(text.size()) / 1e3 / timings.best();
    };
    std::printf(
        "delta flows=%zu bytes=%zu decode_ms=%.3f median_ms=%.3f mb_per_s=%.1f reused_ms=%.3f "
        "reused_median_ms=%.3f reused_mb_per_s=%.1f copy_ms=%.3f\n",
        flows, text.size(), decode.best(), decode.median(), mb_per_s(decode), reused.best(), reused.median(),
        mb_per_s(reused), copy_ms);
    std::fflush(stdout);
}

// The content of a busy machine's delta at one scale: `applications` with flows and
// `processes`, and about as many flows as a full delta frame holds at the largest scale.
struct BusyMachine {
    std::size_t applications;
    std::size_t processes;
    std::size_t flows;
};

// The largest: 10 000 items (applications or processes) and 17 000 flows; the small ones
// scale every list by the same factor, so that their figures show how cost grows.
constexpr std::size_t largest_items = 10000;
constexpr std::size_t flows_per_10_items = 17;
constexpr std::size_t applications_per_process = 5;  // the process tree's machine: 2 000 of 10 000
constexpr std::size_t process_chain_depth = 8;
constexpr std::uint64_t utc_origin = 133500000000000000;
constexpr std::uint64_t newest_second = 1735689600;

BusyMachine machine_of_applications(std::size_t applications) {
    return {applications, largest_items, applications * flows_per_10_items / 10};
}

BusyMachine machine_of_processes(std::size_t processes) {
    return {processes / applications_per_process, processes, processes * flows_per_10_items / 10};
}

std::string application_key(std::size_t application) {
    return "file:c:\\program files\\vendor " + std::to_string(application) + "\\bin\\application.exe";
}

std::string hex_of(std::uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", value);
    return digits;
}

// Processes in chains of eight, each one the parent of the next; the deeper half of each
// chain has flows, so the shallower half is listed as ancestors.
std::vector<client::ProcessDescriptorRecord> busy_processes(const BusyMachine& machine) {
    std::vector<client::ProcessDescriptorRecord> processes(machine.processes);
    for (std::size_t i = 0; i < machine.processes; ++i) {
        client::ProcessDescriptorRecord& process = processes[i];
        process.processId = static_cast<std::uint32_t>(1000 + i);
        process.creationTime100ns = utc_origin + i;
        if (i % process_chain_depth != 0) {
            process.parentProcessId = process.processId - 1;
            process.parentCreationTime100ns = process.creationTime100ns - 1;
        }
        process.application = application_key(i % machine.applications);
        process.imagePath = "C:\\Program Files\\Vendor\\bin\\process " + std::to_string(i) + ".exe";
        process.userName = "DESKTOP-1\\user";
    }
    return processes;
}

const client::ProcessDescriptorRecord& process_of_flow(const std::vector<client::ProcessDescriptorRecord>& processes,
                                                       std::size_t flow) {
    const std::size_t half = process_chain_depth / 2;
    const std::size_t chain = (flow % (processes.size() / 2)) / half;
    return processes[chain * process_chain_depth + half + flow % half];
}

// A delta's content with every list: flows as a busy machine holds them (a third IPv6,
// half closed) spread over the applications, each with three seconds of buckets, a total
// and a descriptor.
client::DeltaMessage busy_delta(const BusyMachine& machine,
                                const std::vector<client::ProcessDescriptorRecord>& processes) {
    client::DeltaMessage delta;
    delta.hasBuckets = delta.hasApplicationAggregates = delta.hasApplications = true;
    for (std::size_t i = 0; i < machine.flows; ++i) {
        client::FlowRecord& flow = delta.flows.emplace_back();
        flow.id = i + 1;
        flow.processId = process_of_flow(processes, i).processId;
        flow.creationTime100ns = process_of_flow(processes, i).creationTime100ns;
        flow.application = application_key(i % machine.applications);
        const auto address = static_cast<std::uint32_t>(0x68000000 + i);
        flow.local = {4, "c0a80114", 0, static_cast<std::uint16_t>(50000 + i % 10000), ""};
        flow.remote = i % 3 == 0 ? client::EndpointRecord{6, "2606470000000000000068120" + hex_of(address).substr(1), 0,
                                                          443, "server-12.frontend.example.net"}
                                 : client::EndpointRecord{4, hex_of(address), 0, 443, ""};
        flow.protocol = 6;
        flow.startedUtc100ns = utc_origin + i;
        flow.lastActivityUtc100ns = utc_origin + i + 1;
        if (i % 2 == 0) {
            flow.endedUtc100ns = utc_origin + i + 2;
        }
        flow.bytesSent = 1234567 + i;
        flow.bytesReceived = 987654321 + i;
        flow.lastForegroundState = static_cast<std::uint8_t>(i % 3);
    }
    for (std::size_t a = 0; a < machine.applications; ++a) {
        const std::string key = application_key(a);
        for (std::uint64_t second = newest_second - 2; second <= newest_second; ++second) {
            delta.buckets.push_back({key, second, 1000 + a, 2000 + a % 97});
        }
        delta.applicationAggregates.push_back({key, utc_origin, utc_origin + a, 1000 * a, 2000 * a});
        client::ApplicationDescriptorRecord& descriptor = delta.applications.emplace_back();
        descriptor.key = key;
        descriptor.displayName = "Application " + std::to_string(a);
        descriptor.publisher = "Vendor " + std::to_string(a % 50);
        descriptor.imagePath = "C:\\Program Files\\Vendor " + std::to_string(a) + "\\bin\\application.exe";
        descriptor.iconPath = descriptor.imagePath;
        descriptor.productVersion = "1.2.3.4";
        descriptor.signatureStatus = 0;
        descriptor.services = {"Service" + std::to_string(a)};
    }
    return delta;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Untimed runs before a case: the first ones fill the rows that the later ones reuse.
constexpr int warm_up_runs = 5;

// The times of `produce(previous)`, each run handed the result of the run before, as a
// refresh hands its rows to the next.
template <typename Result, typename Produce>
Timings reusing_timings(Result& result, Produce&& produce) {
    for (int run = 0; run < warm_up_runs; ++run) {
        result = produce(std::move(result));
    }
    return timed_runs([&] { result = produce(std::move(result)); });
}

// `content` as a decode into `spare` gives it: in the spare records, their texts keeping
// their buffers.
client::DeltaMessage delta_over(client::LiveRecords spare, const client::DeltaMessage& content) {
    client::DeltaMessage delta;
    delta.flows = std::move(spare.flows);
    delta.buckets = std::move(spare.buckets);
    delta.applicationAggregates = std::move(spare.applicationAggregates);
    delta.applications = std::move(spare.applications);
    delta.processes = std::move(spare.processes);
    delta = content;  // each list assigned record by record into the records it holds
    return delta;
}

// Applying the delta and building the rows, as the monitor session does every second: each
// delta is decoded into the records the model handed back, and each build reuses the rows
// the one before published.
void measure_summaries(const BusyMachine& machine) {
    const auto processes = busy_processes(machine);
    const client::DeltaMessage content = busy_delta(machine, processes);
    client::MonitorModel model;
    std::vector<client::ApplicationSummary> summaries;
    Timings timings;
    for (int run = 0; run < runs; ++run) {
        client::DeltaMessage delta = delta_over(model.take_spare_records(), content);
        delta.previousSequence = model.sequence();
        delta.payloadSequence = model.sequence() + 1;
        timings.add(elapsed_ms([&] {
            model.apply_delta(std::move(delta));
            summaries = model.build_application_summaries(std::move(summaries));
        }));
    }
    if (summaries.size() != machine.applications || summaries.front().send_rate == 0) {
        fail("the summaries lack rows or rates");
    }
    std::printf("summaries flows=%zu applications=%zu ms=%.3f median_ms=%.3f\n", machine.flows, machine.applications,
                timings.best(), timings.median());
    std::fflush(stdout);
}

void measure_process_rows(const BusyMachine& machine) {
    const auto processes = busy_processes(machine);
    const client::DeltaMessage content = busy_delta(machine, processes);
    const auto summaries = client::build_application_summaries(content.flows, content.buckets,
                                                               content.applicationAggregates, content.applications);
    const auto build = [&](std::vector<client::ProcessTreeRow> previous) {
        return client::build_process_rows(processes, content.flows, summaries, std::nullopt, std::move(previous));
    };
    std::vector<client::ProcessTreeRow> rows;
    const Timings timings = reusing_timings(rows, build);
    if (rows.size() != machine.processes || rows != build({})) {
        fail("the process rows lack ancestors or changed");
    }
    std::printf("process_rows processes=%zu flows=%zu ms=%.3f median_ms=%.3f\n", machine.processes, machine.flows,
                timings.best(), timings.median());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        runs = std::max(1, std::atoi(argv[1]));
    }
    for (const std::size_t flows : {1000, 5000}) {
        measure(flows, delta_text(flows));
    }
    std::size_t flows = 0;
    const std::string largest = largest_delta(flows);
    measure(flows, largest);

    // Each list a tenth of the largest machine's, then all of it, to compare the cost per item.
    measure_summaries(machine_of_applications(largest_items / 10));
    measure_summaries({2000, largest_items, largest_items * flows_per_10_items / 10});
    measure_summaries(machine_of_applications(largest_items));
    measure_process_rows(machine_of_processes(largest_items / 10));
    measure_process_rows(machine_of_processes(largest_items));
    return 0;
}
