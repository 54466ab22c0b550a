// Which file holds a history's rows while a salvage of it is under way.
#include "agent/store/salvage_under_way.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "agent/store/history_carry_over.h"
#include "agent/store/salvage_record.h"

namespace vantrel {

std::optional<SalvageUnderWay> find_salvage_under_way(const std::filesystem::path& database, RecordReading reading,
                                                      const BareLockWaits& lock_waits) {
    std::optional<RecordedSalvage> recorded;
    try {
        recorded = SalvageRecord(database).read();
    } catch (const std::system_error&) {
        if (reading == RecordReading::strict) {
            throw;
        }
    }
    const std::optional<SalvageReport> kept = latest_kept_salvage(database, lock_waits);
    if (recorded) {
        if (kept && kept->ended() && kept->backup.filename() == recorded->damaged_file.filename()) {
            return std::nullopt;
        }
        return SalvageUnderWay{std::move(recorded->damaged_file), std::move(recorded->policies)};
    }
    if (kept && !kept->ended() && is_damaged_file_name(database, kept->backup.filename())) {
        return SalvageUnderWay{database.parent_path() / kept->backup.filename(), std::nullopt};
    }
    return std::nullopt;
}

}  // namespace vantrel
