// The agent's rule for its UTF-16 texts on the pipe.
#include "agent/host/json_writer.h"

#include "base/utf.h"

namespace vantrel {

std::wstring_view protocol_text(std::wstring_view text) noexcept {
    return cut_utf16(text, max_protocol_text_units);
}

std::string to_protocol_utf8(std::wstring_view text) {
    return utf16_to_utf8(text, {InvalidText::replace, max_protocol_text_units});
}

void append_protocol_string(std::string& out, std::wstring_view text) {
    escape_json_string(out, protocol_text(text));
}

}  // namespace vantrel
