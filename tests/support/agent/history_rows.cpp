// What the salvage's tests compare of a history and keep beside it.
#include "support/agent/history_rows.h"

#include <vector>

#include <sqlite3.h>

#include "agent/store/salvage/salvage_report.h"
#include "agent/store/sqlite/database_location.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// The rows of one statement on `connection`, each column as text ("" for NULL).
std::vector<std::vector<std::string>> rows_of(sqlite3* connection, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string>& row = rows.emplace_back();
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const unsigned char* value = sqlite3_column_text(statement, column);
                row.emplace_back(value != nullptr ? reinterpret_cast<const char*>(value) : "");
            }
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

}  // namespace

std::map<std::string, std::multiset<std::string>> every_row(const fs::path& database) {
    std::map<std::string, std::multiset<std::string>> rows;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(sqlite_file_name(database).c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(connection);
        return rows;
    }
    for (const auto& table :
         rows_of(connection,
                 "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';")) {
        if (is_salvage_table(table[0]) || table[0] == "rollup_state") {
            continue;
        }
        for (const auto& row : rows_of(connection, "SELECT * FROM \"" + table[0] + "\";")) {
            std::string text;
            for (const std::string& column : row) {
                text += column + '|';
            }
            rows[table[0]].insert(std::move(text));
        }
    }
    sqlite3_close(connection);
    return rows;
}

fs::path history_copy(const fs::path& damaged, const fs::path& folder) {
    const fs::path path = folder / L"vantrel.db";
    fs::create_directories(folder);
    fs::copy_file(damaged, path);
    return path;
}

std::size_t files_starting(const fs::path& folder, const std::wstring& start) {
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        count += entry.path().filename().wstring().starts_with(start) ? 1 : 0;
    }
    return count;
}

}  // namespace vantrel::testing
