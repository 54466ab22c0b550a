#include "agent/collection/collector_runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "agent/collection/etw_api.h"

namespace vantrel {
namespace {

constexpr std::int64_t calibration_interval_ms = 5000;
constexpr std::int64_t calibration_jitter_ms = 500;
constexpr std::int64_t foreground_poll_ms = 250;

constexpr std::chrono::seconds first_trace_delay{1};
constexpr std::chrono::seconds longest_trace_delay{30};

// One pause of the wait clock stays well inside a DWORD of milliseconds.
constexpr std::chrono::seconds longest_pause{std::chrono::hours(24)};

}  // namespace

EtwRunStatistics run_system_trace_session(HANDLE stop_event, NetworkEventSink network_sink,
                                          DnsResolutionSink dns_sink) {
    return run_trace_session(system_etw_api(), stop_event, std::move(network_sink), std::move(dns_sink));
}

CollectorRuntime::CollectorRuntime(std::uint64_t queue_capacity, CollectorSources sources)
    : pipeline_(time_base_.anchor().qpc_frequency, queue_capacity, sources.identities),
      wfp_observer_(
          [this](WfpIdentityEvent identity) { pipeline_.ingest_wfp_identity(std::move(identity)); },
          [this](bool available, bool collection_enabled) { pipeline_.set_wfp_status(available, collection_enabled); },
          sources.net_events),
      calibrator_(pipeline_, time_base_, calibration_interval_ms, calibration_jitter_ms, sources.connection_tables,
                  sources.processes, sources.poll_clock),
      foreground_tracker_([this](std::optional<std::uint32_t> pid) { pipeline_.set_foreground_process(pid); },
                          foreground_poll_ms, sources.foreground, sources.identities, sources.poll_clock),
      trace_runner_(std::move(sources.trace_runner)),
      processes_(sources.processes),
      trace_clock_(sources.trace_clock) {}

CollectorRuntime::~CollectorRuntime() {
    stop();
}

void CollectorRuntime::start() {
    {
        const std::lock_guard lock(phase_mutex_);
        if (phase_ != Phase::stopped) {
            throw std::logic_error("Collector is already running");
        }
        phase_ = Phase::starting;
        stop_pending_ = false;
        trace_stop_.clear();  // before any stop can raise it for this run
    }
    try {
        pipeline_.start();
        pipeline_.ingest_process_snapshot(processes_.take_snapshot());
        wfp_observer_.start();
        foreground_tracker_.start();
        calibrator_.start();
        trace_thread_ = std::thread([this] { run_trace_worker(); });
    } catch (...) {
        // Every component's stop does nothing for a component that never started, so the
        // ordinary shutdown undoes exactly the steps that were done.
        shut_down();
        set_phase(Phase::stopped);
        throw;
    }
    bool stop_now = false;
    {
        const std::lock_guard lock(phase_mutex_);
        stop_now = stop_pending_;
        phase_ = stop_now ? Phase::stopping : Phase::running;
    }
    if (stop_now) {
        // The stop that came during the start found threads not yet launched; stopping
        // them falls to this thread, or they would outlive the runtime.
        shut_down();
        set_phase(Phase::stopped);
    }
}

void CollectorRuntime::stop() {
    {
        const std::lock_guard lock(phase_mutex_);
        if (phase_ == Phase::starting) {
            stop_pending_ = true;
            trace_stop_.raise();  // ends run_for's wait as any stop does
            return;
        }
        if (phase_ != Phase::running) {
            return;
        }
        phase_ = Phase::stopping;
    }
    shut_down();
    set_phase(Phase::stopped);
}

void CollectorRuntime::set_phase(Phase phase) {
    const std::lock_guard lock(phase_mutex_);
    phase_ = phase;
}

void CollectorRuntime::shut_down() {
    trace_stop_.raise();
    if (trace_thread_.joinable()) {
        trace_thread_.join();
    }
    wfp_observer_.stop();
    foreground_tracker_.stop();
    calibrator_.stop();
    pipeline_.set_snapshot_status(calibrator_.last_calibration_utc_100ns(), calibrator_.failure_count(),
                                  calibrator_.succeeded());
    pipeline_.stop(time_base_.capture_now().qpc);
}

CollectorSnapshot CollectorRuntime::run_for(std::int64_t seconds) {
    if (seconds <= 0) {
        throw std::invalid_argument("Collector duration must be positive");
    }
    start();
    for (std::chrono::seconds remaining(seconds); remaining.count() > 0; remaining -= longest_pause) {
        if (trace_clock_.pause(trace_stop_.handle(), std::min(remaining, longest_pause))) {
            break;
        }
    }
    stop();
    return snapshot();
}

CollectorSnapshot CollectorRuntime::snapshot() const {
    CollectorSnapshot snapshot = pipeline_.snapshot();
    snapshot.foregroundIntervals = foreground_tracker_.intervals();
    return snapshot;
}

void CollectorRuntime::snapshot(CollectorSnapshot& into) const {
    pipeline_.snapshot(into);
    into.foregroundIntervals = foreground_tracker_.intervals();
}

void CollectorRuntime::prune(const CollectorSnapshot& persisted, std::uint64_t cutoff_utc_100ns) {
    pipeline_.prune(persisted, cutoff_utc_100ns);
    foreground_tracker_.prune(persisted.foregroundIntervals, cutoff_utc_100ns);
}

void CollectorRuntime::set_storage_available(bool available) noexcept {
    pipeline_.set_storage_available(available);
}

void CollectorRuntime::run_trace_worker() noexcept {
    // The delay grows with failures in a row. A run that delivered events was a working
    // session that ended early (stopped from outside), not one more failure: the wait
    // after it starts again from the first delay.
    std::chrono::seconds delay = first_trace_delay;
    while (!trace_stop_.raised()) {
        std::atomic<bool> delivered{false};
        try {
            // Every run numbers its events from 1; the previous run's are all queued by now.
            pipeline_.begin_trace_run();
            pipeline_.set_etw_active(true);
            pipeline_.add_etw_statistics(trace_runner_(
                trace_stop_.handle(),
                [this, &delivered](NetworkEvent event) {
                    delivered = true;
                    pipeline_.post(std::move(event));
                },
                [this, &delivered](DnsResolutionEvent answer) {
                    delivered = true;
                    pipeline_.ingest_dns(std::move(answer));
                }));
            break;
        } catch (...) {
            // Only the failure's count and time are kept: a trace that cannot start says
            // the same thing every few seconds for as long as the agent runs.
            pipeline_.set_etw_active(false);
            if (trace_stop_.raised()) {
                break;
            }
            pipeline_.record_etw_failure(static_cast<std::uint64_t>(time_base_.capture_now().utc_100ns));
            if (delivered) {
                delay = first_trace_delay;
            }
            if (trace_clock_.pause(trace_stop_.handle(), delay) || trace_stop_.raised()) {
                break;
            }
            pipeline_.record_etw_restart();
            delay = std::min(2 * delay, longest_trace_delay);
        }
    }
    pipeline_.set_etw_active(false);
}

}  // namespace vantrel
