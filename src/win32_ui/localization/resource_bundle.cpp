// Building a resource bundle and looking texts up along locale chains and parents.
#include "win32_ui/localization/resource_bundle.h"

#include "win32_ui/localization/locale_tag.h"

namespace win32_ui::modern {
namespace {

template <typename Map>
std::optional<std::wstring> find_text(const Map& table, std::wstring_view key) {
    const auto it = table.find(key);
    return it == table.end() ? std::nullopt : std::optional<std::wstring>(it->second);
}

}  // namespace

ResourceBundle::ResourceBundle(std::vector<ResourceEntry> entries, std::wstring fallback_locale,
                               std::shared_ptr<const ResourceBundle> parent)
    : fallback_locale_(std::move(fallback_locale)), parent_(std::move(parent)) {
    for (ResourceEntry& entry : entries) {
        tables_[normalize_locale_tag(entry.locale)].insert_or_assign(std::move(entry.key), std::move(entry.text));
    }
}

const ResourceBundle::Table* ResourceBundle::table(std::wstring_view normal_locale) const {
    const auto it = tables_.find(normal_locale);
    return it == tables_.end() ? nullptr : &it->second;
}

std::optional<std::wstring> ResourceBundle::lookup_bare(const std::vector<std::wstring>& chain,
                                                        std::wstring_view key) const {
    for (const std::wstring& tag : chain) {
        if (const Table* texts = table(tag)) {
            if (auto text = find_text(*texts, key)) {
                return text;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::wstring> ResourceBundle::lookup_text(std::wstring_view locale, std::wstring_view key) const {
    if (auto text = lookup_bare(locale_chain(locale, fallback_locale_), key)) {
        return text;
    }
    return parent_ ? parent_->lookup_text(locale, key) : std::nullopt;
}

std::optional<std::wstring> ResourceBundle::lookup_plural_text(std::wstring_view locale, std::wstring_view key,
                                                               PluralCategory category) const {
    const std::vector<std::wstring> chain = locale_chain(locale, fallback_locale_);
    const std::wstring plural_key = std::wstring(key) + L"." + std::wstring(plural_category_name(category));
    const std::wstring other_key = std::wstring(key) + L".other";
    for (const std::wstring& tag : chain) {
        if (const Table* texts = table(tag)) {
            if (auto text = find_text(*texts, plural_key)) {
                return text;
            }
            if (category != PluralCategory::other) {
                if (auto text = find_text(*texts, other_key)) {
                    return text;
                }
            }
        }
    }
    if (auto text = lookup_bare(chain, key)) {
        return text;
    }
    return parent_ ? parent_->lookup_plural_text(locale, key, category) : std::nullopt;
}

}  // namespace win32_ui::modern
