// What the salvage's tests compare of a history and keep beside it: every row of the file, a
// copy of a damaged fixture as a history of its own, and the files beside it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace vantrel::testing {

// Every row of every table of the file, rollups included, as text by table ("a|b|" per row, NULL
// as empty); but SQLite's own, the salvage's and the rollups' state, which counts their builds.
// Empty when the file cannot be opened.
std::map<std::string, std::multiset<std::string>> every_row(const std::filesystem::path& database);

// A copy of `damaged` as "vantrel.db" in `folder` (created), for one open to salvage.
std::filesystem::path history_copy(const std::filesystem::path& damaged, const std::filesystem::path& folder);

// How many entries of `folder` have names that start with `start`.
std::size_t files_starting(const std::filesystem::path& folder, const std::wstring& start);

}  // namespace vantrel::testing
