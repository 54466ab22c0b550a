// What a damaged history database still held, carried over into the new one a round at a time.
#include "agent/store/salvage/salvage_carry_over.h"

#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "agent/store/rows/history_rollups.h"
#include "agent/store/rows/schema_migrations.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Rows carried per transaction: a round takes about a second, so the write lock and the log
// stay small however large the damaged file was.
constexpr std::int64_t rows_per_round = 50000;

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
// with the names of lost rows they may go without forgotten. With row ids, it carries those
// after ?1 up to ?2.
class CarryStatement {
public:
    CarryStatement(std::string_view table, bool by_row_id) : table_(table), by_row_id_(by_row_id) {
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
                          " FROM recovered." + table + " r WHERE " + (by_row_id_ ? "r.rowid>?1 AND r.rowid<=?2" : "1") +
                          conditions_;
        if (table_ == settings_table) {
            sql += " ON CONFLICT DO UPDATE SET " + updates_;
        }
        return sql + ";";
    }

private:
    std::string_view table_;
    bool by_row_id_;
    std::span<const Reference> references_;  // empty when the table names no rows of others
    std::string columns_;
    std::string values_;
    std::string conditions_;
    std::string updates_;  // of the settings: every column to the copy's value
};

// The tables of the copy that hold rows of their own: all but SQLite's, the rollups and any
// salvage's state.
std::vector<std::string> copied_tables(HistoryConnection& store) {
    StoreStatement statement = store.prepare(
        "SELECT name FROM recovered.sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name;");
    std::vector<std::string> tables;
    while (statement.step()) {
        std::string table = statement.column_text(0);
        if (!is_rollup_table(table) && !is_salvage_table(table)) {
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

// The tables of the copy, each after the tables its rows name.
std::vector<std::string> tables_in_order(HistoryConnection& store) {
    std::vector<std::string> tables = copied_tables(store);
    std::erase_if(tables, [](const std::string& table) { return find_referring_table(table) != nullptr; });
    for (const ReferringTable& table : referring_tables()) {
        tables.emplace_back(table.name);
    }
    return tables;
}

// The copy attached to a store as "recovered" while it lives.
class AttachedCopy {
public:
    AttachedCopy(HistoryConnection& store, const fs::path& copy) : store_(store) {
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
        // Counting a table is one long step of SQLite's that a stop interrupts from outside.
        const auto watch = store_.watch_long_step();
        std::uint64_t rows = 0;
        for (const std::string& table : copied_tables(store_)) {
            rows += static_cast<std::uint64_t>(
                store_.query_int64("SELECT count(*) FROM recovered." + quoted_identifier(table) + ";"));
            store_.throw_if_stopped();
        }
        return rows;
    }

private:
    HistoryConnection& store_;
};

// Brings a copy of an earlier schema version to this build's, as a reader's open of the file
// would. A failure that can pass is passed on as it is.
void migrate_copy(const fs::path& copy, std::int64_t version, const StopLook* stop) {
    try {
        HistoryConnection migrated(copy, stop, {});
        migrated.run_long_work([&] {
            migrated.open(false);
            migrated.apply_settings(false);
            migrate_schema(migrated, current_schema_version);
        });
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        throw std::runtime_error("The damaged file's rows could not be migrated from schema version " +
                                 std::to_string(version) + ": " + error.what());
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("The damaged file's rows could not be migrated from schema version " +
                                 std::to_string(version) + ": " + error.what());
    }
}

// Until the salvage ends, the indexes of the tables it carries into are dropped, all but the
// unique ones, which decide the rows a conflict leaves out: a round of rows added to an
// index keyed otherwise than by time (a flow's process, its endpoints) rewrites most of its
// pages, and does again in every round, while an index built at the end sorts its rows once.
// Their texts are kept in "salvage_index", in the transaction that drops them, for the end
// of the salvage to build them again, also after a stop or a crash.
void set_indexes_aside(HistoryConnection& store, const std::vector<std::string>& tables,
                       const SalvageStepTeller& steps) {
    StoreTransaction transaction(store);
    std::vector<std::string> names;
    {
        // Set aside by the run a stop or a crash ended; the open before this salvage went on may
        // have made the additions among them again.
        StoreStatement set_aside = store.prepare("SELECT name FROM salvage_index;");
        while (set_aside.step()) {
            names.push_back(set_aside.column_text(0));
        }
    }
    if (names.empty()) {
        StoreStatement indexes = store.prepare(
            "SELECT name,sql FROM main.sqlite_schema WHERE type='index' AND tbl_name=?1 AND sql IS NOT NULL AND "
            "sql NOT LIKE 'CREATE UNIQUE %';");
        StoreStatement keep = store.prepare("INSERT INTO salvage_index(name,sql) VALUES(?1,?2);");
        for (const std::string& table : tables) {
            indexes.bind_text(1, table);
            while (indexes.step()) {
                keep.bind_text(1, indexes.column_text(0));
                keep.bind_text(2, indexes.column_text(1));
                keep.step();
                keep.reset();
                names.push_back(indexes.column_text(0));
            }
            indexes.reset();
        }
    }
    for (const std::string& name : names) {
        store.exec("DROP INDEX IF EXISTS " + quoted_identifier(name) + ";");
    }
    transaction.commit();
    steps.passed(SalvageStep::indexes_set_aside);
}

// Builds again the indexes the salvage set aside (as SQLite keeps their texts, "CREATE INDEX"
// and the rest), each in a transaction of its own, but those an open made again meanwhile.
// The texts lie in a file the user may change: each runs as the one statement it begins with,
// and only when that creates an index.
void build_indexes_set_aside(HistoryConnection& store, const SalvageStepTeller& steps) {
    constexpr std::string_view create = "CREATE INDEX ";
    std::vector<std::pair<std::string, std::string>> set_aside;  // name, text
    {
        StoreStatement select = store.prepare("SELECT name,sql FROM salvage_index ORDER BY name;");
        while (select.step()) {
            set_aside.emplace_back(select.column_text(0), select.column_text(1));
        }
    }
    StoreStatement built = store.prepare("DELETE FROM salvage_index WHERE name=?1;");
    for (const auto& [name, text] : set_aside) {
        store.throw_if_stopped();
        StoreTransaction transaction(store);
        if (text.starts_with(create)) {
            // Sorting the rows is one long step of SQLite's that a stop interrupts from outside.
            const auto watch = store.watch_long_step();
            store.prepare("CREATE INDEX IF NOT EXISTS " + text.substr(create.size())).step();
        }
        built.bind_text(1, name);
        built.step();
        built.reset();
        transaction.commit();
        steps.passed(SalvageStep::index_built);
    }
}

// The copy's rows as the salvage carries them: its version checked, migrated when older, and
// counted.
struct ReadyCopy {
    std::optional<std::uint64_t> held;  // none when the rows could not be counted
    std::optional<int> migrated_from_schema_version;
    std::string failure;  // why none can be carried; empty when they can
};

// Damage in the copy is thrown unless it ends the salvage, as is a failure that can pass.
ReadyCopy ready_copy(HistoryConnection& store, const fs::path& copy, CopyDamage damage) {
    ReadyCopy ready;
    try {
        std::int64_t version = 0;
        {
            AttachedCopy attached(store, copy);
            version = attached.schema_version();
            ready.held = attached.rows_held();
        }
        if (version > current_schema_version) {
            throw std::runtime_error("The damaged file's schema version " + std::to_string(version) +
                                     " is newer than this build's " + std::to_string(current_schema_version));
        }
        if (version < 0) {
            throw std::runtime_error("The damaged file's schema version " + std::to_string(version) + " is unknown");
        }
        // An empty copy needs no schema; migrated, it would hold the defaults of a new file.
        if (version < current_schema_version && ready.held.value() > 0) {
            migrate_copy(copy, version, store.stop());
            ready.migrated_from_schema_version = static_cast<int>(version);
            AttachedCopy attached(store, copy);
            ready.held = attached.rows_held();
        }
    } catch (const StoreError& error) {
        if (means_passing_failure(error) || (damage == CopyDamage::read_out_again && means_damaged_file(error))) {
            throw;
        }
        ready.failure = error.what();
    } catch (const StoreWorkStopped&) {
        throw;
    } catch (const std::exception& error) {
        ready.failure = error.what();
    }
    return ready;
}

bool has_row_ids(HistoryConnection& store, const std::string& table) {
    StoreStatement select = store.prepare(
        "SELECT sql NOT LIKE '%WITHOUT ROWID%' FROM recovered.sqlite_schema WHERE type='table' AND name=?1;");
    select.bind_text(1, table);
    return select.step() && select.column_int64(0) != 0;
}

// Over the columns `table` has in both, in the store's order: none when either lacks it.
CarryStatement carry_statement(HistoryConnection& store, const std::string& table, bool by_row_id) {
    StoreStatement columns = store.prepare(
        "SELECT m.name FROM pragma_table_info(?1,'main') m JOIN pragma_table_info(?1,'recovered') r ON "
        "r.name=m.name ORDER BY m.cid;");
    columns.bind_text(1, table);
    CarryStatement statement(table, by_row_id);
    while (columns.step()) {
        statement.add_column(columns.column_text(0));
    }
    return statement;
}

// The progress of a table without row ids, whose rows go over in one round: a mark that
// it is done.
constexpr std::int64_t table_done = std::numeric_limits<std::int64_t>::max();

// Carries the rows of `table` after `last_rowid`, a round per transaction.
void carry_table(HistoryConnection& store, ReportRow& report, const std::string& table, std::int64_t last_rowid,
                 const SalvageStepTeller& steps) {
    const bool by_row_id = has_row_ids(store, table);
    const CarryStatement carry = carry_statement(store, table, by_row_id);
    if (carry.empty()) {
        return;
    }
    StoreStatement insert = store.prepare(carry.sql());
    if (!by_row_id) {
        StoreTransaction transaction(store);
        insert.step();
        report.carried(table, table_done, store.changes());
        transaction.commit();
        steps.passed(SalvageStep::round_committed);
        return;
    }
    StoreStatement next_bound = store.prepare("SELECT max(rowid) FROM (SELECT rowid FROM recovered." +
                                              quoted_identifier(table) + " WHERE rowid>?1 ORDER BY rowid LIMIT ?2);");
    for (;;) {
        store.throw_if_stopped();
        StoreTransaction transaction(store);
        next_bound.bind_int64(1, last_rowid);
        next_bound.bind_int64(2, rows_per_round);
        next_bound.step();
        if (next_bound.column_is_null(0)) {
            return;
        }
        const std::int64_t bound = next_bound.column_int64(0);
        next_bound.reset();
        insert.bind_int64(1, last_rowid);
        insert.bind_int64(2, bound);
        insert.step();
        insert.reset();
        report.carried(table, bound, store.changes());
        transaction.commit();
        steps.passed(SalvageStep::round_committed);
        last_rowid = bound;
    }
}

void carry_tables(HistoryConnection& store, const fs::path& copy, ReportRow& report, const SalvageStepTeller& steps) {
    const AttachedCopy attached(store, copy);
    const std::map<std::string, std::int64_t> progress = report.carried_up_to();
    const std::vector<std::string> tables = tables_in_order(store);
    set_indexes_aside(store, tables, steps);
    for (const std::string& table : tables) {
        const auto found = progress.find(table);
        const std::int64_t last_rowid =
            found != progress.end() ? found->second : std::numeric_limits<std::int64_t>::min();
        if (last_rowid != table_done) {
            carry_table(store, report, table, last_rowid, steps);
        }
    }
}

}  // namespace

CarryOver::CarryOver(HistoryConnection& history, const fs::path& damaged_file, const SalvageStepTeller& steps)
    : history_(history), steps_(steps), report_(ReportRow::find(history, damaged_file)) {}

void CarryOver::begin(const SalvageReport& start, std::optional<std::uint64_t> held) {
    StoreTransaction transaction(history_);
    report_ = ReportRow::begin(history_, start, held);
    transaction.commit();
    steps_.passed(SalvageStep::report_begun);
}

CarryOutcome CarryOver::carry(const fs::path& copy, const SalvagePlan& plan, CopyDamage damage) {
    if (plan.rows_unreadable) {
        // With a report, the copy was lost after rounds were carried: what they carried is the
        // salvage's. Without one, no row could be read.
        const bool none_read = !report_;
        if (none_read) {
            SalvageReport start;
            start.backup = plan.damaged_file;
            start.rows_unreadable = true;
            begin(start, std::nullopt);
        }
        return {plan.failure, none_read};
    }
    if (!report_) {
        const ReadyCopy ready = ready_copy(history_, copy, damage);
        SalvageReport start;
        start.backup = plan.damaged_file;
        start.migrated_from_schema_version = ready.migrated_from_schema_version;
        begin(start, ready.held);
        if (!ready.failure.empty()) {
            return {ready.failure, !ready.held};
        }
    }
    try {
        carry_tables(history_, copy, *report_, steps_);
    } catch (const StoreError& error) {
        if (means_passing_failure(error) || (damage == CopyDamage::read_out_again && means_damaged_file(error))) {
            throw;
        }
        return {error.what(), false};
    }
    return {};
}

void CarryOver::restore_indexes() {
    build_indexes_set_aside(history_, steps_);
}

void CarryOver::end(const CarryOutcome& outcome) {
    report_.value().end(outcome.failure, outcome.rows_unreadable);
    mark_rollups_out_of_date(history_);
}

}  // namespace vantrel
