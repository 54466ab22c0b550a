// Describes remote addresses from the two optional GeoIP databases (location, and the
// autonomous system that owns the address) in the user interface's language.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "client/geoip_location.h"

namespace vantrel::geoip {

inline constexpr std::wstring_view city_database_name = L"dbip-city-lite.mmdb";
inline constexpr std::wstring_view autonomous_system_database_name = L"dbip-asn-lite.mmdb";

// Created once by the desktop with its search folders and then shared. Every call may come
// from any thread: `describe` serialises itself on the instance's mutex, and `has_data`
// reads what never changes after construction.
class IpIntelligence {
public:
    // Opens each database from the first folder, in the given order, that holds it in a
    // form libmaxminddb accepts and that only trusted principals can change (see
    // TrustedDatabaseFile); the two may come from different folders. Never fails: a
    // database found nowhere stays closed. Empty entries are passed over.
    explicit IpIntelligence(const std::vector<std::filesystem::path>& folders);
    ~IpIntelligence();  // closes the open databases

    IpIntelligence(const IpIntelligence&) = delete;
    IpIntelligence& operator=(const IpIntelligence&) = delete;

    // Whether at least one database is open: without one, every answer is empty.
    bool has_data() const noexcept;

    // The location and organisation of the numeric address `address` (IPv4 or IPv6) with
    // names in `language`, a locale tag such as "zh-CN" or "en-US". Answers, empty ones
    // included, are cached per address and language, at most 4096 of them. An empty address
    // or a missing database gives an empty answer and caches nothing.
    IpLocationInfo describe(std::string_view address, std::wstring_view language) const;

private:
    class Databases;
    std::unique_ptr<Databases> databases_;
};

}  // namespace vantrel::geoip
