// GeoIP answers through libmaxminddb: the two databases, the lookups and the answer cache.
#include "client/ip_intelligence.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <maxminddb.h>

#include "base/utf.h"
#include "client/geoip_answer_cache.h"
#include "client/geoip_database_file.h"

namespace vantrel::geoip {
namespace {

// Strict conversions: text that does not convert cleanly counts as absent, never as a
// partial or patched text.
std::wstring strict_utf16(std::string_view text) {
    try {
        return utf8_to_utf16(text);
    } catch (const std::system_error&) {
        return {};
    }
}

std::string strict_utf8(std::wstring_view text) {
    try {
        return utf16_to_utf8(text);
    } catch (const std::system_error&) {
        return {};
    }
}

// One MMDB file, open or closed; closes itself. Entries found in it point back at it, so
// it stays where it was opened. Lookups only ever run on an open file: libmaxminddb starts
// Winsock, which its address parsing needs on Windows, in MMDB_open and ends it in
// MMDB_close.
class MmdbFile {
public:
    MmdbFile() = default;
    MmdbFile(const MmdbFile&) = delete;
    MmdbFile& operator=(const MmdbFile&) = delete;
    ~MmdbFile() {
        if (open_) {
            MMDB_close(&handle_);
        }
    }

    bool is_open() const noexcept { return open_; }

    // Opens `file_name` in `folder` when it is there, trusted and valid; true once open.
    bool open_from(const std::filesystem::path& folder, std::wstring_view file_name, PSID user) {
        // Pinned from the check until MMDB_open has mapped the file.
        const std::optional<TrustedDatabaseFile> file = TrustedDatabaseFile::open(folder, file_name, user);
        if (!file) {
            return false;
        }
        const std::string path = strict_utf8(file->path().native());
        if (path.empty()) {
            return false;
        }
        handle_ = MMDB_s{};
        open_ = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &handle_) == MMDB_SUCCESS;
        return open_;
    }

    // The data entry of `address`, when the file is open, the text is a numeric address and
    // the file holds a network containing it.
    std::optional<MMDB_entry_s> find(const std::string& address) const {
        if (!open_) {
            return std::nullopt;
        }
        int resolution_error = 0;
        int database_error = MMDB_SUCCESS;
        const MMDB_lookup_result_s result =
            MMDB_lookup_string(&handle_, address.c_str(), &resolution_error, &database_error);
        if (resolution_error != 0 || database_error != MMDB_SUCCESS || !result.found_entry) {
            return std::nullopt;
        }
        return result.entry;
    }

private:
    MMDB_s handle_{};
    bool open_ = false;
};

// The value under `path` (keys ending in a null), when it is there with the type `type`;
// a value of another type counts as absent.
std::optional<MMDB_entry_data_s> value_at(MMDB_entry_s entry, const char* const* path, std::uint32_t type) {
    MMDB_entry_data_s data{};
    if (MMDB_aget_value(&entry, &data, path) != MMDB_SUCCESS || !data.has_data || data.type != type) {
        return std::nullopt;
    }
    return data;
}

std::wstring text_at(MMDB_entry_s entry, const char* const* path) {
    const std::optional<MMDB_entry_data_s> value = value_at(entry, path, MMDB_DATA_TYPE_UTF8_STRING);
    return value ? strict_utf16({value->utf8_string, value->data_size}) : std::wstring();
}

// The name of the place under `place` ("city"; "subdivisions", "0"; "country") in the first
// candidate language that names it.
std::wstring localized_name(MMDB_entry_s entry, std::initializer_list<const char*> place, NameLanguage language) {
    std::array<const char*, 5> path{};  // at most two keys, "names", the language, the end
    const auto names = std::copy(place.begin(), place.end(), path.begin());
    *names = "names";
    for (const char* candidate : name_candidates(language)) {
        names[1] = candidate;
        if (std::wstring name = text_at(entry, path.data()); !name.empty()) {
            return name;
        }
    }
    return {};
}

constexpr std::array<const char*, 2> number_path{"autonomous_system_number", nullptr};
constexpr std::array<const char*, 2> organization_path{"autonomous_system_organization", nullptr};

}  // namespace

// The two files and the answers; the files never change after the constructor, the cache
// only under `mutex`.
class IpIntelligence::Databases {
public:
    MmdbFile city;
    MmdbFile autonomous_system;
    std::mutex mutex;
    GeoipAnswerCache cache;  // guarded by `mutex`

    IpLocationInfo look_up(const std::string& address, NameLanguage language) const {
        IpLocationInfo answer;
        // libmaxminddb reads a C string: a text holding a NUL is no address, and must not be
        // answered for the part before the NUL.
        if (address.find('\0') != std::string::npos) {
            return answer;
        }
        if (const std::optional<MMDB_entry_s> entry = city.find(address)) {
            const std::array<std::wstring, 3> names{localized_name(*entry, {"city"}, language),
                                                    localized_name(*entry, {"subdivisions", "0"}, language),
                                                    localized_name(*entry, {"country"}, language)};
            answer.location = join_distinct_names(names);
        }
        if (const std::optional<MMDB_entry_s> entry = autonomous_system.find(address)) {
            const std::optional<MMDB_entry_data_s> number = value_at(*entry, number_path.data(), MMDB_DATA_TYPE_UINT32);
            answer.organization = organization_text(number ? std::optional(number->uint32) : std::nullopt,
                                                    text_at(*entry, organization_path.data()));
        }
        return answer;
    }
};

IpIntelligence::IpIntelligence(const std::vector<std::filesystem::path>& folders)
    : databases_(std::make_unique<Databases>()) {
    const std::optional<ProcessUser> user = ProcessUser::read();
    const PSID user_sid = user ? user->sid() : nullptr;
    for (const std::filesystem::path& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        if (!databases_->city.is_open()) {
            databases_->city.open_from(folder, city_database_name, user_sid);
        }
        if (!databases_->autonomous_system.is_open()) {
            databases_->autonomous_system.open_from(folder, autonomous_system_database_name, user_sid);
        }
        if (databases_->city.is_open() && databases_->autonomous_system.is_open()) {
            break;
        }
    }
}

IpIntelligence::~IpIntelligence() = default;

bool IpIntelligence::has_data() const noexcept {
    return databases_->city.is_open() || databases_->autonomous_system.is_open();
}

IpLocationInfo IpIntelligence::describe(std::string_view address, std::wstring_view language) const {
    if (address.empty() || !has_data()) {
        return {};
    }
    const NameLanguage names = name_language(language);
    std::string key = answer_cache_key(address, names);
    // Held for the lookups too: the files' handles are shared by every caller.
    const std::lock_guard lock(databases_->mutex);
    if (const IpLocationInfo* cached = databases_->cache.find(key)) {
        return *cached;
    }
    IpLocationInfo answer = databases_->look_up(std::string(address), names);
    databases_->cache.insert(std::move(key), answer);
    return answer;
}

}  // namespace vantrel::geoip
