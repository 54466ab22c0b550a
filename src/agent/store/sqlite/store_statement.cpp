#include "agent/store/sqlite/store_statement.h"

#include <sqlite3.h>

#include "agent/store/sqlite/storage_text.h"
#include "agent/store/sqlite/store_error.h"

namespace vantrel {

void StoreStatement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

StoreStatement::StoreStatement(sqlite3* connection, sqlite3_stmt* statement) noexcept
    : connection_(connection), statement_(statement) {}

StoreStatement StoreStatement::prepare(sqlite3* connection, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw make_sqlite_error(connection, "sqlite3_prepare_v2 failed");
    }
    return StoreStatement(connection, statement);
}

void StoreStatement::bind_text(int index, std::string_view utf8) {
    // A null pointer would bind NULL instead of an empty text.
    const char* data = utf8.data() != nullptr ? utf8.data() : "";
    if (sqlite3_bind_text64(statement_.get(), index, data, utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
        throw make_sqlite_error(connection_, "sqlite3_bind_text failed");
    }
}

void StoreStatement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    // A null pointer would bind NULL instead of a zero-length blob.
    static constexpr std::uint8_t no_bytes = 0;
    const void* data = bytes.empty() ? &no_bytes : bytes.data();
    if (sqlite3_bind_blob64(statement_.get(), index, data, bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
        throw make_sqlite_error(connection_, "sqlite3_bind_blob failed");
    }
}

void StoreStatement::bind_int64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
        throw make_sqlite_error(connection_, "sqlite3_bind_int64 failed");
    }
}

void StoreStatement::bind_null(int index) {
    if (sqlite3_bind_null(statement_.get(), index) != SQLITE_OK) {
        throw make_sqlite_error(connection_, "sqlite3_bind_null failed");
    }
}

void StoreStatement::bind_optional_text(int index, const std::optional<std::wstring>& text) {
    if (text) {
        bind_text(index, to_storage_utf8(*text));
    } else {
        bind_null(index);
    }
}

bool StoreStatement::step() {
    switch (sqlite3_step(statement_.get())) {
    case SQLITE_ROW: return true;
    case SQLITE_DONE: return false;
    default: throw make_sqlite_error(connection_, "sqlite3_step failed");
    }
}

void StoreStatement::reset() {
    if (sqlite3_reset(statement_.get()) != SQLITE_OK || sqlite3_clear_bindings(statement_.get()) != SQLITE_OK) {
        throw make_sqlite_error(connection_, "sqlite3_reset failed");
    }
}

std::int64_t StoreStatement::column_int64(int index) const {
    return sqlite3_column_int64(statement_.get(), index);
}

bool StoreStatement::column_is_null(int index) const {
    return sqlite3_column_type(statement_.get(), index) == SQLITE_NULL;
}

std::string StoreStatement::column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), index));
    if (text == nullptr) {
        return {};
    }
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), index)));
}

std::vector<std::uint8_t> StoreStatement::column_blob(int index) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), index));
    const int size = sqlite3_column_bytes(statement_.get(), index);
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace vantrel
