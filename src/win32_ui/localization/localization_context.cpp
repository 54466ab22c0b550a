// Resolution of localised texts and the count formatting of a localisation context.
#include "win32_ui/localization/localization_context.h"

#include <algorithm>
#include <cmath>

#include "win32_ui/localization/locale_tag.h"
#include "win32_ui/localization/number_text.h"
#include "win32_ui/localization/text_substitution.h"

namespace win32_ui::modern {

LocalizationContext::LocalizationContext(std::wstring locale, MissingKeyProvider missing_key_provider)
    : locale_(std::move(locale)), missing_key_provider_(std::move(missing_key_provider)) {}

void LocalizationContext::set_locale(std::wstring locale) {
    if (locale != locale_) {
        locale_ = std::move(locale);
        ++revision_;
    }
}

void LocalizationContext::set_bundle(std::shared_ptr<const ResourceBundle> bundle) {
    if (bundle != bundle_) {
        bundle_ = std::move(bundle);
        ++revision_;
    }
}

void LocalizationContext::set_formatter(std::shared_ptr<const LocaleFormatter> formatter) {
    if (formatter != formatter_) {
        formatter_ = std::move(formatter);
        ++revision_;
    }
}

void LocalizationContext::set_missing_key_provider(MissingKeyProvider provider) {
    missing_key_provider_ = std::move(provider);
    ++revision_;
}

void LocalizationContext::set_plural_provider(PluralProvider provider) {
    plural_provider_ = std::move(provider);
    ++revision_;
}

std::wstring LocalizationContext::resolve(const LocalizedText& text) const {
    std::wstring resolved;
    switch (text.kind) {
    case LocalizedTextKind::literal: resolved = text.text; break;
    case LocalizedTextKind::plural_key:
        resolved = replace_count_placeholder(resolve_plural_key(text.text, plural_category(text.count)),
                                             format_count(text.count, count_format_options));
        break;
    case LocalizedTextKind::joined:
        for (const LocalizedText& part : text.parts) {
            resolved += resolve(part);
        }
        break;
    default: resolved = resolve_key(text.text); break;
    }
    return text.arguments.empty() ? resolved : substitute_arguments(resolved, text.arguments);
}

std::wstring LocalizationContext::resolve_key(std::wstring_view key) const {
    if (bundle_) {
        if (auto found = bundle_->lookup_text(locale_, key)) {
            return std::move(*found);
        }
    }
    return missing_key_provider_ ? missing_key_provider_(key) : std::wstring(key);
}

std::wstring LocalizationContext::resolve_plural_key(std::wstring_view key, PluralCategory category) const {
    if (bundle_) {
        if (auto found = bundle_->lookup_plural_text(locale_, key, category)) {
            return std::move(*found);
        }
    }
    if (plural_provider_) {
        return plural_provider_(key, category);
    }
    if (missing_key_provider_) {
        return missing_key_provider_(std::wstring(key) + L"." + std::wstring(plural_category_name(category)));
    }
    return std::wstring(key);
}

bool LocalizationContext::is_right_to_left() const noexcept {
    try {
        return is_right_to_left_language(locale_);
    } catch (...) {
        return false;  // only an allocation can fail here; left to right is the safe answer
    }
}

PluralCategory LocalizationContext::plural_category(double count) const {
    return modern::plural_category(locale_, count);
}

std::wstring LocalizationContext::format_count(double count, NumberFormatOptions options) const {
    options.max_fraction_digits = std::max(options.min_fraction_digits, options.max_fraction_digits);
    if (formatter_) {
        return formatter_->format_number(locale_, count, options);
    }
    if (!std::isfinite(count)) {
        return {};
    }
    return trim_fraction_zeros(classic_fixed_text(count, options.max_fraction_digits), L".",
                               options.min_fraction_digits);
}

}  // namespace win32_ui::modern
