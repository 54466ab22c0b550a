// The agent's reader of request texts, on the pipe's one JSON reader.
#include "agent/host/json_reader.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/json_reader.h"
#include "base/utf.h"

namespace vantrel {
namespace {

// The grammar of a whole request, as the agent has always taken it from its clients: VT
// and FF are whitespace, values nest at most 32 deep below the top-level object, strings
// are only checked (any "\u" escape and any length pass), and keys compare as written.
constexpr JsonGrammar request_grammar{
    .vertical_whitespace = true,
    .max_open_collections = unlimited_json,
    .max_value_depth = 32,
    .max_collection_items = unlimited_json,
    .max_string_bytes = unlimited_json,
    .escaped_surrogates = EscapedSurrogates::unchecked,
    .raw_keys = true,
};

// The rules for the strings a getter decodes: short, and no escaped surrogate (a client
// sends a character outside the Basic Multilingual Plane as its raw UTF-8 bytes).
constexpr JsonGrammar request_string_grammar{
    .max_string_bytes = max_request_string_bytes,
    .escaped_surrogates = EscapedSurrogates::refused,
};

// The reader says why it refuses a text; the request reader's callers only need to know
// that it did.
template <typename Read>
auto read_or_nothing(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Counts how often each listed name occurs as a key in the value at the reader, at any depth.
void count_keys(JsonReader& reader, std::initializer_list<std::string_view> keys, std::vector<unsigned>& counts) {
    const std::optional<char> next = reader.peek();
    if (next == '{') {
        reader.read_object([&](std::string_view key) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                counts[i] += key == keys.begin()[i] ? 1 : 0;
            }
            count_keys(reader, keys, counts);
        });
    } else if (next == '[') {
        reader.read_array([&] { count_keys(reader, keys, counts); });
    } else {
        reader.skip_value();
    }
}

}  // namespace

std::optional<std::string_view> find_json_key(std::string_view document, std::string_view key) {
    if (document.empty() || document.size() > max_request_document_bytes) {
        return std::nullopt;
    }
    return read_or_nothing([&]() -> std::optional<std::string_view> {
        JsonReader reader(document, request_grammar);
        reader.expect('{');
        std::optional<std::string_view> found;
        std::string unused;  // raw keys are never decoded into it
        // The members are read here rather than by `read_object`, as the top level has a
        // rule of its own: a "}" is left for the loop's head, so one trailing comma before
        // the closing brace is accepted (nested objects refuse it).
        while (!reader.consume_if('}')) {
            const std::string_view member = reader.read_key(unused);
            reader.expect(':');
            const std::string_view value = reader.skip_value();
            if (member == key) {
                if (found) {
                    return std::nullopt;
                }
                found = value;
            }
            if (!reader.consume_if(',') && reader.peek() != '}') {
                return std::nullopt;
            }
        }
        reader.expect_end_of_text();
        return found;
    });
}

bool keys_occur_once(std::string_view text, std::initializer_list<std::string_view> keys) {
    std::vector<unsigned> counts(keys.size());
    const auto counted = read_or_nothing([&]() -> std::optional<bool> {
        JsonReader reader(text, request_grammar);
        count_keys(reader, keys, counts);
        reader.expect_end_of_text();
        return true;
    });
    return counted && std::all_of(counts.begin(), counts.end(), [](unsigned count) { return count <= 1; });
}

std::optional<std::uint64_t> parse_unsigned_value(std::string_view value_text) {
    if (value_text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char byte : value_text) {
        if (byte < '0' || byte > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(byte - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> parse_string_value(std::string_view value_text, TextKind kind) {
    // For a string this is its own opening quotation mark; for an array or object, the
    // first string inside it, which is then what the getter reads.
    const std::size_t quote = value_text.find('"');
    if (quote == std::string_view::npos) {
        return std::nullopt;
    }
    return read_or_nothing([&]() -> std::optional<std::string> {
        JsonReader reader(value_text.substr(quote), request_string_grammar);
        std::string text = reader.read_string();
        // A control character has no place in a path, key or id (they name files,
        // applications and policies, are stored and are written back into replies), and a
        // NUL would cut a path short at the first system call that takes it. A name shown
        // to the user is laid out as its program wrote it, tabs and line breaks included.
        return holds_control_character(text, kind) ? std::nullopt : std::optional(std::move(text));
    });
}

std::optional<std::uint64_t> get_unsigned_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    return value ? parse_unsigned_value(*value) : std::nullopt;
}

std::optional<std::string> get_string_field(std::string_view text, std::string_view key, TextKind kind) {
    const auto value = find_json_key(text, key);
    return value ? parse_string_value(*value, kind) : std::nullopt;
}

std::optional<std::string> get_optional_string_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    if (!value || value->find('"') == std::string_view::npos) {
        return std::string();
    }
    return parse_string_value(*value);
}

std::optional<std::vector<std::string>> get_string_array_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    if (!value || !value->starts_with('[')) {
        return std::nullopt;
    }
    return read_or_nothing([&]() -> std::optional<std::vector<std::string>> {
        JsonReader reader(*value, request_string_grammar);
        std::vector<std::string> strings;
        reader.read_string_list(strings, {max_request_array_strings, "Too many strings"});
        if (std::any_of(strings.begin(), strings.end(),
                        [](const std::string& element) { return holds_control_character(element); })) {
            return std::nullopt;
        }
        return strings;
    });
}

}  // namespace vantrel
