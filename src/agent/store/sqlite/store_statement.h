// One prepared SQL statement of the history database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// A statement prepared by HistoryStore::prepare; the caller owns it and must destroy it
// before the store. Parameters are numbered from 1, result columns from 0. Used on the
// thread that owns its store; movable, not copyable. Every failure throws StoreError
// with the call's context text and SQLite's message.
class StoreStatement {
public:
    StoreStatement(sqlite3* connection, sqlite3_stmt* statement) noexcept;  // takes the statement
    // Prepares `sql` on `connection`; throws StoreError "sqlite3_prepare_v2 failed".
    static StoreStatement prepare(sqlite3* connection, const std::string& sql);

    void bind_text(int index, std::string_view utf8);
    void bind_blob(int index, std::span<const std::uint8_t> bytes);  // empty binds a zero-length blob, not NULL
    void bind_int64(int index, std::int64_t value);
    void bind_null(int index);
    void bind_optional_text(int index, const std::optional<std::wstring>& text);  // NULL when absent

    bool step();   // true for a row, false when done
    void reset();  // also clears the bindings, so no value is left over for the next row

    std::int64_t column_int64(int index) const;
    bool column_is_null(int index) const;
    std::string column_text(int index) const;                // NULL reads as empty
    std::vector<std::uint8_t> column_blob(int index) const;  // NULL reads as empty

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };

    sqlite3* connection_;  // not owned
    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace vantrel
