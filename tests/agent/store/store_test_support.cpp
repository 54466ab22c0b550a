#include "agent/store/store_test_support.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>
#include <windows.h>

#include "base/unique_handle.h"
#include "base/win32_error.h"

namespace vantrel {

std::unique_ptr<HistoryStore> HistoryStoreTestAccess::open_at_version(const std::filesystem::path& path,
                                                                      int schema_version) {
    return std::unique_ptr<HistoryStore>(
        new HistoryStore(path, StoreOpenMode::reader, schema_version, {}, HistoryStore::OpenWork::short_work));
}

namespace testing {
namespace {

std::string fold_blanks(const std::string& line) {
    std::string result;
    bool blank = false;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !result.empty();
            continue;
        }
        if (blank) {
            result += ' ';
            blank = false;
        }
        result += c;
    }
    return result;
}

}  // namespace

RawDatabase::RawDatabase(const std::filesystem::path& path, const char* vfs) {
    const std::u8string name = path.u8string();
    if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &connection_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(connection_);
        sqlite3_close(connection_);
        throw std::runtime_error("test database did not open: " + message);
    }
}

RawDatabase::~RawDatabase() {
    sqlite3_close(connection_);
}

void RawDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error("test statement failed: " + text);
    }
}

std::int64_t RawDatabase::query_int64(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("test query failed: ") + sqlite3_errmsg(connection_));
    }
    const bool row = sqlite3_step(statement) == SQLITE_ROW;
    const std::int64_t value = row ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (!row) {
        throw std::runtime_error("test query returned no row");
    }
    return value;
}

ScopedLocalAppData::ScopedLocalAppData(const std::optional<std::filesystem::path>& folder) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
    if (length > 0 && length < 32768) {
        previous_ = std::wstring(buffer, length);
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder ? folder->c_str() : nullptr);
}

ScopedLocalAppData::~ScopedLocalAppData() {
    SetEnvironmentVariableW(L"LOCALAPPDATA", previous_ ? previous_->c_str() : nullptr);
}

Endpoint v4(std::uint8_t last_byte, std::uint16_t port) {
    Endpoint endpoint;
    endpoint.address = {10, 0, 0, last_byte};
    endpoint.port = port;
    return endpoint;
}

Endpoint link_local_v6(std::uint32_t scope_id, std::uint16_t port) {
    Endpoint endpoint;
    endpoint.family = 6;
    endpoint.address = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    endpoint.scope_id = scope_id;
    endpoint.port = port;
    return endpoint;
}

void insert_endpoints(HistoryStore& store, std::span<const Endpoint> endpoints) {
    StoreStatement insert =
        store.prepare("INSERT INTO remote_endpoint(id,family,address,scope_id,port) VALUES(?,?,?,?,?);");
    std::int64_t id = 1;
    for (const Endpoint& endpoint : endpoints) {
        insert.bind_int64(1, id++);
        insert.bind_int64(2, endpoint.family);
        insert.bind_blob(3, std::span(endpoint.address.data(), endpoint.family == 4 ? 4 : 16));
        insert.bind_int64(4, endpoint.scope_id);
        insert.bind_int64(5, endpoint.port);
        insert.step();
        insert.reset();
    }
}

std::string normalised_schema(HistoryStore& store, const std::string& condition) {
    StoreStatement statement = store.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND (" + condition +
                                             ") ORDER BY type DESC,name;");
    std::string result;
    while (statement.step()) {
        result += fold_blanks(statement.column_text(0)) + ";\n";
    }
    return result;
}

std::string created_names(const std::string& schema_text) {
    static const std::regex created(R"(CREATE (?:UNIQUE )?(?:TABLE|INDEX|TRIGGER) (\w+))");
    std::string names;
    for (auto match = std::sregex_iterator(schema_text.begin(), schema_text.end(), created);
         match != std::sregex_iterator(); ++match) {
        names += (names.empty() ? "'" : ",'") + (*match)[1].str() + "'";
    }
    return names;
}

std::string normalise_schema_text(const std::string& text) {
    std::istringstream lines(text);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        const std::string folded = fold_blanks(line);
        if (!folded.empty() && !folded.starts_with("--")) {
            result += folded + "\n";
        }
    }
    return result;
}

std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw std::runtime_error("test file is missing");
    }
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::filesystem::path test_data_path(const std::wstring& name) {
    return std::filesystem::path(VANTREL_STORE_TEST_DATA) / name;
}

std::uint64_t now_utc_100ns() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

void age_file(const std::filesystem::path& path, std::uint64_t age_100ns) {
    const UniqueFileHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        throw_last_error("CreateFileW failed");
    }
    const std::uint64_t then = now_utc_100ns() - age_100ns;
    const FILETIME time{static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
    if (!SetFileTime(file.get(), &time, nullptr, &time)) {
        throw_last_error("SetFileTime failed");
    }
}

}  // namespace testing
}  // namespace vantrel
