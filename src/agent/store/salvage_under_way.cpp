// Which file holds a history's rows while a salvage of it is under way.
#include "agent/store/salvage_under_way.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/store/history_carry_over.h"
#include "agent/store/store_error.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The damaged files beside `database` ("<database>.corrupt-<FILETIME>"), the newest first.
std::vector<fs::path> damaged_files_beside(const fs::path& database) {
    const std::wstring prefix = database.filename().native() + L".corrupt-";
    std::vector<std::pair<std::uint64_t, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator entry(database.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::wstring name = entry->path().filename().native();
        const std::wstring_view time = std::wstring_view(name).substr(std::min(prefix.size(), name.size()));
        if (!name.starts_with(prefix) || time.empty() || time.find_first_not_of(L"0123456789") != time.npos) {
            continue;
        }
        found.emplace_back(std::wcstoull(name.c_str() + prefix.size(), nullptr, 10), entry->path());
    }
    if (error) {
        throw fs::filesystem_error("directory_iterator", database.parent_path(), in_win32_category(error));
    }
    std::ranges::sort(found, std::greater<>(), &std::pair<std::uint64_t, fs::path>::first);
    std::vector<fs::path> files;
    for (auto& [moved_at, file] : found) {
        files.push_back(std::move(file));
    }
    return files;
}

// The damaged file of a salvage that no report carried yet: the newest beside the database that
// no history beside it reports carried, each damaged file having been a history itself before.
// None while the database reads as damaged: its own salvage has not moved it aside yet.
std::optional<fs::path> uncarried_damaged_file(const fs::path& database) {
    std::vector<fs::path> carried;
    try {
        carried = carried_damaged_files(database);
    } catch (const StoreError& error) {
        if (means_damaged_file(error)) {
            return std::nullopt;
        }
        throw;
    }
    const std::vector<fs::path> damaged = damaged_files_beside(database);
    for (const fs::path& file : damaged) {
        try {
            std::ranges::move(carried_damaged_files(file), std::back_inserter(carried));
        } catch (const StoreError&) {
            // A damaged file may keep no report that can be read: it names none then.
        }
    }
    // All lie in the database's folder: their names tell them apart.
    const auto uncarried = std::ranges::find_if(damaged, [&](const fs::path& file) {
        return std::ranges::none_of(carried,
                                    [&](const fs::path& named) { return named.filename() == file.filename(); });
    });
    return uncarried != damaged.end() ? std::optional(*uncarried) : std::nullopt;
}

}  // namespace

std::optional<SalvageUnderWay> find_salvage_under_way(const fs::path& database, CopyReading reading) {
    std::optional<SalvagePlan> plan;
    std::string copy_failure;
    try {
        plan = read_salvage_plan(salvage_copy_path(database));
    } catch (const StoreError& error) {
        if (means_damaged_file(error)) {
            copy_failure = error.what();
        } else if (reading == CopyReading::strict) {
            throw;
        }
    }
    const std::optional<SalvageReport> kept = latest_kept_salvage(database);
    // The copy was lost or damaged after the salvage's rounds began.
    if (kept && !kept->ended() && (!plan || plan->backup != kept->backup)) {
        return SalvageUnderWay{kept->backup, std::nullopt, copy_failure};
    }
    if (plan && !(kept && kept->ended() && kept->backup == plan->backup)) {
        return SalvageUnderWay{plan->backup, plan, {}};
    }
    // A copy damaged before its salvage kept a report: once the damaged file was moved aside,
    // the copy held the only way to its rows besides that file.
    if (!copy_failure.empty()) {
        if (std::optional<fs::path> damaged = uncarried_damaged_file(database)) {
            return SalvageUnderWay{*std::move(damaged), std::nullopt, copy_failure};
        }
    }
    return std::nullopt;
}

}  // namespace vantrel
