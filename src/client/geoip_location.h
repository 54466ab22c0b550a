// What the GeoIP lookup tells about one address, and the pure rules that turn database
// names and numbers into the texts the desktop shows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::geoip {

// The answer for one address in one language. A plain value, copied freely.
struct IpLocationInfo {
    std::wstring location;      // the distinct names of city, first subdivision and country, joined with ", "
    std::wstring organization;  // "AS" and the number, " · ", the organization; either part alone; or empty

    // `location`, " · " and `organization`; only the one that is not empty when the other is.
    std::wstring display_text() const;

    bool operator==(const IpLocationInfo&) const = default;
};

// Which names an answer is given in: Chinese for a language tag that begins with "zh"
// (case-sensitive, as the desktop writes its tags), English for any other.
enum class NameLanguage { chinese, english };

NameLanguage name_language(std::wstring_view language) noexcept;

// "zh" or "en": the language's part of a cache key.
std::string_view language_key(NameLanguage language) noexcept;

// The database languages to take a name from, best first; the other language is the last
// resort, so a place named in only one of them still shows.
std::span<const char* const> name_candidates(NameLanguage language) noexcept;

// The names that are not empty, each once, in their order, joined with ", ": a city-state
// whose city and country share a name shows it once.
std::wstring join_distinct_names(std::span<const std::wstring> names);

// "AS64500 · Example Net", "AS64500" or "Example Net"; empty when neither part is known.
std::wstring organization_text(std::optional<std::uint32_t> number, std::wstring_view name);

// The address with ASCII capitals in lower case, "|" and the language key, so that
// "2001:DB8::1" and "2001:db8::1" share an entry.
std::string answer_cache_key(std::string_view address, NameLanguage language);

}  // namespace vantrel::geoip
