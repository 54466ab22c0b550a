// The application icon cache with its safe-path and retry rules.
#include "Vantrel.App/application_icon_cache.h"

#include "Vantrel.App/display_format.h"

namespace vantrel::ui {

ApplicationIconCache::ApplicationIconCache(HICON icon, const std::vector<std::wstring>& icon_folders,
                                           std::unique_ptr<IconLoader> loader, WaitClock& clock)
    : loader_(std::move(loader)), clock_(&clock), icon_folders_(icon_folders) {
    images_.max_load_factor(1.0f);
    default_icon_ = loader_->icon_image(icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION));
    network_icon_ = loader_->network_icon();
    if (!network_icon_.valid()) {
        network_icon_ = default_icon_;
    }
}

Image ApplicationIconCache::icon_for(std::string_view icon_file, std::string_view executable_path) {
    std::string key;
    key.reserve(icon_file.size() + 1 + executable_path.size());
    key.append(icon_file).append(1, '\n').append(executable_path);
    const auto now = clock_->now();
    const auto found = images_.find(key);
    if (found != images_.end()) {
        Entry& entry = found->second;
        if (entry.fell_back && now - entry.attempted >= retry_interval) {
            entry.attempted = now;
            if (Image image = load(icon_file, executable_path); image.valid()) {
                entry.image = std::move(image);
                entry.fell_back = false;
            }
        }
        return entry.image;
    }
    if (images_.size() >= max_keys) {
        return default_icon_;
    }
    Image image = load(icon_file, executable_path);
    const bool fell_back = !image.valid();
    Entry& entry = images_[std::move(key)];
    entry.image = fell_back ? default_icon_ : std::move(image);
    entry.fell_back = fell_back;
    entry.attempted = now;
    return entry.image;
}

Image ApplicationIconCache::load(std::string_view icon_file, std::string_view executable_path) {
    if (!icon_file.empty()) {
        const std::wstring path = to_utf16(icon_file);
        if (!path.empty() && icon_folders_.contains(path)) {
            if (Image image = loader_->load_file(path); image.valid()) {
                return image;
            }
        }
    }
    if (!executable_path.empty()) {
        const std::wstring path = to_utf16(executable_path);
        if (path.empty()) {
            return {};
        }
        // Opening a path on another machine or a device for a picture is never worth it.
        return is_network_or_device_path(path) ? loader_->type_icon(path) : loader_->extract_file_icon(path);
    }
    return {};
}

}  // namespace vantrel::ui
