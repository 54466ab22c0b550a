// Application icons for the table and tree rows: the agent's icon file, else the
// executable's own icon, else the program's icon, decoded once per (file, executable) pair
// and shared by every row and window afterwards, so cells compare them by pixel data.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Vantrel.App/icon_loader.h"
#include "Vantrel.App/icon_paths.h"
#include "base/wait_clock.h"

namespace vantrel::ui {

// Made once at start-up and shared by the windows and their models; UI thread only.
class ApplicationIconCache {
public:
    static constexpr std::size_t max_keys = 1024;
    // A key that fell back to the default icon is tried again after this long: the agent may
    // write the icon file later.
    static constexpr std::chrono::seconds retry_interval{60};

    // `icon` is the program's own icon (the system's application icon when null). Icon files
    // are decoded only from inside `icon_folders` (the agent's icon cache and its history
    // icons). The clock is not owned and must outlive the cache.
    ApplicationIconCache(HICON icon, const std::vector<std::wstring>& icon_folders,
                         std::unique_ptr<IconLoader> loader = std::make_unique<Win32IconLoader>(),
                         WaitClock& clock = steady_wait_clock());

    // Never empty. UTF-8 paths as the agent gave them.
    Image icon_for(std::string_view icon_file, std::string_view executable_path);
    const Image& default_icon() const noexcept { return default_icon_; }
    const Image& network_icon() const noexcept { return network_icon_; }

private:
    struct Entry {
        Image image;
        bool fell_back = false;  // the default icon stands in
        std::chrono::steady_clock::time_point attempted;
    };

    // The icon of the pair, or empty when neither gives one.
    Image load(std::string_view icon_file, std::string_view executable_path);

    std::unique_ptr<IconLoader> loader_;
    WaitClock* clock_;  // not owned
    IconFolders icon_folders_;
    std::unordered_map<std::string, Entry> images_;  // by icon file, line feed, executable path
    Image default_icon_;
    Image network_icon_;
};

}  // namespace vantrel::ui
