// Persists collector snapshots, with the descriptions of their applications, into the
// history database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agent/collection/collector_snapshot.h"
#include "agent/identity/application_descriptor.h"

namespace vantrel {

class HistoryStore;
class StoreStatement;

// One application's description as the writer stores it. A plain value.
struct ApplicationSnapshotRow {
    ApplicationKey key;
    std::wstring display_name;
    std::wstring publisher;
    std::wstring image_path;
    std::wstring icon_path;  // PNG file of the icon cache; empty when none
    std::wstring product_version;
    SignatureStatus signature_status = SignatureStatus::unknown;
    bool metadata_resolved = false;
    bool icon_resolved = false;

    // Bit 0 metadata resolved, bit 1 icon resolved.
    std::uint8_t completeness() const noexcept {
        return static_cast<std::uint8_t>((icon_resolved ? 2 : 0) + (metadata_resolved ? 1 : 0));
    }

    friend bool operator==(const ApplicationSnapshotRow&, const ApplicationSnapshotRow&) = default;
};

ApplicationSnapshotRow make_application_snapshot_row(const ApplicationDescriptor& descriptor);

// The domain names of a flow as stored: UTF-8, one line feed between names, empty names skipped.
std::string join_domains(const std::vector<std::wstring>& names);

// Writes snapshots into one store, one transaction each, and remembers what it wrote so
// that the next call writes only what changed. Owned by the thread that owns the store
// (which must outlive it) and used only there; after a call throws, it is dropped with
// its store, as its caches may then name rows that were rolled back.
class HistoryWriter {
public:
    using Clock = std::uint64_t (*)();  // UTC 100 ns since 1601

    explicit HistoryWriter(HistoryStore& store, Clock clock = nullptr);  // nullptr: the system clock
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Writes the flows, sessions, buckets, health, processes and foreground intervals of
    // `snapshot`, with the descriptions of its applications, in one transaction; throws
    // on any failure with the transaction rolled back. Targets and aggregates are not stored.
    void persist(const CollectorSnapshot& snapshot, const std::vector<ApplicationSnapshotRow>& rows);

    // Stores one closed gap in its own transaction. Throws std::invalid_argument
    // "Invalid collection gap" for an empty reason, a start of 0 or an end before the start.
    void record_gap(std::string_view reason, std::uint64_t started_utc_100ns, std::uint64_t recovered_utc_100ns);

private:
    class Call;

    struct StoredIcon {
        std::string hash;
        std::string stored_path;  // UTF-8, as the snapshot rows name it
        std::wstring target;      // the file in "HistoryIcons"
        std::int64_t byte_size = 0;
    };
    struct ProcessRow {
        std::optional<std::wstring> image_path;
        std::optional<std::wstring> user_name;
        std::uint32_t parent_pid = 0;
        std::optional<ProcessKey> parent;
        std::optional<std::uint64_t> observed_exit_utc_100ns;

        friend bool operator==(const ProcessRow&, const ProcessRow&) = default;
    };
    struct StoredFlow {
        NetworkFlow flow;         // as last written
        std::int64_t row_id = 0;  // its "network_flow" row, kept when the key columns change
    };
    using ProcessOrder = std::pair<std::uint32_t, std::uint64_t>;  // pid, creation time

    // The stored icon for an icon cache file, its "historical_icon" row written in the
    // call's transaction; nullptr when there is no icon to store.
    const StoredIcon* store_icon(const std::wstring& icon_path, Call& call);
    void update_gap(const char* reason, bool open, std::uint64_t now_utc_100ns);

    HistoryStore& store_;  // not owned
    Clock clock_;
    std::map<std::wstring, StoredIcon> icons_;  // by icon source path; never emptied
    std::map<ProcessOrder, ProcessRow> process_rows_;
    std::unordered_map<std::uint64_t, StoredFlow> flows_;  // by flow id
    std::map<std::pair<ApplicationKey, std::uint64_t>, TrafficBucket> buckets_;
    // "activity_session" row of each session id seen in the last call, so a session whose
    // application or start changes stays one row.
    std::unordered_map<std::uint64_t, std::int64_t> session_rows_;
};

}  // namespace vantrel
