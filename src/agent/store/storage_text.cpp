#include "agent/store/storage_text.h"

#include "base/utf.h"

namespace vantrel {

std::string to_storage_utf8(std::wstring_view text) {
    return utf16_to_utf8(text, {InvalidText::replace, max_storage_text_units});
}

}  // namespace vantrel
