// The program's own 64-bit hash, an FNV-1a walk with a basis of its own. Row keys,
// policy ids, WFP filter keys and icon-cache file names derive from it and are
// stored or persisted, so the basis and the prime must never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

// Accumulates one hash; callers choose what to step over (bytes, UTF-16 units, numbers).
class StableHash {
public:
    static constexpr std::uint64_t offset_basis = 0x14650fb0739d0383ULL;  // not FNV's published basis
    static constexpr std::uint64_t prime = 0x100000001b3ULL;

    // One step: xor the unit in, then multiply (modulo 2^64).
    constexpr void add(std::uint64_t unit) noexcept { value_ = (value_ ^ unit) * prime; }

    constexpr void add_bytes(std::string_view bytes) noexcept {
        for (const char byte : bytes) {
            add(static_cast<unsigned char>(byte));
        }
    }

    // One step per UTF-16 code unit, the whole unit at once.
    constexpr void add_code_units(std::wstring_view text) noexcept {
        for (const wchar_t unit : text) {
            add(static_cast<std::uint16_t>(unit));
        }
    }

    constexpr std::uint64_t value() const noexcept { return value_; }

private:
    std::uint64_t value_ = offset_basis;
};

// The hash of a byte string as a key: never 0, which names no row or policy.
constexpr std::uint64_t stable_key_hash(std::string_view bytes) noexcept {
    StableHash hash;
    hash.add_bytes(bytes);
    return hash.value() == 0 ? 1 : hash.value();
}

}  // namespace vantrel
