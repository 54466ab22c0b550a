// What a damaged history database still holds, carried over into the new one.
#include "agent/store/history_recovery.h"

#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <sqlite3recover.h>

#include "agent/store/database_location.h"
#include "agent/store/history_rollups.h"
#include "agent/store/history_store.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/store_error.h"
#include "agent/store/store_statement.h"
#include "agent/store/store_transaction.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string quoted_identifier(std::string_view identifier) {
    std::string text = "\"";
    for (const char c : identifier) {
        text += c;
        if (c == '"') {
            text += '"';
        }
    }
    return text + '"';
}

struct RecoverFinisher {
    void operator()(sqlite3_recover* recover) const noexcept { sqlite3_recover_finish(recover); }
};

// What becomes of a row whose named row was lost.
enum class WhenLost {
    leave_row_out,  // the row means nothing without it
    forget_name,    // the column may hold no value: the row stays, no longer knowing the named row
};

// A column that names a row of another table by its key.
struct Reference {
    std::string_view column;
    std::string_view table;  // of the named row
    std::string_view key;    // its column the reference holds
    WhenLost when_lost;
    std::string_view forgotten_with = {};  // a column about the named row, 0 once the name is forgotten
};

struct ReferringTable {
    std::string_view name;
    std::vector<Reference> references;
};

// Every table whose rows name rows of other tables, each listed after the tables it names.
// The schema declares only the references of application snapshots and policy subjects;
// the others are ids it does not declare. A flow whose endpoint row was lost is left out
// like one whose application was: carried with the endpoint emptied, it would read as a flow
// whose endpoint was never seen, which it was. A session goes without its description as
// one written before its application was described.
const std::vector<ReferringTable>& referring_tables() {
    static const std::vector<ReferringTable> tables = {
        {"application_snapshot", {{"application_id", "application", "id", WhenLost::leave_row_out}}},
        {"network_flow",
         {{"process_instance_id", "process_instance", "id", WhenLost::leave_row_out},
          {"application_id", "application", "id", WhenLost::leave_row_out},
          {"local_endpoint_id", "remote_endpoint", "id", WhenLost::leave_row_out},
          {"remote_endpoint_id", "remote_endpoint", "id", WhenLost::leave_row_out}}},
        {"activity_session",
         {{"application_id", "application", "id", WhenLost::leave_row_out},
          {"application_snapshot_id", "application_snapshot", "id", WhenLost::forget_name, "snapshot_completeness"}}},
        {"traffic_bucket", {{"application_id", "application", "id", WhenLost::leave_row_out}}},
        {"foreground_interval", {{"process_instance_id", "process_instance", "id", WhenLost::leave_row_out}}},
        {"observation", {{"flow_id", "network_flow", "id", WhenLost::leave_row_out}}},
        {"network_flow_origin", {{"flow_row_id", "network_flow", "id", WhenLost::leave_row_out}}},
        {"activity_session_origin", {{"session_row_id", "activity_session", "id", WhenLost::leave_row_out}}},
        {"network_policy_subject", {{"policy_id", "network_policy", "policy_id", WhenLost::leave_row_out}}},
    };
    return tables;
}

const ReferringTable* find_referring_table(std::string_view name) {
    for (const ReferringTable& table : referring_tables()) {
        if (table.name == name) {
            return &table;
        }
    }
    return nullptr;
}

// The user's settings: a new database starts with defaults of its own, which they replace.
constexpr std::string_view settings_table = "product_setting";

// Whether the row a copied row names by `value` (an expression over the copied row) was
// carried over: the new database holds only the rows carried over.
std::string names_carried_row(const Reference& reference, const std::string& value) {
    return "EXISTS(SELECT 1 FROM main." + quoted_identifier(reference.table) + " n WHERE n." +
           quoted_identifier(reference.key) + "=" + value + ")";
}

// One statement that carries a table's rows: those whose named rows were carried over,
// with the names of lost rows they may go without forgotten.
class CarryStatement {
public:
    explicit CarryStatement(std::string_view table) : table_(table) {
        if (const ReferringTable* referring = find_referring_table(table); referring != nullptr) {
            references_ = referring->references;
        }
    }

