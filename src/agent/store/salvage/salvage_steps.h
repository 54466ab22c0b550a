// The moments at which a salvage of a damaged history changes a file, for whoever must know that
// a stop, a kill or a harmed file at any of them leaves what the next start finishes.
#pragma once

#include <cstdint>

namespace vantrel {

// Where in a salvage a step comes.
enum class SalvagePhase : std::uint8_t {
    read_out,        // the damaged file, found so by the check, is read out and moved aside
    carry_over,      // the new history takes the copy's rows, a round at a time
    read_out_again,  // a copy lost, damaged or of another file is made anew from the damaged file
};

// A change to a file, told just after it is made.
enum class SalvageStep : std::uint8_t {
    copy_deleted,       // the copy beside the history, and the files SQLite kept beside it
    copy_read_out,      // the copy holds what SQLite could read of the damaged file
    plan_written,       // the copy names the damaged file it was read out of
    record_written,     // the record beside the history names that file and keeps its policies
    renamed,            // the damaged file, its log or its index moved aside, one at a time
    history_created,    // the new history has this build's schema
    indexes_set_aside,  // the new history's indexes wait for the rows
    report_begun,       // the new history keeps the salvage's report
    round_committed,    // a round of rows carried, with the report's progress
    index_built,        // one index set aside built again
    report_ended,       // the report says how the salvage ended
    record_deleted,     // the salvage is over
};

// Told each step of every salvage a writer's open makes. On that open's thread.
class SalvageSteps {
public:
    virtual ~SalvageSteps() = default;
    virtual void passed(SalvagePhase phase, SalvageStep step) = 0;
};

// Tells the seam, when there is one, of each step of a salvage in the phase the salvage is in.
// Owned by the salvage, on its thread.
class SalvageStepTeller {
public:
    explicit SalvageStepTeller(SalvageSteps* seam) noexcept : seam_(seam) {}

    void entering(SalvagePhase phase) noexcept { phase_ = phase; }
    void passed(SalvageStep step) const {
        if (seam_ != nullptr) {
            seam_->passed(phase_, step);
        }
    }

private:
    SalvageSteps* seam_;  // not owned; may be null
    SalvagePhase phase_ = SalvagePhase::read_out;
};

}  // namespace vantrel
