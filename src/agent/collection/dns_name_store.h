// Remembers which names each process resolved to which address, so that its later
// connections to that address can carry the names it asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "agent/collection/network_event.h"
#include "agent/collection/numbered_queue.h"
#include "base/open_hash_map.h"

namespace vantrel {

inline constexpr std::size_t max_dns_entries = 16384;
inline constexpr std::int64_t dns_entry_lifetime_100ns = 6000000000;  // 600 s
inline constexpr std::int64_t dns_answer_lead_100ns = 20000000;  // an answer may be stamped 2 s after the connection
inline constexpr std::size_t max_attached_domains = 8;

// One resolved address of one DNS answer.
struct DnsNameEntry {
    std::uint32_t pid = 0;
    std::int64_t utc_time_100ns = 0;  // of the DNS event
    Endpoint address;                 // port always 0
    std::wstring query_name;
    std::uint64_t older = no_queue_number;  // number of the key's previous entry
};

// The names attached to one event, refilled for event after event: emptying the list
// keeps each string's storage, so that filling it again allocates only when it grows.
// The store also narrows the span of event times for which the entries it read give
// the same names, so that a list can be reused for later events of its connection.
class DomainNameList {
public:
    void clear() noexcept;
    void add(const std::wstring& name);  // unless listed already
    std::span<const std::wstring> names() const noexcept { return {names_.data(), size_}; }
    std::size_t size() const noexcept { return size_; }

    // Narrows the times for which the list holds to [from, until].
    void hold_only_between(std::int64_t from_utc_100ns, std::int64_t until_utc_100ns) noexcept;
    bool holds_at(std::int64_t utc_time_100ns) const noexcept {
        return held_from_ <= utc_time_100ns && utc_time_100ns <= held_until_;
    }

    void set_id(std::uint64_t id) noexcept { id_ = id; }
    AttachedDomains attached() const noexcept { return {names(), id_}; }

private:
    std::vector<std::wstring> names_;  // the first size_ are listed
    std::size_t size_ = 0;
    std::int64_t held_from_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t held_until_ = std::numeric_limits<std::int64_t>::max();
    std::uint64_t id_ = 0;
};

// A process id and an address it resolved (port 0): what the store finds entries by.
struct DnsNameKey {
    std::uint32_t pid = 0;
    Endpoint address;

    friend bool operator==(const DnsNameKey&, const DnsNameKey&) = default;
};

struct DnsNameKeyHash {
    std::size_t operator()(const DnsNameKey& key) const noexcept;
};

// The most changed keys recorded between two takes; beyond it, only that more changed.
inline constexpr std::size_t max_recorded_dns_changes = 1024;

// The bounded store of recent DNS answers, oldest first. An index by process and
// address names each key's newest entry, from which the key's entries chain back: one
// lookup per network event, and no list of its own per key. Owned by the event
// pipeline, which guards it with its DNS mutex; it has no lock of its own.
class DnsNameStore {
public:
    // Ignores answers without a process id, a name or an address.
    void add(DnsResolutionEvent event);

    // Lists the event's own domains, then the names its process resolved to its remote
    // address (newest first, at most 8 in all), and narrows the list's times to those for
    // which the same entries qualify.
    void attach(const NetworkEvent& event, DomainNameList& domains);

    std::size_t size() const noexcept { return entries_.size(); }

    // For a keeper of attached lists: whether any key gained or lost an entry since the
    // last take, and which. `take_changed_keys` swaps the recorded keys into `into`; it
    // returns false instead when more changed than were recorded, and any list may then
    // be out of date.
    bool has_changes() const noexcept { return changes_overflowed_ || !changed_keys_.empty(); }
    bool take_changed_keys(std::vector<DnsNameKey>& into);

private:
    void expire_before(std::int64_t utc_time_100ns);
    void drop_oldest();
    void record_change(const DnsNameKey& key);

    NumberedQueue<DnsNameEntry> entries_;
    OpenHashMap<DnsNameKey, std::uint64_t, DnsNameKeyHash> newest_;  // number of each key's newest entry
    std::vector<DnsNameKey> changed_keys_;
    bool changes_overflowed_ = false;
};

}  // namespace vantrel
