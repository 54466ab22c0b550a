// What a writer's open of the history database says of its long work while it does it:
// the stage it is in, how far a rebuild has come, and when it needs the file to itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

struct SalvageReport;

// The stages of a writer's open that can take long, in the order they come.
enum class PreparationStage {
    checking,              // the whole-file check
    setting_aside,         // a damaged file: what it still holds is read out and it is moved aside
    creating,              // a new, empty database gets its schema
    upgrading,             // a database of an earlier build gets this build's schema
    carrying_over,         // the rows read out of a damaged file go into the new one
    rebuilding_summaries,  // the rollups are summed again from the rows
};

// The stage as readers are told it: "checking the database", "rebuilding summaries (42%)".
std::string preparation_text(PreparationStage stage, std::optional<std::uint32_t> percent);

// Told by a writer's open, on the opening thread, as it goes. Implemented by the storage
// thread, which passes it on to the agent's readers and its log.
class StorePreparation {
public:
    virtual ~StorePreparation() = default;

    // The open enters `stage`; the rebuild says it again after every round with the share
    // of the rows summed so far. With `alone`, returns only once no other connection of
    // this program has the database open, and none opens it until a later call without
    // `alone` or the end of the open.
    virtual void progress(PreparationStage stage, std::optional<std::uint32_t> percent, bool alone) = 0;

    // A salvage of a damaged database ended: what it held was carried over as far as it could
    // be. Once per open that ended a salvage, or found one ended whose copy it removes,
    // before the open goes on.
    virtual void salvage_ended(const SalvageReport& report) = 0;
};

}  // namespace vantrel
