// The history database's schema steps, from an empty file to the current version.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class HistoryConnection;

// Carried in "PRAGMA user_version"; a database of a newer build is refused.
inline constexpr int current_schema_version = 17;

// A column that a guarded step adds unless the table already has it.
struct SchemaColumn {
    std::string_view table;
    std::string_view name;
    std::string_view definition;  // "INTEGER NOT NULL DEFAULT 0"
};

// One step to the next version. A batch step is one text that opens its own
// transaction and sets the version; a guarded step runs inside a transaction of the
// caller, checks each column before adding it (so it is safe to repeat on a table
// that has the column) and then runs its closing text, which sets the version.
struct SchemaStep {
    std::string_view batch = {};             // whole text of a batch step; empty for a guarded step
    std::string_view first = {};             // guarded: run before the column checks; may be empty
    std::vector<SchemaColumn> columns = {};  // guarded: in the order they are added
    std::string_view closing = {};           // guarded: ends with the new "PRAGMA user_version"
};

// The steps to versions 1 to current_schema_version, in order: element i leads to version i + 1.
// Written databases of every earlier version exist, so these texts never change.
const std::vector<SchemaStep>& schema_steps();

// "SELECT count(*) FROM pragma_table_info('table') WHERE name='column';"
std::string column_check_sql(const SchemaColumn& column);
// "ALTER TABLE table ADD COLUMN column definition;"
std::string column_addition_sql(const SchemaColumn& column);

// Brings the database open on `history` from its version to `target_version` (at most this
// build's), a step at a time; `migrating` (may be empty) is told the version it starts from
// before the first step, when there is one. A database of an unknown (negative) version is left
// as it is. Throws NewerSchemaError for a database of a newer build.
void migrate_schema(HistoryConnection& history, int target_version,
                    const std::function<void(int from_version)>& migrating = {});

}  // namespace vantrel
