// What a damaged history database still held, carried over into the new one a round at a
// time, and the salvage's report kept beside the history.
#include "agent/store/history_carry_over.h"

#include <functional>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "agent/identity/system_time.h"
#include "agent/store/history_rollups.h"
#include "agent/store/history_store.h"
#include "agent/store/network_policy_store.h"
#include "agent/store/schema_migrations.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/sqlite_connection.h"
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
std::vector<std::string> copied_tables(HistoryStore& store) {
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
std::vector<std::string> tables_in_order(HistoryStore& store) {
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
    HistoryStore& store_;
};

// Brings a copy of an earlier schema version to this build's, as opening the file would. A
// failure that can pass is passed on as it is.
void migrate_copy(const fs::path& copy, std::int64_t version, const StopLook* stop) {
    try {
        HistoryStore::migrate_file(copy, stop);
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

std::string text_of(const fs::path& path) {
    return sqlite_file_name(path);
}

fs::path path_of(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Until the salvage ends, the indexes of the tables it carries into are dropped, all but the
// unique ones, which decide the rows a conflict leaves out: a round of rows added to an
// index keyed otherwise than by time (a flow's process, its endpoints) rewrites most of its
// pages, and does again in every round, while an index built at the end sorts its rows once.
// Their texts are kept in "salvage_index", in the transaction that drops them, for the end
// of the salvage to build them again, also after a stop or a crash.
void set_indexes_aside(HistoryStore& store, const std::vector<std::string>& tables) {
    StoreTransaction transaction(store);
    std::vector<std::string> names;
    {
        // Set aside by the run a stop or a crash ended; the open before this salvage went on may
        // have made the additions among them again.
        StoreStatement kept = store.prepare("SELECT name FROM salvage_index;");
        while (kept.step()) {
            names.push_back(kept.column_text(0));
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
    store.salvage_step(SalvageStep::indexes_set_aside);
}

// Builds again the indexes the salvage set aside (as SQLite keeps their texts, "CREATE INDEX"
// and the rest), each in a transaction of its own, but those an open made again meanwhile.
// The texts lie in a file the user may change: each runs as the one statement it begins with,
// and only when that creates an index.
void restore_indexes(HistoryStore& store) {
    constexpr std::string_view create = "CREATE INDEX ";
    std::vector<std::pair<std::string, std::string>> kept;  // name, text
    {
        StoreStatement select = store.prepare("SELECT name,sql FROM salvage_index ORDER BY name;");
        while (select.step()) {
            kept.emplace_back(select.column_text(0), select.column_text(1));
        }
    }
    StoreStatement built = store.prepare("DELETE FROM salvage_index WHERE name=?1;");
    for (const auto& [name, text] : kept) {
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
        store.salvage_step(SalvageStep::index_built);
    }
}

// The salvage of one damaged file as the new database keeps it: its row of
// "salvage_report", and the last row id carried of each table in "salvage_progress", both
// changed in the transaction of the round they describe.
class ReportRow {
public:
    // The report of the salvage of `backup`, when one was begun in this database. Told apart by
    // the damaged file's name: every salvage of a history names its file in the history's folder.
    static std::optional<ReportRow> find(HistoryStore& store, const fs::path& backup) {
        StoreStatement select = store.prepare(
            "SELECT id,rows_held,rows_carried,rows_left_out,rows_unreadable,failure,migrated_from,"
            "completed_utc_100ns,backup_path FROM salvage_report ORDER BY id DESC;");
        while (select.step()) {
            if (path_of(select.column_text(8)).filename() != backup.filename()) {
                continue;
            }
            ReportRow report(store, select.column_int64(0));
            report.held_ = select.column_is_null(1) ? std::nullopt
                                                    : std::optional(static_cast<std::uint64_t>(select.column_int64(1)));
            report.report_ = read_report(select, 2, backup);
            return report;
        }
        return std::nullopt;
    }

    // A new report, of a salvage that begins, in the caller's transaction.
    static ReportRow begin(HistoryStore& store, const SalvageReport& start, std::optional<std::uint64_t> held) {
        StoreStatement insert = store.prepare(
            "INSERT INTO salvage_report(backup_path,rows_held,rows_carried,rows_left_out,rows_unreadable,failure,"
            "migrated_from) VALUES(?1,?2,0,0,?3,?4,?5);");
        insert.bind_text(1, text_of(start.backup));
        if (held) {
            insert.bind_int64(2, static_cast<std::int64_t>(*held));
        } else {
            insert.bind_null(2);
        }
        insert.bind_int64(3, start.rows_unreadable ? 1 : 0);
        insert.bind_text(4, start.failure);
        if (start.migrated_from_schema_version) {
            insert.bind_int64(5, *start.migrated_from_schema_version);
        } else {
            insert.bind_null(5);
        }
        insert.step();
        ReportRow report(store, store.last_insert_rowid());
        report.held_ = held;
        report.report_ = start;
        return report;
    }

    bool ended() const noexcept { return report_.completed_utc_100ns != 0; }
    const SalvageReport& report() const noexcept { return report_; }

    // The last row id carried of each table with row ids, and the tables done.
    std::map<std::string, std::int64_t> carried_up_to() {
        std::map<std::string, std::int64_t> progress;
        StoreStatement select = store_->prepare("SELECT table_name,last_rowid FROM salvage_progress;");
        while (select.step()) {
            progress[select.column_text(0)] = select.column_int64(1);
        }
        return progress;
    }

    // In the caller's transaction: `rows` more carried of `table`, up to `last_rowid`.
    void carried(const std::string& table, std::int64_t last_rowid, std::int64_t rows) {
        StoreStatement progress = store_->prepare(
            "INSERT INTO salvage_progress(table_name,last_rowid) VALUES(?1,?2) ON CONFLICT(table_name) DO UPDATE "
            "SET last_rowid=excluded.last_rowid;");
        progress.bind_text(1, table);
        progress.bind_int64(2, last_rowid);
        progress.step();
        StoreStatement report = store_->prepare("UPDATE salvage_report SET rows_carried=rows_carried+?2 WHERE id=?1;");
        report.bind_int64(1, id_);
        report.bind_int64(2, rows);
        report.step();
        report_.rows_carried += static_cast<std::uint64_t>(rows);
    }

    // Ends the salvage, with `failure` when it could not carry every row, in a transaction of
    // its own: the rollups are to be summed again with the rows carried over, and the policies
    // its record kept are in the history whatever the copy held of them, as the record goes once
    // the salvage has ended.
    void end(const std::string& failure, bool rows_unreadable, const std::vector<NetworkPolicy>& recorded_policies) {
        restore_indexes(*store_);
        report_.failure = failure;
        report_.rows_unreadable = rows_unreadable;
        report_.rows_left_out = held_ && *held_ > report_.rows_carried ? *held_ - report_.rows_carried : 0;
        report_.completed_utc_100ns = precise_system_time_utc_100ns();
        StoreTransaction transaction(*store_);
        StoreStatement update = store_->prepare(
            "UPDATE salvage_report SET rows_left_out=?2,rows_unreadable=?3,failure=?4,completed_utc_100ns=?5 WHERE "
            "id=?1;");
        update.bind_int64(1, id_);
        update.bind_int64(2, static_cast<std::int64_t>(report_.rows_left_out));
        update.bind_int64(3, rows_unreadable ? 1 : 0);
        update.bind_text(4, failure);
        update.bind_int64(5, static_cast<std::int64_t>(report_.completed_utc_100ns));
        update.step();
        store_->exec("DELETE FROM salvage_progress;");
        mark_rollups_out_of_date(*store_);
        NetworkPolicyStore policies(*store_);
        for (const NetworkPolicy& policy : recorded_policies) {
            policies.add_if_missing(policy);
        }
        transaction.commit();
        store_->salvage_step(SalvageStep::report_ended);
    }

    // The report's columns from `first` on: rows carried and left out, unreadable, failure,
    // migration and end.
    static SalvageReport read_report(const StoreStatement& select, int first, const fs::path& backup) {
        SalvageReport report;
        report.backup = backup;
        report.rows_carried = static_cast<std::uint64_t>(select.column_int64(first));
        report.rows_left_out = static_cast<std::uint64_t>(select.column_int64(first + 1));
        report.rows_unreadable = select.column_int64(first + 2) != 0;
        report.failure = select.column_text(first + 3);
        if (!select.column_is_null(first + 4)) {
            report.migrated_from_schema_version = static_cast<int>(select.column_int64(first + 4));
        }
        report.completed_utc_100ns =
            select.column_is_null(first + 5) ? 0 : static_cast<std::uint64_t>(select.column_int64(first + 5));
        return report;
    }

private:
    ReportRow(HistoryStore& store, std::int64_t id) : store_(&store), id_(id) {}

    HistoryStore* store_;  // not owned
    std::int64_t id_;
    std::optional<std::uint64_t> held_;  // none when the copy's rows could not be counted
    SalvageReport report_;
};

// Whether damage met in the copy is the salvage's end, or the damaged file is read out again.
enum class CopyDamage { read_out_again, ends_the_salvage };

// The copy's rows as the salvage carries them: its version checked, migrated when older, and
// counted.
struct ReadyCopy {
    std::optional<std::uint64_t> held;  // none when the rows could not be counted
    std::optional<int> migrated_from_schema_version;
    std::string failure;  // why none can be carried; empty when they can
};

// Damage in the copy is thrown unless it ends the salvage, as is a failure that can pass.
ReadyCopy ready_copy(HistoryStore& store, const fs::path& copy, CopyDamage damage) {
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

bool has_row_ids(HistoryStore& store, const std::string& table) {
    StoreStatement select = store.prepare(
        "SELECT sql NOT LIKE '%WITHOUT ROWID%' FROM recovered.sqlite_schema WHERE type='table' AND name=?1;");
    select.bind_text(1, table);
    return select.step() && select.column_int64(0) != 0;
}

// Over the columns `table` has in both, in the store's order: none when either lacks it.
CarryStatement carry_statement(HistoryStore& store, const std::string& table, bool by_row_id) {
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
void carry_table(HistoryStore& store, ReportRow& report, const std::string& table, std::int64_t last_rowid) {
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
        store.salvage_step(SalvageStep::round_committed);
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
        store.salvage_step(SalvageStep::round_committed);
        last_rowid = bound;
    }
}

void carry_tables(HistoryStore& store, const fs::path& copy, ReportRow& report) {
    const AttachedCopy attached(store, copy);
    const std::map<std::string, std::int64_t> progress = report.carried_up_to();
    const std::vector<std::string> tables = tables_in_order(store);
    set_indexes_aside(store, tables);
    for (const std::string& table : tables) {
        const auto found = progress.find(table);
        const std::int64_t last_rowid =
            found != progress.end() ? found->second : std::numeric_limits<std::int64_t>::min();
        if (last_rowid != table_done) {
            carry_table(store, report, table, last_rowid);
        }
    }
}

}  // namespace

namespace {

// What the carry-over of one salvage works with besides the copy: the new history, the report
// once begun, and the policies the salvage's record keeps.
struct Carrying {
    HistoryStore& store;
    std::optional<ReportRow>& report;
    const std::vector<NetworkPolicy>& recorded_policies;

    void begin(const SalvageReport& start, std::optional<std::uint64_t> held) {
        StoreTransaction transaction(store);
        report = ReportRow::begin(store, start, held);
        transaction.commit();
        store.salvage_step(SalvageStep::report_begun);
    }
    void end(const std::string& failure, bool rows_unreadable) {
        report->end(failure, rows_unreadable, recorded_policies);
    }
};

// Carries what one copy holds (see carry_over_rows) into the report's salvage, beginning the
// report when there is none yet. Ends the salvage unless a failure that can pass, a stop, or
// damage in the copy that `damage` says is read out again is thrown.
void carry_copy(Carrying& carrying, const fs::path& copy, const SalvagePlan& plan, CopyDamage damage) {
    if (plan.rows_unreadable) {
        // With a report, the copy was lost after rounds were carried: what they carried is the
        // salvage's. Without one, no row could be read.
        const bool none_read = !carrying.report;
        if (none_read) {
            SalvageReport start;
            start.backup = plan.backup;
            start.rows_unreadable = true;
            carrying.begin(start, std::nullopt);
        }
        carrying.end(plan.failure, none_read);
        return;
    }
    if (!carrying.report) {
        const ReadyCopy ready = ready_copy(carrying.store, copy, damage);
        SalvageReport start;
        start.backup = plan.backup;
        start.migrated_from_schema_version = ready.migrated_from_schema_version;
        carrying.begin(start, ready.held);
        if (!ready.failure.empty()) {
            carrying.end(ready.failure, !ready.held);
            return;
        }
    }
    try {
        carry_tables(carrying.store, copy, *carrying.report);
    } catch (const StoreError& error) {
        if (means_passing_failure(error) || (damage == CopyDamage::read_out_again && means_damaged_file(error))) {
            throw;
        }
        carrying.end(error.what(), false);
        return;
    }
    carrying.end({}, false);
}

}  // namespace

SalvageReport carry_over_rows(HistoryStore& store, const fs::path& copy, const SalvagePlan& plan,
                              const std::vector<NetworkPolicy>& recorded_policies, const ReadOutAgain& read_out_again) {
    std::optional<ReportRow> report = ReportRow::find(store, plan.backup);
    if (report && report->ended()) {
        return report->report();
    }
    Carrying carrying{store, report, recorded_policies};
    try {
        carry_copy(carrying, copy, plan, read_out_again ? CopyDamage::read_out_again : CopyDamage::ends_the_salvage);
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        // The damaged file may still give every row the copy lost: it is read out again once,
        // and the rounds go on after the last one committed, the new copy keeping the rows' ids.
        carry_copy(carrying, copy, read_out_again(error.what()), CopyDamage::ends_the_salvage);
    }
    return report->report();
}

std::optional<SalvageReport> latest_kept_salvage(const fs::path& database, const BareLockWaits& lock_waits) {
    std::error_code error;
    if (!fs::exists(database, error) && !error) {
        return std::nullopt;
    }
    // Through a connection of its own that leaves the file as it found it: it may be a damaged
    // file, which goes aside with its log as it was, and which keeps no report that can be read.
    std::optional<SalvageReport> latest;
    try {
        const SqliteConnection connection = open_hardened_connection(database, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        wait_for_locks(connection.get(), lock_waits);
        StoreStatement select = StoreStatement::prepare(
            connection.get(),
            "SELECT backup_path,rows_carried,rows_left_out,rows_unreadable,failure,migrated_from,completed_utc_100ns "
            "FROM salvage_report ORDER BY id DESC LIMIT 1;");
        if (select.step()) {
            latest = ReportRow::read_report(select, 1, path_of(select.column_text(0)));
        }
    } catch (const StoreError& failure) {
        if (means_passing_failure(failure)) {
            throw;
        }
    }
    return latest;
}

bool is_salvage_table(std::string_view table) noexcept {
    return table == "salvage_plan" || table == "salvage_report" || table == "salvage_progress" ||
           table == "salvage_index";
}

std::optional<SalvageReport> unshown_salvage(HistoryStore& store) {
    StoreStatement select = store.prepare(
        "SELECT backup_path,rows_carried,rows_left_out,rows_unreadable,failure,migrated_from,completed_utc_100ns FROM "
        "salvage_report WHERE completed_utc_100ns IS NOT NULL AND shown=0 ORDER BY completed_utc_100ns DESC LIMIT 1;");
    if (!select.step()) {
        return std::nullopt;
    }
    return ReportRow::read_report(select, 1, path_of(select.column_text(0)));
}

void mark_salvage_shown(HistoryStore& store, std::uint64_t completed_utc_100ns) {
    StoreStatement update = store.prepare("UPDATE salvage_report SET shown=1 WHERE completed_utc_100ns=?1;");
    update.bind_int64(1, static_cast<std::int64_t>(completed_utc_100ns));
    update.step();
}

}  // namespace vantrel