    void add_column(const std::string& column) {
        std::string value = "r." + quoted_identifier(column);
        for (const Reference& reference : references_) {
            const std::string name = "r." + quoted_identifier(reference.column);
            const std::string carried = "(" + name + " IS NULL OR " + names_carried_row(reference, name) + ")";
            if (reference.column == column && reference.when_lost == WhenLost::leave_row_out) {
                conditions_ += " AND " + carried;
            } else if (reference.column == column) {
                value = "CASE WHEN " + carried + " THEN " + value + " END";
            } else if (reference.forgotten_with == column) {
                value = "CASE WHEN " + carried + " THEN " + value + " ELSE 0 END";
            }
        }
        const std::string separator = columns_.empty() ? "" : ",";
        columns_ += separator + quoted_identifier(column);
        values_ += separator + value;
        updates_ += separator + quoted_identifier(column) + "=excluded." + quoted_identifier(column);
    }

    bool empty() const noexcept { return columns_.empty(); }

    std::string sql() const {
        const std::string table = quoted_identifier(table_);
        std::string sql = "INSERT OR IGNORE INTO main." + table + "(" + columns_ + ") SELECT " + values_ +
                          " FROM recovered." + table + " r WHERE 1" + conditions_;
        if (table_ == settings_table) {
            sql += " ON CONFLICT DO UPDATE SET " + updates_;
        }
        return sql + ";";
    }

private:
    std::string_view table_;
    std::span<const Reference> references_;  // empty when the table names no rows of others
    std::string columns_;
    std::string values_;
    std::string conditions_;
    std::string updates_;  // of the settings: every column to the copy's value
};

