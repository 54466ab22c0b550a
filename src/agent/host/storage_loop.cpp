// The storage thread of the live agent: preparing, persisting and keeping the history.
#include "agent/host/storage_loop.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "agent/store/history_store.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

std::uint64_t prune_cutoff(std::uint64_t now_utc_100ns) {
    return now_utc_100ns > collector_prune_horizon_100ns ? now_utc_100ns - collector_prune_horizon_100ns : 0;
}

// While nothing can be persisted, the collector would keep every record it ever closed.
// Once persistence has failed for longer than the prune horizon, the closed records older
// than the horizon go all the same, as if their current state had been stored: flows
// still survive as target aggregates, and memory stays bounded for however long the
// outage lasts.
void forget_unpersisted(PersistableCollector& collector, CollectorSnapshot& snapshot, std::uint64_t now_utc_100ns) {
    collector.snapshot(snapshot);
    collector.prune(snapshot, prune_cutoff(now_utc_100ns));
}

// The same failure again, for the log: SQLite's by its result code and a system error by its
// code alone, as their texts name the call that met them or paths that change from one
// attempt to the next (a set-aside's name carries the time).
std::string reason_of(const std::exception& error) {
    if (const auto* store = dynamic_cast<const StoreError*>(&error)) {
        return "SQLite " + std::to_string(store->result_code());
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return std::string(system->code().category().name()) + " " + std::to_string(system->code().value());
    }
    return error.what();
}

// Passes the stages of one writer's open on to the agent's readers and its log; a wait for
// readers to let go ends at the storage thread's stop. Lives on the storage thread for that open.
class PreparationReport final : public StorePreparation {
public:
    PreparationReport(HistoryAccess& access, const BackgroundLoopContext& context, const StopLook& stop)
        : access_(access), context_(context), stop_(stop) {}

    void progress(PreparationStage stage, std::optional<std::uint32_t> percent, bool alone) override {
        access_.preparing(stage, percent, alone, &stop_);
        // Every open checks the file, and making a new one is quick: only the work beyond
        // that is worth a line.
        if (stage != PreparationStage::checking && stage != PreparationStage::creating &&
            worth_a_line(stage, percent)) {
            context_.log(history_preparing_message(stage, percent));
        }
    }

    void salvage_ended(const SalvageReport& report) override { access_.salvaged(report, true); }

private:
    bool worth_a_line(PreparationStage stage, std::optional<std::uint32_t> percent) {
        const std::uint32_t step = percent.value_or(0) / rebuild_log_percent_step;
        const bool new_line = stage != logged_stage_ || step != logged_step_;
        logged_stage_ = stage;
        logged_step_ = step;
        return new_line;
    }

    HistoryAccess& access_;
    const BackgroundLoopContext& context_;
    const StopLook& stop_;
    std::optional<PreparationStage> logged_stage_;
    std::uint32_t logged_step_ = 0;
};

// The stage where a trim's first round sets out from, as if a round before it had ended there,
// before any batch: the first round too is over only once it got past its first look.
constexpr std::uint32_t trim_first_stage = 1;

// A round of the retention (a client's trim, or what an open or the cadence applies): after
// it a persistence step comes first, so that trimming months of history never holds the
// storage of what happens meanwhile back for long, whatever asked for it. Each round starts
// the trim over and walks past what the rounds before it finished (and what the steps stored
// meanwhile); it is over once its second is up and it has got past where the furthest round
// before it of the same trim ended: into a later stage, or a batch on within that stage, which
// follows a full one. So every round ends about a second after it began, a batch at most later,
// and still gets further than the one before, however slow the machine and whatever the steps
// added to the stages it walks past. Lives on the storage thread for one round.
class TrimRound final : public WorkRound {
public:
    TrimRound(const BackgroundLoopContext& context, std::uint32_t& furthest_stage)
        : context_(context),
          furthest_stage_(furthest_stage),
          ends_utc_100ns_(context.utc_now() + storage_trim_round_100ns) {}

    bool over(Batch next) const noexcept override {
        if (next == Batch::begins_a_stage) {
            ++stage_;
        }
        const bool further =
            stage_ > furthest_stage_ || (stage_ == furthest_stage_ && next == Batch::goes_on_in_a_stage);
        if (!further || context_.utc_now() < ends_utc_100ns_) {
            return false;
        }
        furthest_stage_ = stage_;
        return true;
    }

    std::uint64_t ends_utc_100ns() const noexcept { return ends_utc_100ns_; }

private:
    const BackgroundLoopContext& context_;
    std::uint32_t& furthest_stage_;  // where the furthest round of this trim so far ended
    const std::uint64_t ends_utc_100ns_;
    mutable std::uint32_t stage_ = 0;  // stages begun in this round, counted from 1
};

