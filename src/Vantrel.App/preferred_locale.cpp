// GetUserPreferredUILanguages, sized by a first call and read by a second.
#include "Vantrel.App/preferred_locale.h"

#include <windows.h>

#include <vector>

#include "Vantrel.App/string_table.h"

namespace vantrel::ui {

std::wstring preferred_ui_locale() {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
        return english_locale;
    }
    // A double-NUL-terminated list of names: the first name ends at the first NUL.
    std::vector<wchar_t> names(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) || names[0] == L'\0') {
        return english_locale;
    }
    return normalize_locale(names.data());
}

}  // namespace vantrel::ui
