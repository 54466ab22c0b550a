// A salvage of a damaged history run through the steps its seam tells, interrupted at one of them
// as a stop or a kill would end it, for the tests that interrupt a salvage at every step.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/store/history_store.h"
#include "agent/store/salvage/salvage_steps.h"
#include "agent/store/sqlite/stop_look.h"

namespace vantrel::testing {

// Where one run of a writer's open is interrupted, and how.
struct SalvageInterruption {
    enum class Way {
        stop,  // the store's stop is asked: the open ends at its next look
        kill,  // the process ends on the spot (TerminateProcess)
    };
    Way way = Way::stop;
    std::size_t at_step = 0;            // counted from 1 over the run's steps; 0: never
    std::size_t at_read_out_again = 0;  // counted from 1 over the run's steps of a read-out again; 0: never
};

// One step as the seam tells it.
using ToldStep = std::pair<SalvagePhase, SalvageStep>;

// The steps of one writer's open of the history at `database`, told by its salvage, with the
// interruption asked for. With `harm_first_copy`, the rows of the copy that the first read-out
// makes are damaged as soon as its plan is written, so that the same open reads the damaged file
// out again: its steps then hold every kind of step a salvage has. Lives on the open's thread for
// one open; it is that open's stop too (`options`).
class SalvageStepScript final : public SalvageSteps, public StopLook {
public:
    SalvageStepScript(std::filesystem::path database, SalvageInterruption interruption, bool harm_first_copy);

    void passed(SalvagePhase phase, SalvageStep step) override;
    bool stop_requested() const noexcept override { return stopped_.load(); }

    StoreOptions options() noexcept { return {.stop = this, .salvage_steps = this}; }
    const std::vector<ToldStep>& steps() const noexcept { return steps_; }
    bool interrupted() const noexcept { return stopped_.load(); }

private:
    std::filesystem::path database_;
    SalvageInterruption interruption_;
    bool harm_first_copy_;
    std::vector<ToldStep> steps_;
    std::size_t read_out_again_steps_ = 0;
    std::atomic<bool> stopped_{false};
};

// A short name of a step, for traces: "carry over: round committed".
std::string step_name(const ToldStep& step);

// Overwrites the first page of `table` in the SQLite file `file` with zeros, as a disk that lost
// it would leave it; false when the file has no such table.
bool wipe_root_page(const std::filesystem::path& file, const std::string& table);

}  // namespace vantrel::testing
