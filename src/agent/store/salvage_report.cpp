// The agent log's line on a salvage.
#include "agent/store/salvage_report.h"

#include "agent/store/sqlite/database_location.h"

namespace vantrel {

std::string salvage_log_line(const SalvageReport& report) {
    std::string line = "History database damaged; set aside as " + sqlite_file_name(report.backup) + "; ";
    if (report.migrated_from_schema_version) {
        line += "rows migrated from schema version " + std::to_string(*report.migrated_from_schema_version) + "; ";
    }
    if (report.rows_unreadable) {
        return line + "its rows could not be read: " + report.failure;
    }
    const std::string left_out = std::to_string(report.rows_left_out) + " rows left out";
    if (report.failure.empty()) {
        return line + std::to_string(report.rows_carried) + " rows carried over, " + left_out;
    }
    if (report.rows_carried == 0) {
        return line + "nothing carried over, " + left_out + ": " + report.failure;
    }
    return line + std::to_string(report.rows_carried) + " rows carried over, " + left_out + ": " + report.failure;
}

}  // namespace vantrel
