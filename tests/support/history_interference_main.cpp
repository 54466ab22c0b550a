// Stands in for another program that gets in the history's way, for trials of the agent
// under Wine; not part of the product.
//
//   vantrel_history_interference.exe hold <file>
//   vantrel_history_interference.exe write-lock <database> <seconds>
//
// `hold` waits until the file exists and opens it as an antivirus or a backup tool may,
// reading and writing shared and deleting not; it prints "held" and keeps it until its
// standard input ends, then prints "released". `write-lock` takes the database's write lock
// from a connection of its own (BEGIN IMMEDIATE, waiting while another writer holds it),
// prints "locked", keeps it for the seconds given, and prints "released" once it let go.
// Exit codes: 0 done, 1 failed (the reason on standard error), 2 usage.
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>
#include <thread>

#include <sqlite3.h>
#include <windows.h>

#include "base/utf.h"
#include "support/agent/held_file.h"

namespace {

constexpr const char* usage =
    "usage: vantrel_history_interference hold <file>\n"
    "       vantrel_history_interference write-lock <database> <seconds>\n";

constexpr auto poll_interval = std::chrono::milliseconds(20);

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

int hold(const std::filesystem::path& file) {
    // The salvage writes its copy for a while before it is ever deleted: hold it as soon as
    // it is there, as a scanner that reacts to new files does.
    for (;;) {
        const vantrel::testing::HeldWithoutDeleteSharing held(file);
        if (held.held()) {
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

int write_lock(const std::filesystem::path& database, unsigned long seconds) {
    sqlite3* connection = nullptr;
    const std::string name = vantrel::utf16_to_utf8(database.wstring());
    if (sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open the database: %s\n", sqlite3_errmsg(connection));
        sqlite3_close(connection);
        return 1;
    }
    int result = SQLITE_BUSY;
    while ((result = sqlite3_exec(connection, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr)) == SQLITE_BUSY) {
        std::this_thread::sleep_for(poll_interval);
    }
    if (result != SQLITE_OK) {
        std::fprintf(stderr, "cannot take the write lock: %s\n", sqlite3_errmsg(connection));
        sqlite3_close(connection);
        return 1;
    }
    say("locked");
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    sqlite3_exec(connection, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
    say("released");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"hold" && argc == 3) {
        return hold(argv[2]);
    }
    if (command == L"write-lock" && argc == 4) {
        wchar_t* end = nullptr;
        const unsigned long seconds = std::wcstoul(argv[3], &end, 10);
        if (end != argv[3] && *end == L'\0') {
            return write_lock(argv[2], seconds);
        }
    }
    std::fputs(usage, stderr);
    return 2;
}
