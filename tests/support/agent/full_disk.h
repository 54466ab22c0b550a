// A disk that takes no more pages of the history database, in SQLite's own words.
#pragma once

namespace vantrel::testing {

// While one lives, every connection opened holds its database at the size it has when
// opened: pages the file already has, free ones included, are used again, and the first
// page more fails with SQLITE_FULL ("database or disk is full"). Connections opened before
// it, or after it has gone, are not held. Process-wide: one at a time, on any thread.
class FullDisk {
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

}  // namespace vantrel::testing
