#include "agent/collection/reverse_dns_resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <stdexcept>

#include "base/stable_hash.h"

namespace vantrel {
namespace {

constexpr std::size_t longest_host_name = 253;
constexpr auto name_lifetime = std::chrono::hours(1);
constexpr auto no_name_lifetime = std::chrono::minutes(5);

bool usable_name(const std::optional<std::wstring>& name) {
    return name && !name->empty() && name->size() <= longest_host_name;
}

// Winsock for the duration of one lookup: Windows refuses name lookups without it,
// and every successful start needs its own cleanup.
class WinsockSession {
public:
    WinsockSession() noexcept {
        WSADATA data{};
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (started_) {
            WSACleanup();
        }
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;

    bool started() const noexcept { return started_; }

private:
    bool started_ = false;
};

}  // namespace

ReverseDnsResolver::ReverseDnsResolver(std::uint64_t queue_capacity, std::uint64_t cache_capacity,
                                       std::uint32_t lookups_per_second, ReverseNameFunction resolve, WaitClock& clock)
    : queue_capacity_(queue_capacity),
      cache_capacity_(cache_capacity),
      pause_(lookups_per_second == 0 ? 0 : 1000 / lookups_per_second),
      resolve_(resolve ? std::move(resolve) : ReverseNameFunction(resolve_host_name)),
      clock_(clock) {
    if (queue_capacity_ == 0 || cache_capacity_ == 0 || lookups_per_second == 0) {
        throw std::invalid_argument("Invalid reverse DNS resolver configuration");
    }
    worker_ = std::thread([this] { worker_loop(); });
}

ReverseDnsResolver::~ReverseDnsResolver() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_available_.notify_all();
    stop_.raise();
    worker_.join();
}

std::optional<std::wstring> ReverseDnsResolver::lookup(const Endpoint& remote) {
    Key key = make_key(remote);
    const auto now = clock_.now();
    const std::lock_guard lock(mutex_);
    if (const auto found = cache_.find(key); found != cache_.end() && found->second.expiry > now) {
        found->second.use_stamp = ++use_counter_;
        return found->second.name;
    }
    // A full queue drops the request: the address is asked for again at its next lookup.
    if (!pending_.contains(key) && queue_.size() < queue_capacity_) {
        queue_.push_back(remote);
        pending_.insert(std::move(key));
        work_available_.notify_one();
    }
    return std::nullopt;
}

ReverseDnsResolver::Key ReverseDnsResolver::make_key(const Endpoint& endpoint) {
    Key key;
    key.push_back(static_cast<char>(endpoint.family));
    key.append(reinterpret_cast<const char*>(endpoint.address.data()), endpoint.family == 4 ? 4 : 16);
    for (int shift = 0; shift < 32; shift += 8) {
        key.push_back(static_cast<char>((endpoint.scope_id >> shift) & 0xFF));
    }
    return key;
}

std::size_t ReverseDnsResolver::KeyHash::operator()(const Key& key) const noexcept {
    StableHash hash;
    hash.add_bytes(key);
    return static_cast<std::size_t>(hash.value());
}

void ReverseDnsResolver::worker_loop() noexcept {
    for (;;) {
        Endpoint endpoint;
        {
            std::unique_lock lock(mutex_);
            work_available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            endpoint = queue_.front();
            queue_.pop_front();
        }
        std::optional<std::wstring> name;
        try {
            name = resolve_(endpoint);
        } catch (...) {
            // A lookup that fails answers like one that found no name.
        }
        store_answer(make_key(endpoint), usable_name(name) ? std::move(name) : std::nullopt);
        if (pause_.count() > 0 && clock_.pause(stop_.handle(), pause_)) {
            return;
        }
    }
}

void ReverseDnsResolver::store_answer(const Key& key, std::optional<std::wstring> name) {
    const auto now = clock_.now();
    const std::lock_guard lock(mutex_);
    pending_.erase(key);
    const auto lifetime = name ? std::chrono::steady_clock::duration(name_lifetime)
                               : std::chrono::steady_clock::duration(no_name_lifetime);
    cache_.insert_or_assign(key, CacheEntry{std::move(name), now + lifetime, ++use_counter_});
    while (cache_.size() > cache_capacity_) {
        cache_.erase(std::min_element(cache_.begin(), cache_.end(), [](const auto& left, const auto& right) {
            return left.second.use_stamp < right.second.use_stamp;
        }));
    }
}

std::optional<std::wstring> resolve_host_name(const Endpoint& endpoint) {
    const WinsockSession winsock;
    if (!winsock.started()) {
        return std::nullopt;
    }
    sockaddr_storage address{};
    int length = 0;
    if (endpoint.family == 4) {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
        ipv4.sin_family = AF_INET;
        std::copy_n(endpoint.address.begin(), 4, reinterpret_cast<std::uint8_t*>(&ipv4.sin_addr));
        length = sizeof ipv4;
    } else {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
        ipv6.sin6_family = AF_INET6;
        std::copy_n(endpoint.address.begin(), 16, reinterpret_cast<std::uint8_t*>(&ipv6.sin6_addr));
        ipv6.sin6_scope_id = endpoint.scope_id;
        length = sizeof ipv6;
    }
    wchar_t host[NI_MAXHOST]{};
    if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&address), length, host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD) !=
        0) {
        return std::nullopt;
    }
    std::optional<std::wstring> name(host);
    return usable_name(name) ? name : std::nullopt;
}

}  // namespace vantrel
