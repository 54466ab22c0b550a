// The ten pages of the desktop program, the request that names a page and its subject, and
// the key by which an open window for the same request is found instead of opening another.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "client/live_records.h"

namespace vantrel::ui {

enum class PageKind : std::uint32_t {
    applications = 0,
    processes = 1,
    recent = 2,
    adapters = 3,
    policies = 4,
    details = 5,
    target = 6,
    history = 7,
    modules = 8,
    settings = 9,
};
inline constexpr std::size_t page_kind_count = 10;

// Moved, never copied: a window keeps the request it was made from as its identity.
struct PageRequest {
    PageKind page = PageKind::applications;
    std::string application_key;                   // UTF-8; pages 1, 5, 6, 7
    std::string target_key;                        // endpoint_address_key of the remote target; page 6
    std::string target_name;                       // the target's address name, shown in page 6's title
    std::optional<client::EndpointRecord> target;  // filters the history page
    std::uint32_t process_id = 0;                  // page 8
    std::uint64_t process_creation_time = 0;       // page 8, 100 ns since 1601
    std::string application_name;                  // carried so a title can show it at once
    HWND opener = nullptr;  // the window it was asked from, which takes the activation back at its close

    PageRequest() = default;
    PageRequest(PageRequest&&) = default;
    PageRequest& operator=(PageRequest&&) = default;
    PageRequest(const PageRequest&) = delete;
    PageRequest& operator=(const PageRequest&) = delete;
    ~PageRequest() = default;
};

// The page number, then the subject fields that make a page distinct: the application of
// pages 1 (when given), 5, 6 and 7, the target of 6, the history filter of 7, the process of 8.
std::string page_key(const PageRequest& request);

}  // namespace vantrel::ui