// The tables of the copy that hold rows of their own: all but SQLite's and the rollups.
std::vector<std::string> copied_tables(HistoryStore& store) {
    StoreStatement statement = store.prepare(
        "SELECT name FROM recovered.sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name;");
    std::vector<std::string> tables;
    while (statement.step()) {
        std::string table = statement.column_text(0);
        if (!is_rollup_table(table)) {
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

// The copy attached to a store as "recovered" while it lives.
class AttachedCopy {
public:
    AttachedCopy(HistoryStore& store, const fs::path& copy) : store_(store) {
        StoreStatement attach = store_.prepare("ATTACH ?1 AS recovered;");
        attach.bind_text(1, sqlite_file_name(copy));
        attach.step();
    }
    ~AttachedCopy() {
        try {
            store_.exec("DETACH recovered;");
        } catch (const StoreError&) {
            // Closing the store detaches it all the same.
        }
    }
    AttachedCopy(const AttachedCopy&) = delete;
    AttachedCopy& operator=(const AttachedCopy&) = delete;

    std::int64_t schema_version() { return store_.query_int64("PRAGMA recovered.user_version;"); }

    std::uint64_t rows_held() {
        std::uint64_t rows = 0;
        for (const std::string& table : copied_tables(store_)) {
            rows += static_cast<std::uint64_t>(
                store_.query_int64("SELECT count(*) FROM recovered." + quoted_identifier(table) + ";"));
        }
        return rows;
    }

    // Returns the rows carried over.
    std::uint64_t carry_over() {
        std::uint64_t rows = 0;
        StoreTransaction transaction(store_);
        for (const std::string_view table : tables_in_order()) {
            const CarryStatement statement = carry_statement(table);
            if (!statement.empty()) {
                store_.exec(statement.sql());
                rows += static_cast<std::uint64_t>(store_.changes());
            }
        }
        mark_rollups_out_of_date(store_);
        if (store_.query_text("PRAGMA main.quick_check;") != "ok") {
            throw std::runtime_error("The rows carried over fail the integrity check");
        }
        transaction.commit();
        return rows;
    }

private:
    // The tables of the copy, each after the tables its rows name.
    std::vector<std::string> tables_in_order() {
        std::vector<std::string> tables = copied_tables(store_);
        std::erase_if(tables, [](const std::string& table) { return find_referring_table(table) != nullptr; });
        for (const ReferringTable& table : referring_tables()) {
            tables.emplace_back(table.name);
        }
        return tables;
    }

    // Over the columns `table` has in both, in the store's order: none when either lacks it.
    CarryStatement carry_statement(std::string_view table) {
        StoreStatement columns = store_.prepare(
            "SELECT m.name FROM pragma_table_info(?1,'main') m JOIN pragma_table_info(?1,'recovered') r ON "
            "r.name=m.name ORDER BY m.cid;");
        columns.bind_text(1, std::string(table));
        CarryStatement statement(table);
        while (columns.step()) {
            statement.add_column(columns.column_text(0));
        }
        return statement;
    }

    HistoryStore& store_;
};

// Brings a copy of an earlier schema version to this build's, as opening the file would.
void migrate_copy(const fs::path& copy, std::int64_t version) {
    try {
        const HistoryStore migrated(copy, StoreOpenMode::reader);
    } catch (const std::exception& error) {
        throw std::runtime_error("The damaged file's rows could not be migrated from schema version " +
                                 std::to_string(version) + ": " + error.what());
    }
}

}  // namespace

void recover_readable_rows(sqlite3* damaged, const fs::path& copy) {
    // The defensive flag also makes SQLite refuse a file shorter than its header says as a
    // whole, and a damaged file is often cut short: the recovery reads only, with its own
    // statements, so it goes without the flag. The connection is closed after it.
    if (sqlite3_db_config(damaged, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr) != SQLITE_OK) {
        throw make_sqlite_error(damaged, "sqlite3_db_config failed");
    }
    const std::unique_ptr<sqlite3_recover, RecoverFinisher> recover(
        sqlite3_recover_init(damaged, "main", sqlite_file_name(copy).c_str()));
    if (!recover) {
        throw StoreError("sqlite3_recover_init failed", SQLITE_NOMEM);
    }
    const int result = sqlite3_recover_run(recover.get());
    if (result != SQLITE_OK) {
        std::string text = "SQLite recovery failed";
        if (const char* message = sqlite3_recover_errmsg(recover.get()); message != nullptr) {
            text += ": ";
            text += message;
        }
        throw StoreError(text, result);
    }
}

void carry_over_rows(HistoryStore& store, const fs::path& copy, SetAsideDatabase& set_aside) {
    std::optional<std::uint64_t> held;  // none until the copy's rows have been counted
    try {
        std::int64_t version = 0;
        {
            AttachedCopy attached(store, copy);
            version = attached.schema_version();
            held = attached.rows_held();
        }
        if (version > current_schema_version) {
            throw std::runtime_error("The damaged file's schema version " + std::to_string(version) +
                                     " is newer than this build's " + std::to_string(current_schema_version));
        }
        if (version < 0) {
            throw std::runtime_error("The damaged file's schema version " + std::to_string(version) + " is unknown");
        }
        // An empty copy needs no schema; migrated, it would hold the defaults of a new file.
        if (version < current_schema_version && held.value() > 0) {
            migrate_copy(copy, version);
            set_aside.migrated_from_schema_version = static_cast<int>(version);
        }
        AttachedCopy attached(store, copy);
        held = attached.rows_held();
        set_aside.rows_carried_over = attached.carry_over();
        set_aside.rows_left_out = *held - set_aside.rows_carried_over;
    } catch (const std::exception& error) {
        set_aside.rows_carried_over = 0;
        set_aside.rows_left_out = held.value_or(0);
        set_aside.rows_unreadable = !held;
        set_aside.failure = error.what();
    }
}

std::string set_aside_log_line(const SetAsideDatabase& set_aside) {
    std::string line = "History database damaged; set aside as " + sqlite_file_name(set_aside.backup) + "; ";
    if (set_aside.migrated_from_schema_version) {
        line += "rows migrated from schema version " + std::to_string(*set_aside.migrated_from_schema_version) + "; ";
    }
    if (set_aside.rows_unreadable) {
        return line + "its rows could not be read: " + set_aside.failure;
    }
    const std::string left_out = std::to_string(set_aside.rows_left_out) + " rows left out";
    if (!set_aside.failure.empty()) {
        return line + "nothing carried over, " + left_out + ": " + set_aside.failure;
    }
    return line + std::to_string(set_aside.rows_carried_over) + " rows carried over, " + left_out;
}

}  // namespace vantrel
