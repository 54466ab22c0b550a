// The pure rules of the GeoIP answer: language choice, name joining and the display text.
#include "client/geoip_location.h"

#include <algorithm>
#include <array>

namespace vantrel::geoip {
namespace {

constexpr std::wstring_view separator = L" \u00B7 ";  // space, middle dot, space

constexpr std::array<const char*, 3> chinese_candidates{"zh-CN", "zh", "en"};
constexpr std::array<const char*, 3> english_candidates{"en-US", "en", "zh"};

}  // namespace

std::wstring IpLocationInfo::display_text() const {
    if (location.empty()) {
        return organization;
    }
    if (organization.empty()) {
        return location;
    }
    std::wstring text = location;
    text += separator;
    text += organization;
    return text;
}

NameLanguage name_language(std::wstring_view language) noexcept {
    return language.starts_with(L"zh") ? NameLanguage::chinese : NameLanguage::english;
}

std::string_view language_key(NameLanguage language) noexcept {
    return language == NameLanguage::chinese ? "zh" : "en";
}

std::span<const char* const> name_candidates(NameLanguage language) noexcept {
    if (language == NameLanguage::chinese) {
        return chinese_candidates;
    }
    return english_candidates;
}

std::wstring join_distinct_names(std::span<const std::wstring> names) {
    std::wstring joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring& name = names[i];
        if (name.empty() || std::find(names.begin(), names.begin() + i, name) != names.begin() + i) {
            continue;
        }
        if (!joined.empty()) {
            joined += L", ";
        }
        joined += name;
    }
    return joined;
}

std::wstring organization_text(std::optional<std::uint32_t> number, std::wstring_view name) {
    std::wstring text;
    if (number) {
        text = L"AS" + std::to_wstring(*number);
    }
    if (!name.empty()) {
        if (!text.empty()) {
            text += separator;
        }
        text += name;
    }
    return text;
}

std::string answer_cache_key(std::string_view address, NameLanguage language) {
    std::string key;
    key.reserve(address.size() + 3);
    for (const char c : address) {
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key += '|';
    key += language_key(language);
    return key;
}

}  // namespace vantrel::geoip
