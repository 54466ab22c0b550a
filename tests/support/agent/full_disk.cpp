// A disk that takes no more pages, through an extension every new connection runs.
#include "support/agent/full_disk.h"

#include <sqlite3.h>

namespace vantrel::testing {
namespace {

int hold_at_its_size(sqlite3* connection, const char**, const void*) {
    // A limit below the size is taken as the size itself.
    sqlite3_exec(connection, "PRAGMA max_page_count=1;", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

}  // namespace

FullDisk::FullDisk() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hold_at_its_size));
}

FullDisk::~FullDisk() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&hold_at_its_size));
}

}  // namespace vantrel::testing
