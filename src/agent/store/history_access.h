// The history database as the live agent shares it: the storage thread prepares and keeps
// it, the query thread and the policy coordinator open connections of their own, and this
// says who may open it meanwhile and what the storage thread last made of it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "agent/store/history_store.h"
#include "agent/store/rows/history_trims.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/stop_look.h"

namespace vantrel {

// Why a reader was refused a connection: the storage thread has the database to itself. The
// text is fixed English, "The history is being prepared: " and the stage; or, while the open
// that must come first keeps failing before its work began, why it fails.
class HistoryPreparingError : public std::runtime_error {
public:
    explicit HistoryPreparingError(const std::string& message) : std::runtime_error(message) {}
};

// "The history is being prepared: " followed by the stage's text.
std::string history_preparing_message(PreparationStage stage, std::optional<std::uint32_t> percent);

inline constexpr const char* trim_held_message =
    "The history is being trimmed: waiting for another program to finish reading it";

// What the storage thread last said of the database, as one consistent reading.
struct HistoryCondition {
    // "The history is being prepared: ..." while a writer's open works; empty otherwise, and
    // while the open only checks the file again after a failure, or has not begun a stage since
    // it failed (the failure still stands).
    std::string preparation;
    // Why the storage thread's last open or persistence step failed, SQLite's own words
    // included; empty once a step has succeeded again.
    std::string failure;
    // The latest salvage of a damaged database that no desktop has shown yet: one that ended
    // in this agent run, or one the storage thread found in the database at its open.
    std::optional<SalvageReport> salvage;
    std::optional<std::uint32_t> retention_days;  // as last read or set; empty until then
    // `trim_held_message` while the storage thread's trim waits for another program's reader,
    // whose snapshot keeps the log from being copied back; empty otherwise.
    std::string trim_held;
    // When the storage thread's outage began, until a step persisted again.
    std::optional<std::uint64_t> outage_started_utc_100ns;  // 100 ns since 1601
};

// Shared by the storage thread and every reader of the live agent (the query thread's
// connections, the policy coordinator). A reader holds a `Lease` for as long as it has a
// connection open. While the storage thread needs the file to itself (a damaged file is
// read out and moved aside, rows are carried over, the schema is made or upgraded), no
// lease is given and the storage thread waits for those given to end: no connection of
// this agent then keeps the file from being renamed on Windows, or sees half a schema.
// A salvage stays the storage thread's alone from the moment the file is found damaged
// until its rows are carried over, also while an open that failed on the way (a full
// disk, a lock) waits for the next: a write meanwhile would be partly undone as the
// carry-over goes on, and a read would see half the history.
// While it prepares the file otherwise (the check, the rebuild of the rollups), readers are
// welcome but answer from the rows, which takes long on months of history: a lease then
// comes with a budget for the reader's answer, and the storage thread, between two rounds
// of its work, waits for the readers answering until their budget is spent.
// Owned by the live agent; any thread may call any member.
class HistoryAccess {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;  // safe from any thread

    // What a reader's answer may take while the storage thread prepares the database.
    static constexpr std::chrono::milliseconds reader_budget{1500};

    explicit HistoryAccess(Clock clock = std::chrono::steady_clock::now);

    // Lets its holder open connections to the database until it goes. Movable.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();

        // What a store opened under the lease looks at: when the storage thread prepared the
        // database as the lease was given, a reader answering from the rows gives way to that
        // work, and the budget is its stop.
        StoreOptions reader_options() const noexcept;
        // Runs `work` on `store`, opened with `reader_options`: past the budget, `work` ends
        // with HistoryPreparingError and the stage's text.
        void run_within_budget(HistoryStore& store, const std::function<void()>& work) const;

    private:
        friend class HistoryAccess;

        class Budget final : public StopLook {
        public:
            Budget(const Clock& clock, std::chrono::steady_clock::time_point spent, std::string preparation)
                : clock_(clock), spent_(spent), preparation_(std::move(preparation)) {}
            bool stop_requested() const noexcept override { return clock_() >= spent_; }
            const std::string& preparation() const noexcept { return preparation_; }

        private:
            const Clock& clock_;  // the access's
            std::chrono::steady_clock::time_point spent_;
            std::string preparation_;  // the stage's text as the lease was given
        };

        Lease(HistoryAccess* access, std::optional<Budget> budget) noexcept
            : access_(access), budget_(std::move(budget)) {}

