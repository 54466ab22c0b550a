// A writer's open's preparation that keeps what the open told of the salvage it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "agent/store/history_store.h"
#include "agent/store/salvage/salvage_report.h"
#include "agent/store/salvage/store_preparation.h"

namespace vantrel::testing {

// Keeps the report of the salvage a writer's open told it ended, and how often one was told; the
// stages go unheard. Give it to the open (`options`), on the open's thread; read it after.
class ToldSalvage : public StorePreparation {
public:
    void progress(PreparationStage, std::optional<std::uint32_t>, bool) override {}
    void salvage_ended(const SalvageReport& report) override {
        salvage_ = report;
        ++told_;
    }

    // The salvage the open ended, or found ended; none when it told of none.
    const std::optional<SalvageReport>& salvage() const noexcept { return salvage_; }
    std::size_t told() const noexcept { return told_; }
    StoreOptions options() noexcept { return {.preparation = this}; }

private:
    std::optional<SalvageReport> salvage_;
    std::size_t told_ = 0;
};

}  // namespace vantrel::testing
