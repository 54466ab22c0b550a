// The text of the error a decode raises, so that tables of frames can hold the exact text
// each one fails with.
#pragma once

#include <stdexcept>
#include <string>

namespace vantrel::client::testing {

inline constexpr const char* no_error = "(no error)";

// What `decode()` throws as a std::runtime_error, or `no_error` when it returns.
template <typename Decode>
std::string error_text(Decode&& decode) {
    try {
        decode();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return no_error;
}

}  // namespace vantrel::client::testing