        HistoryAccess* access_;  // not owned; null once moved from
        std::optional<Budget> budget_;
    };

    // Throws HistoryPreparingError while the storage thread has the database to itself.
    Lease lease();
    // A lease for a connection that writes: the one answer to whether anything but the storage
    // thread may write into the history now (a client's trim, the policies' rows, a salvage shown,
    // the final persistence). Refused as `lease` is, and also until this run's check of the whole
    // file has passed and after anything showed the file damaged since, with the text of the
    // check: what is written into a damaged file is lost with it, and may spread the damage the
    // salvage must read around.
    Lease lease_to_write();

    // Called before the storage thread starts: until its first open says what it does with
    // the file, no lease is given, since that open may have a salvage to finish first.
    void await_first_open();

    // A connection met a damaged file (`means_damaged_file`): the storage thread, whose own
    // connection may go on from its cache, checks the whole file again, and nothing else
    // writes into it meanwhile.
    void damage_seen(const std::exception& error) noexcept;

    HistoryCondition condition() const;

    // The storage thread's side. `preparing` enters a stage of a writer's open (see
    // `StorePreparation::progress`): with `alone` it refuses new leases and returns once
    // those given have ended, or throws StoreWorkStopped once `stop` asks to stop; without it readers are welcome
    // again, and it returns once the readers answering meanwhile are done, their budget is spent, it has waited as long
    // as it worked since its last wait, or `stop` asks to stop, so that they answer before the next round of the work.
    // `prepared` ends an open that succeeded; `interrupted` one that failed or was stopped, which lets readers back in
    // unless it left a salvage under way, or is the first open and ended before it said whether it resumes one.
    // `failed` tells why the storage thread cannot write and since when; `succeeded` ends that.
    void preparing(PreparationStage stage, std::optional<std::uint32_t> percent, bool alone,
                   const StopLook* stop = nullptr);
    void prepared();
    void interrupted();
    // The storage thread's check of the whole file (a writer's open, or a check again) passed:
    // damage a connection met before it began needs no check again, while damage met since
    // still does.
    void check_passed();
    void failed(std::string reason, std::optional<std::uint64_t> outage_started_utc_100ns = std::nullopt);
    void succeeded();
    // A salvage's report for the desktops to show: one this run's open ended (`carried`, its
    // rows now in the history), or one an earlier run ended that no desktop has shown yet.
    void salvaged(SalvageReport report, bool carried);
    // How many salvages this run's opens ended: what another connection read of the history
    // before one of them may have changed under it.
    std::uint64_t salvages_carried() const;
    // A desktop has shown the salvage that ended at `completed_utc_100ns`: the condition no
    // longer carries it.
    void salvage_shown(std::uint64_t completed_utc_100ns);
    void remember_retention(std::uint32_t days);
    // The storage thread's trim waits for another program's reader, or no longer does.
    void trim_held_by_reader(bool held);
    // Whether a reader met a damaged file since the last call; the check again it calls for
    // begins with the call.
    bool take_damage_seen();

    // The clients' retention changes and clears, which the storage thread makes.
    HistoryTrims& trims() noexcept { return trims_; }

private:
    void release() noexcept;
    Lease lease_locked();                 // with mutex_ held
    void end_preparation();               // with mutex_ held
    bool failed_before_any_work() const;  // with mutex_ held

    const Clock clock_;
    mutable std::mutex mutex_;              // guards every member below
    std::condition_variable leases_ended_;  // signalled when the last lease goes
    std::uint32_t leases_ = 0;
    bool alone_ = false;
    bool salvage_under_way_ = false;  // from the damage found until the carry-over ended
    bool salvage_untold_ = false;     // from `await_first_open` until that open says whether it resumes a salvage
    std::optional<PreparationStage> stage_;               // of the writer's open under way
    std::chrono::steady_clock::time_point worked_since_;  // the storage thread's, since its last wait
    bool damage_seen_ = false;
    std::uint64_t damage_met_ = 0;   // times connections met a damaged file
    std::uint64_t check_began_ = 0;  // `damage_met_` as the latest check of the whole file began
    bool checked_sound_ = false;     // the file passed this run's check, and nothing showed it damaged since
    std::uint64_t salvages_carried_ = 0;
    HistoryCondition condition_;
    HistoryTrims trims_;
};

}  // namespace vantrel
