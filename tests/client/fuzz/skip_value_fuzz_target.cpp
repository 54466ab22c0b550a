// libFuzzer target: every input is one JSON text that the reader skips as a single value, so
// the reader's own checks (strings, escapes, numbers, literals, nesting and item limits) are
// explored without a decoder choosing the kinds. It must succeed or throw std::runtime_error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "base/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::JsonReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        reader.skip_value();
        reader.expect_end_of_text();
    } catch (const std::runtime_error&) {
        // A refused text is a correct outcome.
    }
    return 0;
}
