// Resolves localised texts for one locale: bundle lookup along the locale chain, plural
// forms, the formatted "{count}" and positional arguments, with a revision that counts
// every change of what resolution depends on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "win32_ui/localization/locale_formatter.h"
#include "win32_ui/localization/localized_text.h"
#include "win32_ui/localization/plural_rules.h"
#include "win32_ui/localization/resource_bundle.h"

namespace win32_ui::modern {

// The options of a "{count}": up to 15 fraction digits, grouped.
inline constexpr NumberFormatOptions count_format_options{0, 15, true};

// One per window surface (and short-lived ones to resolve single texts); UI thread only.
// The bundle and the formatter are shared and immutable.
class LocalizationContext {
public:
    using MissingKeyProvider = std::function<std::wstring(std::wstring_view key)>;
    using PluralProvider = std::function<std::wstring(std::wstring_view key, PluralCategory category)>;

    explicit LocalizationContext(std::wstring locale, MissingKeyProvider missing_key_provider = {});

    const std::wstring& locale() const noexcept { return locale_; }
    const std::shared_ptr<const ResourceBundle>& bundle() const noexcept { return bundle_; }
    bool has_formatter() const noexcept { return formatter_ != nullptr; }
    // 1 after construction; grows by 1 with every change that can alter a resolved text.
    std::uint64_t revision() const noexcept { return revision_; }

    // Each counts as a change only when the value differs: the locale compared exactly
    // (case matters), the bundle and formatter by identity.
    void set_locale(std::wstring locale);
    void set_bundle(std::shared_ptr<const ResourceBundle> bundle);
    void set_formatter(std::shared_ptr<const LocaleFormatter> formatter);
    // Providers cannot be compared, so setting one always counts as a change.
    void set_missing_key_provider(MissingKeyProvider provider);
    // Asked for a plural text that no bundle has, before the missing-key provider.
    void set_plural_provider(PluralProvider provider);

    // The text to show. Keys missing everywhere resolve through the providers, and failing
    // them to the key itself; "{count}" (plural keys only) and then the positional
    // arguments are substituted.
    std::wstring resolve(const LocalizedText& text) const;

    bool is_right_to_left() const noexcept;
    PluralCategory plural_category(double count) const;
    // Through the formatter when one is installed; otherwise plain digits with '.' and no
    // grouping. Empty for a count that is not finite.
    std::wstring format_count(double count, NumberFormatOptions options) const;

private:
    std::wstring resolve_key(std::wstring_view key) const;
    std::wstring resolve_plural_key(std::wstring_view key, PluralCategory category) const;

    std::wstring locale_;
    MissingKeyProvider missing_key_provider_;
    PluralProvider plural_provider_;
    std::shared_ptr<const ResourceBundle> bundle_;
    std::shared_ptr<const LocaleFormatter> formatter_;
    std::uint64_t revision_ = 1;
};

}  // namespace win32_ui::modern
