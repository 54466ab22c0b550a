// The locale the desktop starts in when the user has not chosen one: the user's preferred
// Windows display language, mapped to one of the two the string table holds.
#pragma once

#include <string>

namespace vantrel::ui {

// normalize_locale of the first of the user's preferred UI languages; "en-US" when the list
// cannot be read or is empty.
std::wstring preferred_ui_locale();

}  // namespace vantrel::ui
