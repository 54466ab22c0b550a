// An immutable set of keyed texts per locale, with a fallback locale and an optional
// parent bundle that is asked when this one has no text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win32_ui/localization/plural_rules.h"

namespace win32_ui::modern {

struct ResourceEntry {
    std::wstring locale;
    std::wstring key;
    std::wstring text;
};

// Immutable after construction, so it is shared (shared_ptr to const) between the
// application and every context, on any thread.
class ResourceBundle {
public:
    // Consumes the entries in order: a later entry for the same locale (compared in normal
    // form) and key (compared exactly) replaces an earlier one.
    ResourceBundle(std::vector<ResourceEntry> entries, std::wstring fallback_locale,
                   std::shared_ptr<const ResourceBundle> parent = nullptr);

    // The text of `key` in the first locale of the chain of `locale` and this bundle's
    // fallback that has it; failing that, the parent's answer.
    std::optional<std::wstring> lookup_text(std::wstring_view locale, std::wstring_view key) const;
    // Along the chain, "key.<category>" and then "key.other" in each locale; then the bare
    // key along the chain; then the parent's answer.
    std::optional<std::wstring> lookup_plural_text(std::wstring_view locale, std::wstring_view key,
                                                   PluralCategory category) const;

    const std::wstring& fallback_locale() const noexcept { return fallback_locale_; }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view text) const noexcept { return std::hash<std::wstring_view>{}(text); }
    };
    template <typename Value>
    using TextMap = std::unordered_map<std::wstring, Value, TextHash, std::equal_to<>>;
    using Table = TextMap<std::wstring>;  // key -> text

    const Table* table(std::wstring_view normal_locale) const;
    std::optional<std::wstring> lookup_bare(const std::vector<std::wstring>& chain, std::wstring_view key) const;

    TextMap<Table> tables_;  // by normal locale tag
    std::wstring fallback_locale_;
    std::shared_ptr<const ResourceBundle> parent_;
};

}  // namespace win32_ui::modern
