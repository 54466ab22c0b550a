// Fixtures shared by the history store tests: earlier schema versions, a raw SQLite
// connection, the environment's local application-data folder and file times.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "agent/collection/network_event.h"
#include "agent/store/history_store.h"

struct sqlite3;

namespace vantrel {

// Reaches what only the tests need of a store.
class HistoryStoreTestAccess {
public:
    // A reader store whose database has been migrated up to `schema_version` and no further.
    static std::unique_ptr<HistoryStore> open_at_version(const std::filesystem::path& path, int schema_version);
    // The log's length from which a commit on the store copies it into the database, as the
    // connection's settings give it.
    static int automatic_copy_pages(HistoryStore& store) noexcept { return store.log().copy_from_pages_; }
    static void copy_log_after_commits_from(HistoryStore& store, int log_pages) noexcept {
        store.log().copy_from_pages_ = log_pages;
    }
};

namespace testing {

// A connection without the store's open sequence, for files the store must cope with
// (locked, damaged, from the future). Not thread-safe.
class RawDatabase {
public:
    // `vfs` names the SQLite file layer to open the file through; the default when null.
    explicit RawDatabase(const std::filesystem::path& path, const char* vfs = nullptr);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void exec(const std::string& sql);
    std::int64_t query_int64(const std::string& sql);

private:
    sqlite3* connection_ = nullptr;
};

// A stop a test asks by hand; any thread may ask it or look at it.
class StopFlag final : public StopLook {
public:
    bool stop_requested() const noexcept override { return asked.load(); }
    std::atomic<bool> asked{false};
};

// The stop of a store a fixture keeps: the one a test points it at, none before.
class SwitchedStop final : public StopLook {
public:
    bool stop_requested() const noexcept override { return to != nullptr && to->stop_requested(); }
    bool stop_requested_elsewhere() const noexcept override { return to != nullptr && to->stop_requested_elsewhere(); }

    const StopLook* to = nullptr;  // not owned
};

// Points "LOCALAPPDATA" at a folder for one test, restoring the earlier value after.
class ScopedLocalAppData {
public:
    explicit ScopedLocalAppData(const std::optional<std::filesystem::path>& folder);  // nullopt unsets it
    ~ScopedLocalAppData();
    ScopedLocalAppData(const ScopedLocalAppData&) = delete;
    ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

private:
    std::optional<std::wstring> previous_;
};

// Every table, trigger and index of the database (of those whose sqlite_master row meets
// `condition`) as "CREATE ...;" lines, triggers, then tables, then indexes, each by name,
// with runs of blanks folded into one.
std::string normalised_schema(HistoryStore& store, const std::string& condition = "1");
// The names of the objects a schema text creates, quoted and separated by commas for an
// SQL list.
std::string created_names(const std::string& schema_text);
// The same folding for a checked-in text: line endings, blank lines, "--" comment lines
// and runs of blanks.
std::string normalise_schema_text(const std::string& text);

std::string read_text_file(const std::filesystem::path& path);
void write_text_file(const std::filesystem::path& path, const std::string& text);

// A checked-in file of this suite's folder.
std::filesystem::path test_data_path(const std::wstring& name);

std::uint64_t now_utc_100ns();
// Sets both the creation and the last-write time of a file to `age_100ns` before now.
void age_file(const std::filesystem::path& path, std::uint64_t age_100ns);

inline constexpr std::uint64_t one_day_100ns = 864000000000;

// 10.0.0.`last_byte`, and the link-local fe80::1 in a scope, as the query tests store them.
Endpoint v4(std::uint8_t last_byte, std::uint16_t port);
Endpoint link_local_v6(std::uint32_t scope_id, std::uint16_t port);
// Stores the endpoints as "remote_endpoint" rows with the ids 1, 2, ... in their order.
void insert_endpoints(HistoryStore& store, std::span<const Endpoint> endpoints);

}  // namespace testing
}  // namespace vantrel
