#include "agent/store/sqlite/storage_text.h"

#include "base/utf.h"

namespace vantrel {

std::string to_storage_utf8(std::wstring_view text) {
    return utf16_to_utf8(text, {InvalidText::replace, max_storage_text_units});
}

void append_storage_utf8(std::string& out, std::wstring_view text) {
    for_each_code_point(cut_utf16(text, max_storage_text_units), InvalidText::replace,
                        [&out](char32_t code_point) { append_utf8(out, code_point); });
}

}  // namespace vantrel