// The storage thread's state across reopenings of the database. Lives on that thread's
// stack for the duration of `run_storage_loop`.
class StorageLoop {
public:
    StorageLoop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, const std::stop_token& stop,
                const std::filesystem::path& database_path, HistoryAccess& access, const BackgroundLoopContext& context)
        : collector_(collector),
          catalog_(catalog),
          stop_(stop),
          look_(stop),
          database_path_(database_path),
          access_(access),
          context_(context),
          persisted_at_(context.utc_now()) {}

    void run() {
        while (!stop_.stop_requested()) {
            try {
                persist_until_stopped();
            } catch (const std::exception& error) {
                // Long work on the database ends at a stop with whatever its interruption
                // raised: none of it is a failure.
                if (stop_.stop_requested()) {
                    break;
                }
                report_failure(error);
                pause_before_reopen(error);
            }
        }
        tell_trim_held(false);  // nothing waits for a reader any more
    }

private:
    // Opens the store and persists until a stop is requested, recording the outage that the
    // first step ends; the store closes on the way out, by a stop or a failure.
    void persist_until_stopped() {
        const std::unique_ptr<HistoryStore> store = open_store();
        // A salvage that ended in an earlier run and that no desktop has shown yet.
        if (const std::optional<SalvageReport> salvage = unshown_salvage(*store)) {
            access_.salvaged(*salvage, false);
        }
        HistoryWriter writer(*store);
        // Every open applies the retention: what an earlier run, a stop or a failure left of a
        // trim goes on from where it was, in rounds like a client's.
        bool retention_due = true;
        std::uint32_t steps = 0;
        while (!stop_.stop_requested()) {
            if (access_.take_damage_seen()) {
                // Whatever ends the check, only a whole file read again counts as checked.
                file_checked_ = false;
                store->check_whole_file();
                file_checked_ = true;
                access_.check_passed();
            }
            // After an outage the first step comes before any round, so that storing is
            // back as soon as the file can be written again, whatever trim is pending.
            if ((retention_due || access_.trims().pending()) && !outage_started_) {
                retention_due = !retention_round(*store);
            }
            persist_snapshot_step(collector_, writer, catalog_, snapshot_, context_.utc_now);
            persisted_at_ = context_.utc_now();
            if (outage_started_) {
                end_outage(writer);
            }
            ++steps;
            const bool upkeep = steps % storage_upkeep_steps == 0;
            if (upkeep || (steps % storage_zero_retention_steps == 0 && store->retention_days() == 0)) {
                retention_due = !retention_round(*store);
            }
            if (upkeep) {
                store->checkpoint();
            }
            pause_between_steps(retention_due);
        }
    }

    // Applies the retention, which also finishes a clear under way: that answers every trim a
    // client asked for before it began.
    void apply_retention(HistoryStore& store, const WorkRound& round) {
        const std::uint64_t asked = access_.trims().asked_so_far();
        store.apply_history_retention(&round);
        access_.trims().trimmed(asked);
        access_.remember_retention(store.retention_days());
    }

    // A round of the retention, whether a client asked for it or the cadence or an open did;
    // the next step comes after it, and the next round goes on from what this one committed.
    // True once the retention is made. While another program's reader keeps the log long, the
    // trim alone waits: each round finds it so and adds nothing, the status says so, and the
    // steps go on, a round's second apart.
    bool retention_round(HistoryStore& store) {
        bool made = false;
        const TrimRound round(context_, trim_furthest_stage_);
        held_round_ends_.reset();
        try {
            apply_retention(store, round);
            trim_furthest_stage_ = trim_first_stage;
            made = true;
        } catch (const RoundEnded& ended) {
            if (ended.why() == RoundEnded::Why::log_held_by_reader) {
                held_round_ends_ = round.ends_utc_100ns();
            }
        } catch (...) {
            tell_trim_held(false);
            throw;
        }
        tell_trim_held(held_round_ends_.has_value());
        return made;
    }

    void tell_trim_held(bool held) {
        try {
            access_.trim_held_by_reader(held);
        } catch (...) {
            // Only the status's word on the wait is lost; the wait itself goes on.
        }
    }

    // A retention under way goes on at once, a step between its rounds; a client's trim ends
    // the pause early: the client's answer waits for it. A round that found its log held by a
    // reader ended before its time: the rest of its second goes by before the next step and
    // round, however long it worked, or was patient with the reader, before it found so.
    void pause_between_steps(bool retention_under_way) {
        if (retention_under_way && held_round_ends_) {
            for (int slice = 0; slice < storage_held_trim_pause_slices && context_.utc_now() < *held_round_ends_;
                 ++slice) {
                if (!pause_unless_stopped(context_, stop_, 1)) {
                    return;
                }
            }
            return;
        }
        if (retention_under_way) {
            return;
        }
        for (int slice = 0; slice < storage_step_pause_slices && !access_.trims().pending(); ++slice) {
            if (!pause_unless_stopped(context_, stop_, 1)) {
                return;
            }
        }
    }

    // The first open of the run checks the whole file and brings its rollups up to date, and
    // so does every open after damage was met. The others skip both: the file was checked by
    // this run, and the steps since kept the rollups up to date in their own transactions.
    std::unique_ptr<HistoryStore> open_store() {
        const StoreOpenMode mode = file_checked_ ? StoreOpenMode::unchecked_writer : StoreOpenMode::writer;
        PreparationReport preparation(access_, context_, look_);
        try {
            auto store = std::make_unique<HistoryStore>(
                database_path_, mode,
                StoreOptions{
                    .stop = &look_,
                    .lock_waits = {.limit = lock_wait_limit, .limit_once_stopped = {}, .sleep = context_.sleep},
                    .preparation = &preparation});
            access_.prepared();
            if (mode == StoreOpenMode::writer) {
                access_.check_passed();
            }
            file_checked_ = true;
            return store;
        } catch (...) {
            access_.interrupted();
            throw;
        }
    }

    // An outage ends with the first step that persists, however many reopens it took: it is
    // recorded as one gap, from its first failure to that step.
    void end_outage(HistoryWriter& writer) {
        writer.record_gap("storageUnavailable", *outage_started_, persisted_at_);
        outage_started_.reset();
        access_.succeeded();
        logged_reason_.reset();
        retry_slices_ = storage_retry_pause_slices;
    }

    // A cheap reopen is tried every five seconds, so writing resumes soon after the cause of
    // a failure has gone. After another program's lock any reopen comes a second later, the one
    // that checks the file too: the open's own wait for the lock already spaces the tries and
    // sees the lock go at once. After any other failure an open that checks the file reads all
    // of it (seconds for a month of history), so those come further apart after each failure.
    void pause_before_reopen(const std::exception& error) {
        if (const auto* store = dynamic_cast<const StoreError*>(&error); store != nullptr && means_locked(*store)) {
            pause_unless_stopped(context_, stop_, storage_locked_probe_pause_slices);
            return;
        }
        if (file_checked_) {
            pause_unless_stopped(context_, stop_, storage_probe_pause_slices);
            return;
        }
        pause_unless_stopped(context_, stop_, retry_slices_);
        retry_slices_ = std::min(retry_slices_ * 2, storage_longest_retry_pause_slices);
    }

    void report_failure(const std::exception& error) {
        held_round_ends_.reset();
        tell_trim_held(false);
        const std::uint64_t now = context_.utc_now();
        if (!outage_started_) {
            outage_started_ = now;
        }
        if (const auto* store = dynamic_cast<const StoreError*>(&error); store && means_damaged_file(*store)) {
            file_checked_ = false;  // the next open checks the file and sets it aside
            access_.damage_seen(error);
        }
        if (std::string reason = reason_of(error); reason != logged_reason_) {
            context_.log(std::string("VANTREL-DB-001 ") + error.what());
            logged_reason_ = std::move(reason);
        }
        access_.failed(error.what(), outage_started_);
        access_.trims().failed();  // their retention waits for the next open
        collector_.set_storage_available(false);
        context_.errors << "Storage unavailable: " << error.what() << '\n';
        if (now > persisted_at_ && now - persisted_at_ > collector_prune_horizon_100ns) {
            try {
                forget_unpersisted(collector_, snapshot_, now);
            } catch (const std::exception& forget_error) {
                context_.errors << "Storage unavailable: " << forget_error.what() << '\n';
            }
        }
    }

    PersistableCollector& collector_;
    ApplicationDescriptorCatalog& catalog_;
    const std::stop_token& stop_;
    const StopTokenLook look_;
    const std::filesystem::path& database_path_;
    HistoryAccess& access_;
    const BackgroundLoopContext& context_;
    std::optional<std::uint64_t> outage_started_;           // from the first failure until the gap is recorded
    std::optional<std::string> logged_reason_;              // of the last failure logged, until a step succeeds
    bool file_checked_ = false;                             // by an open of this run, and not found damaged since
    int retry_slices_ = storage_retry_pause_slices;         // before the next checked reopen
    std::uint64_t persisted_at_;                            // the last persisted step, or the loop's start
    CollectorSnapshot snapshot_;                            // refilled by every step
    std::uint32_t trim_furthest_stage_ = trim_first_stage;  // of the rounds of the retention under way
    std::optional<std::uint64_t> held_round_ends_;          // of the last round, which found the log held
};

}  // namespace

std::vector<ApplicationSnapshotRow> descriptors_to_store_rows(const std::vector<ApplicationDescriptor>& descriptors) {
    std::vector<ApplicationSnapshotRow> rows;
    rows.reserve(descriptors.size());
    for (const ApplicationDescriptor& descriptor : descriptors) {
        rows.push_back(make_application_snapshot_row(descriptor));
    }
    return rows;
}

void persist_snapshot_step(PersistableCollector& collector, HistoryWriter& writer,
                           ApplicationDescriptorCatalog& catalog, CollectorSnapshot& snapshot,
                           const std::function<std::uint64_t()>& utc_now) {
    collector.snapshot(snapshot);
    writer.persist(snapshot, descriptors_to_store_rows(catalog.describe_snapshot(snapshot)));
    collector.prune(snapshot, prune_cutoff(utc_now()));
    collector.set_storage_available(true);
}

void run_storage_loop(PersistableCollector& collector, ApplicationDescriptorCatalog& catalog, std::stop_token stop,
                      const std::filesystem::path& database_path, HistoryAccess& access,
                      const BackgroundLoopContext& context) {
    StorageLoop(collector, catalog, stop, database_path, access, context).run();
}

}  // namespace vantrel
