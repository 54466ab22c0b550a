// What a damaged history database still holds, carried over into the new one.
#include "agent/store/history_recovery.h"

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <sqlite3.h>
#include <sqlite3recover.h>

#include "agent/store/database_location.h"
#include "agent/store/history_rollups.h"
#include "agent/store/history_store.h"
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

// Undoes, when it goes, a change of the connection made for the copy alone.
class UndoOnExit {
public:
    UndoOnExit(HistoryStore& store, const char* undo) : store_(store), undo_(undo) {}
    ~UndoOnExit() {
        try {
            store_.exec(undo_);
        } catch (const StoreError&) {
            // Closing the store ends the change all the same.
        }
    }
    UndoOnExit(const UndoOnExit&) = delete;
    UndoOnExit& operator=(const UndoOnExit&) = delete;

private:
    HistoryStore& store_;
    const char* undo_;
};

// The tables of the store that the copy has too, rollups left out.
std::vector<std::string> tables_to_carry_over(HistoryStore& store) {
    StoreStatement statement = store.prepare(
        "SELECT m.name FROM main.sqlite_schema m JOIN recovered.sqlite_schema r ON r.name=m.name AND r.type='table' "
        "WHERE m.type='table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY m.name;");
    std::vector<std::string> tables;
    while (statement.step()) {
        std::string table = statement.column_text(0);
        if (!is_rollup_table(table)) {
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

// The columns `table` has in both, quoted and separated by commas, in the store's order.
std::string shared_columns(HistoryStore& store, const std::string& table) {
    StoreStatement statement = store.prepare(
        "SELECT m.name FROM pragma_table_info(?1,'main') m JOIN pragma_table_info(?1,'recovered') r ON r.name=m.name "
        "ORDER BY m.cid;");
    statement.bind_text(1, table);
    std::string columns;
    while (statement.step()) {
        if (!columns.empty()) {
            columns += ',';
        }
        columns += quoted_identifier(statement.column_text(0));
    }
    return columns;
}

// Deletes the rows whose parent row is missing; returns how many.
std::uint64_t drop_rows_without_parent(HistoryStore& store) {
    struct Orphan {
        std::string table;
        std::int64_t row_id;
    };
    std::vector<Orphan> orphans;
    {
        StoreStatement check = store.prepare("PRAGMA main.foreign_key_check;");
        while (check.step()) {
            if (!check.column_is_null(1)) {
                orphans.push_back({check.column_text(0), check.column_int64(1)});
            }
        }
    }
    for (const Orphan& orphan : orphans) {
        StoreStatement remove =
            store.prepare("DELETE FROM main." + quoted_identifier(orphan.table) + " WHERE rowid=?1;");
        remove.bind_int64(1, orphan.row_id);
        remove.step();
    }
    return orphans.size();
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

std::uint64_t carry_over_rows(HistoryStore& store, const fs::path& copy) {
    {
        StoreStatement attach = store.prepare("ATTACH ?1 AS recovered;");
        attach.bind_text(1, sqlite_file_name(copy));
        attach.step();
    }
    const UndoOnExit detach(store, "DETACH recovered;");
    // Unchecked while rows come in: a child row may come before its parent, and one whose
    // parent was lost must not fail the whole copy. The setting changes outside a
    // transaction only.
    store.exec("PRAGMA foreign_keys=OFF;");
    const UndoOnExit checked_again(store, "PRAGMA foreign_keys=ON;");
    std::uint64_t rows = 0;
    StoreTransaction transaction(store);
    for (const std::string& table : tables_to_carry_over(store)) {
        const std::string columns = shared_columns(store, table);
        if (columns.empty()) {
            continue;
        }
        store.exec("INSERT OR IGNORE INTO main." + quoted_identifier(table) + "(" + columns + ") SELECT " + columns +
                   " FROM recovered." + quoted_identifier(table) + ";");
        rows += static_cast<std::uint64_t>(store.changes());
    }
    rows -= drop_rows_without_parent(store);
    mark_rollups_out_of_date(store);
    if (store.query_text("PRAGMA main.quick_check;") != "ok") {
        throw std::runtime_error("The rows carried over fail the integrity check");
    }
    transaction.commit();
    return rows;
}

std::string set_aside_log_line(const SetAsideDatabase& set_aside) {
    std::string line = "History database damaged; set aside as " + sqlite_file_name(set_aside.backup) + "; ";
    if (!set_aside.failure.empty()) {
        return line + "nothing carried over: " + set_aside.failure;
    }
    return line + std::to_string(set_aside.rows_carried_over) + " rows carried over";
}

}  // namespace vantrel
