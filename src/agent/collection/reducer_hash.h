// The hash functions of the flow reducer's tables: cheap word mixing over the fields
// of endpoints and the code units of application keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "agent/collection/network_event.h"

namespace vantrel {

constexpr std::uint64_t mix_hash(std::uint64_t hash, std::uint64_t word) noexcept {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

inline std::uint64_t mix_endpoint_hash(std::uint64_t hash, const Endpoint& endpoint) noexcept {
    std::uint64_t words[2];
    std::memcpy(words, endpoint.address.data(), sizeof words);
    hash = mix_hash(hash, words[0]);
    hash = mix_hash(hash, words[1]);
    return mix_hash(hash,
                    (std::uint64_t{endpoint.family} << 48) | (std::uint64_t{endpoint.port} << 32) | endpoint.scope_id);
}

// Eight bytes of code units at a time: application keys are long paths, hashed for
// every event.
inline std::uint64_t text_hash(std::wstring_view text) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t remaining = text.size() * sizeof(wchar_t);
    std::uint64_t hash = mix_hash(0, remaining);
    for (; remaining >= 8; remaining -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = mix_hash(hash, word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes, remaining);
    return mix_hash(hash, tail);
}

struct ApplicationKeyHash {
    std::size_t operator()(std::wstring_view key) const noexcept { return static_cast<std::size_t>(text_hash(key)); }
};

}  // namespace vantrel
