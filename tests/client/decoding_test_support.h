// Helpers for tables of frames: building frame texts and naming the exact error each one
// fails with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::client::testing {

inline constexpr const char* no_error = "(no error)";

// What `decode()` throws as an `Error` (a decoder's std::runtime_error unless told
// otherwise), or `no_error` when it returns. Any other exception escapes and fails the test.
template <typename Error = std::runtime_error, typename Decode>
std::string error_text(Decode&& decode) {
    try {
        decode();
    } catch (const Error& error) {
        return error.what();
    }
    return no_error;
}

// A decoder as a plain function, for tables that mix message types.
using Decode = void (*)(std::string_view frame);

template <auto parse>
void decode(std::string_view frame) {
    parse(frame);
}

// Joins texts without a chain of operator+, in which GCC 12 sees overlapping copies
// (-Wrestrict) that are not there.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

// The agent's envelope, keys in its order, around a payload text.
inline std::string envelope(std::string_view message_type, std::uint64_t sequence, std::string_view payload) {
    return joined({R"({"protocolVersion":1,"messageType":")", message_type, R"(","sequence":)",
                   std::to_string(sequence), R"(,"payload":)", payload, "}"});
}

// A positioned reader error.
inline std::string at_byte(std::string_view message, std::size_t position) {
    return joined({message, " at byte ", std::to_string(position)});
}

// `text` with its one occurrence of `from` replaced by `to`; throws when `from` is missing,
// so a table row never tests an unchanged text by mistake.
inline std::string with(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        throw std::logic_error("Fixture text lacks " + std::string(from));
    }
    return text.replace(at, from.size(), to);
}

// `count` copies of `item` separated by commas, in brackets.
inline std::string json_array(std::string_view item, std::size_t count) {
    std::string text = "[";
    text.reserve(count * (item.size() + 1) + 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            text.push_back(',');
        }
        text.append(item);
    }
    text.push_back(']');
    return text;
}

}  // namespace vantrel::client::testing
