// The history database as the live agent shares it between the storage thread and its readers.
#include "agent/store/history_access.h"

#include <algorithm>
#include <utility>

#include "agent/store/history_store.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {
namespace {

// How often the storage thread, waiting for readers, looks at the clock of their budget.
constexpr std::chrono::milliseconds yield_slice{25};

}  // namespace

std::string history_preparing_message(PreparationStage stage, std::optional<std::uint32_t> percent) {
    return "The history is being prepared: " + preparation_text(stage, percent);
}

HistoryAccess::HistoryAccess(Clock clock) : clock_(std::move(clock)) {}

HistoryAccess::Lease::Lease(Lease&& other) noexcept
    : access_(std::exchange(other.access_, nullptr)), budget_(std::move(other.budget_)) {}

HistoryAccess::Lease::~Lease() {
    if (access_ != nullptr) {
        access_->release();
    }
}

StoreOptions HistoryAccess::Lease::reader_options() const noexcept {
    return {.stop = budget_ ? &*budget_ : nullptr};
}

void HistoryAccess::Lease::run_within_budget(HistoryStore& store, const std::function<void()>& work) const {
    if (!budget_) {
        work();
        return;
    }
    try {
        store.run_long_work(work);
    } catch (const StoreWorkStopped&) {
        throw HistoryPreparingError(budget_->preparation());
    }
}

HistoryAccess::Lease HistoryAccess::lease() {
    const std::lock_guard lock(mutex_);
    return lease_locked();
}

HistoryAccess::Lease HistoryAccess::lease_to_write() {
    const std::lock_guard lock(mutex_);
    if (!checked_sound_ && !alone_) {
        throw HistoryPreparingError(history_preparing_message(PreparationStage::checking, std::nullopt));
    }
    return lease_locked();
}

HistoryAccess::Lease HistoryAccess::lease_locked() {
    if (alone_) {
        throw HistoryPreparingError(failed_before_any_work() ? condition_.failure : condition_.preparation);
    }
    ++leases_;
    std::optional<Lease::Budget> budget;
    if (stage_) {
        budget.emplace(clock_, clock_() + reader_budget, condition_.preparation);
    }
    return Lease(this, std::move(budget));
}

void HistoryAccess::await_first_open() {
    const std::lock_guard lock(mutex_);
    alone_ = true;
    salvage_untold_ = true;
    condition_.preparation = history_preparing_message(PreparationStage::checking, std::nullopt);
}

void HistoryAccess::damage_seen(const std::exception& error) noexcept {
    const auto* store_error = dynamic_cast<const StoreError*>(&error);
    if (store_error != nullptr && means_damaged_file(*store_error)) {
        const std::lock_guard lock(mutex_);
        damage_seen_ = true;
        checked_sound_ = false;
        ++damage_met_;
    }
}

bool HistoryAccess::take_damage_seen() {
    const std::lock_guard lock(mutex_);
    check_began_ = damage_met_;
    return std::exchange(damage_seen_, false);
}

void HistoryAccess::release() noexcept {
    const std::lock_guard lock(mutex_);
    if (--leases_ == 0) {
        leases_ended_.notify_all();
    }
}

HistoryCondition HistoryAccess::condition() const {
    const std::lock_guard lock(mutex_);
    HistoryCondition condition = condition_;
    if (failed_before_any_work()) {
        condition.preparation.clear();
    }
    return condition;
}

// An open that failed while it checked the file, or before it began any stage, tells its reason
// rather than a check that is not under way.
bool HistoryAccess::failed_before_any_work() const {
    return (!stage_ || stage_ == PreparationStage::checking) && !condition_.failure.empty();
}

