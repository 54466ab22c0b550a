// The locale formatter built on the Windows national-language functions.
#pragma once

#include <memory>

#include "win32_ui/localization/locale_formatter.h"

namespace win32_ui::platform::windows {

// The process-wide formatter, made on first use under thread-safe one-time initialisation.
// It holds no state: any thread may use it. A locale that Windows does not know formats as
// the user's default locale.
std::shared_ptr<const modern::LocaleFormatter> shared_locale_formatter();

}  // namespace win32_ui::platform::windows
