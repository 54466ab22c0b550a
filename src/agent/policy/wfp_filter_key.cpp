#include "agent/policy/wfp_filter_key.h"

#include <cstdint>

#include "base/stable_hash.h"

namespace vantrel {

namespace {

constexpr std::uint64_t step(std::uint64_t hash, std::uint64_t unit) noexcept {
    return (hash ^ unit) * StableHash::prime;
}

}  // namespace

GUID wfp_filter_key(std::string_view policy_id, std::wstring_view image_path, const GUID& layer) noexcept {
    // Two walks over the same input from different starting points give the 128 bits.
    StableHash high;
    std::uint64_t low = StableHash::prime;
    high.add_bytes(policy_id);
    high.add_code_units(image_path);
    for (const char byte : policy_id) {
        low = step(low, static_cast<unsigned char>(byte));
    }
    for (const wchar_t unit : image_path) {
        low = step(low, static_cast<std::uint16_t>(unit));
    }

    const std::uint64_t g = step(high.value(), layer.Data1);
    const std::uint64_t l = low ^ ((static_cast<std::uint64_t>(layer.Data2) << 16) | layer.Data3);
    GUID key{};
    key.Data1 = static_cast<std::uint32_t>(g);
    key.Data2 = static_cast<std::uint16_t>(g >> 32);
    key.Data3 = static_cast<std::uint16_t>(((g >> 48) & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i) {
        key.Data4[i] = static_cast<unsigned char>(l >> (8 * i));
    }
    key.Data4[0] = static_cast<unsigned char>((key.Data4[0] & 0x3F) | 0x80);
    return key;
}

}  // namespace vantrel