void HistoryAccess::preparing(PreparationStage stage, std::optional<std::uint32_t> percent, bool alone,
                              const StopLook* stop) {
    std::unique_lock lock(mutex_);
    const auto now = clock_();
    if (!stage_) {
        worked_since_ = now;
    }
    condition_.preparation = history_preparing_message(stage, percent);
    // An open reports its first stage once it knows whether it resumes a salvage.
    salvage_untold_ = false;
    // Damage met so far is read again by the check, or lies in the file that goes aside.
    if (stage == PreparationStage::checking || stage == PreparationStage::setting_aside) {
        check_began_ = damage_met_;
    }
    // The stages after these come only once the check has passed, or into a new file.
    checked_sound_ =
        stage != PreparationStage::checking && stage != PreparationStage::setting_aside && damage_met_ == check_began_;
    stage_ = stage;
    if (stage == PreparationStage::setting_aside || stage == PreparationStage::carrying_over) {
        salvage_under_way_ = true;
    }
    alone_ = alone || salvage_under_way_;
    if (alone) {
        // A reader's query may hold its lease for long, yet not the agent's stop.
        while (leases_ != 0) {
            if (stop != nullptr && stop->stop_requested()) {
                throw StoreWorkStopped();
            }
            leases_ended_.wait_for(lock, yield_slice);
        }
    } else {
        // Every lease given from here on has its budget; one given before may outlast the
        // wait. The wait is no longer than the work since the last one, so that readers
        // asking without a pause slow the work down by half at most instead of starving it.
        const auto until = now + std::min<std::chrono::steady_clock::duration>(reader_budget, now - worked_since_);
        while (leases_ != 0 && clock_() < until && (stop == nullptr || !stop->stop_requested())) {
            leases_ended_.wait_for(lock, yield_slice);
        }
    }
    worked_since_ = clock_();
}

void HistoryAccess::prepared() {
    const std::lock_guard lock(mutex_);
    salvage_under_way_ = false;
    salvage_untold_ = false;
    end_preparation();
}

void HistoryAccess::interrupted() {
    const std::lock_guard lock(mutex_);
    if (!salvage_under_way_ && !salvage_untold_) {
        end_preparation();
    }
}

void HistoryAccess::end_preparation() {
    condition_.preparation.clear();
    stage_.reset();
    alone_ = false;
}

void HistoryAccess::check_passed() {
    const std::lock_guard lock(mutex_);
    // Damage met before the check began was read again by it; damage met since may lie in a
    // part the check had read already.
    checked_sound_ = damage_met_ == check_began_;
    damage_seen_ = !checked_sound_;
}

void HistoryAccess::failed(std::string reason, std::optional<std::uint64_t> outage_started_utc_100ns) {
    const std::lock_guard lock(mutex_);
    condition_.failure = std::move(reason);
    condition_.outage_started_utc_100ns = outage_started_utc_100ns;
}

void HistoryAccess::succeeded() {
    const std::lock_guard lock(mutex_);
    condition_.failure.clear();
    condition_.outage_started_utc_100ns.reset();
}

void HistoryAccess::salvaged(SalvageReport report, bool carried) {
    const std::lock_guard lock(mutex_);
    if (carried) {
        ++salvages_carried_;
    }
    // The rows are carried over: what the open does next (the rollups) readers may share.
    salvage_under_way_ = false;
    condition_.salvage = std::move(report);
}

std::uint64_t HistoryAccess::salvages_carried() const {
    const std::lock_guard lock(mutex_);
    return salvages_carried_;
}

void HistoryAccess::salvage_shown(std::uint64_t completed_utc_100ns) {
    const std::lock_guard lock(mutex_);
    if (condition_.salvage && condition_.salvage->completed_utc_100ns == completed_utc_100ns) {
        condition_.salvage.reset();
    }
}

void HistoryAccess::remember_retention(std::uint32_t days) {
    const std::lock_guard lock(mutex_);
    condition_.retention_days = days;
}

void HistoryAccess::trim_held_by_reader(bool held) {
    const std::lock_guard lock(mutex_);
    condition_.trim_held = held ? trim_held_message : "";
}

}  // namespace vantrel
