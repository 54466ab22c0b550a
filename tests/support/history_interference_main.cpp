// Stands in for another program that gets in the history's way, for trials of the agent
// under Wine; not part of the product.
//
//   vantrel_history_interference.exe hold <file> [--sharing-nothing]
//   vantrel_history_interference.exe write-lock <database> <seconds>
//   vantrel_history_interference.exe read-snapshot <database> <seconds>
//
// `hold` waits until the file exists and opens it as an antivirus or a backup tool may,
// reading and writing shared and deleting not (with --sharing-nothing: nothing shared, as a
// program that locks a file whole does); it prints "held" and keeps it until its standard
// input ends, then prints "released". `write-lock` takes the database's write lock
// from a connection of its own (BEGIN IMMEDIATE, waiting while another writer holds it),
// prints "locked", keeps it for the seconds given, and prints "released" once it let go.
// `read-snapshot` begins a read transaction and reads a row in it, as a backup or a report
// tool reading the history does, prints "reading", keeps that snapshot for the seconds given
// (no checkpoint can copy the log back past it meanwhile) and prints "released".
// Exit codes: 0 done, 1 failed (the reason on standard error), 2 usage.
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <windows.h>

#include "base/utf.h"
#include "support/agent/held_file.h"

namespace {

constexpr const char* usage =
    "usage: vantrel_history_interference hold <file> [--sharing-nothing]\n"
    "       vantrel_history_interference write-lock <database> <seconds>\n"
    "       vantrel_history_interference read-snapshot <database> <seconds>\n";

constexpr auto poll_interval = std::chrono::milliseconds(20);

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

// Holds `file` as `Held` opens it, once it is there.
template <typename Held>
int hold(const std::filesystem::path& file) {
    // The salvage writes its copy for a while before it is ever deleted: hold it as soon as
    // it is there, as a scanner that reacts to new files does.
    for (;;) {
        std::error_code missing;
        const std::optional<Held> held =
            std::filesystem::exists(file, missing) ? std::optional<Held>(std::in_place, file) : std::nullopt;
        if (held && held->held()) {
            say("held");
            char chunk[256];
            DWORD read = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &read, nullptr) && read != 0) {
            }
            say("released");
            return 0;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

// A connection of its own to the database, closed with the object.
class Connection {
public:
    explicit Connection(const std::filesystem::path& database) {
        const std::string name = vantrel::utf16_to_utf8(database.wstring());
        if (sqlite3_open_v2(name.c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            fail("cannot open the database");
        }
    }
    ~Connection() { sqlite3_close(handle_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const noexcept { return handle_; }
    bool opened() const noexcept { return !failed_; }
    // Prints what went wrong with SQLite's own words; the connection is of no further use.
    void fail(const char* what) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(handle_));
        failed_ = true;
    }

private:
    sqlite3* handle_ = nullptr;
    bool failed_ = false;
};

int write_lock(const std::filesystem::path& database, unsigned long seconds) {
    Connection connection(database);
    if (!connection.opened()) {
        return 1;
    }
    int result = SQLITE_BUSY;
    while ((result = sqlite3_exec(connection.handle(), "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr)) == SQLITE_BUSY) {
        std::this_thread::sleep_for(poll_interval);
    }
    if (result != SQLITE_OK) {
        connection.fail("cannot take the write lock");
        return 1;
    }
    say("locked");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sqlite3_exec(connection.handle(), "ROLLBACK;", nullptr, nullptr, nullptr);
    say("released");
    return 0;
}

int read_snapshot(const std::filesystem::path& database, unsigned long seconds) {
    Connection connection(database);
    if (!connection.opened()) {
        return 1;
    }
    // BEGIN alone takes no snapshot: SQLite takes it at the transaction's first read.
    if (sqlite3_exec(connection.handle(), "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        connection.fail("cannot begin a read transaction");
        return 1;
    }
    sqlite3_stmt* read = nullptr;
    int result = sqlite3_prepare_v2(connection.handle(), "SELECT * FROM sqlite_master LIMIT 1;", -1, &read, nullptr);
    if (result == SQLITE_OK) {
        while ((result = sqlite3_step(read)) == SQLITE_BUSY) {
            sqlite3_reset(read);
            std::this_thread::sleep_for(poll_interval);
        }
    }
    sqlite3_finalize(read);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        connection.fail("cannot read the database");
        return 1;
    }
    say("reading");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sqlite3_exec(connection.handle(), "COMMIT;", nullptr, nullptr, nullptr);
    say("released");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"hold" && argc == 3) {
        return hold<vantrel::testing::HeldWithoutDeleteSharing>(argv[2]);
    }
    if (command == L"hold" && argc == 4 && std::wstring(argv[3]) == L"--sharing-nothing") {
        return hold<vantrel::testing::HeldWithoutSharing>(argv[2]);
    }
    if ((command == L"write-lock" || command == L"read-snapshot") && argc == 4) {
        wchar_t* end = nullptr;
        const unsigned long seconds = std::wcstoul(argv[3], &end, 10);
        if (end != argv[3] && *end == L'\0') {
            return command == L"write-lock" ? write_lock(argv[2], seconds) : read_snapshot(argv[2], seconds);
        }
    }
    std::fputs(usage, stderr);
    return 2;
}
