#include "agent/store/storage_text.h"

#include <stdexcept>

#include <windows.h>

namespace vantrel {
namespace {

bool is_high_surrogate(wchar_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::wstring_view cut_for_storage(std::wstring_view text) noexcept {
    if (text.size() <= max_storage_text_units) {
        return text;
    }
    const std::size_t kept =
        is_high_surrogate(text[max_storage_text_units - 1]) ? max_storage_text_units - 1 : max_storage_text_units;
    return text.substr(0, kept);
}

std::wstring replace_lone_surrogates(std::wstring_view text) {
    std::wstring result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (is_high_surrogate(result[i]) && i + 1 < result.size() && is_low_surrogate(result[i + 1])) {
            ++i;
        } else if (is_high_surrogate(result[i]) || is_low_surrogate(result[i])) {
            result[i] = 0xFFFD;
        }
    }
    return result;
}

}  // namespace

std::string to_storage_utf8(std::wstring_view text) {
    const std::wstring units = replace_lone_surrogates(cut_for_storage(text));
    if (units.empty()) {
        return {};
    }
    const int unit_count = static_cast<int>(units.size());
    const int byte_count =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), unit_count, nullptr, 0, nullptr, nullptr);
    if (byte_count <= 0) {
        throw std::runtime_error("Unable to encode storage text as UTF-8");
    }
    std::string result(static_cast<std::size_t>(byte_count), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), unit_count, result.data(), byte_count, nullptr,
                            nullptr) != byte_count) {
        throw std::runtime_error("Unable to encode storage text as UTF-8");
    }
    return result;
}

}  // namespace vantrel
