// The agent's reader of request texts.
#include "agent/host/json_reader.h"

#include "base/hex_digits.h"

namespace vantrel {
namespace {

// Containers may nest until their values would lie deeper than this.
constexpr int max_value_depth = 32;

bool is_scanner_whitespace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

// The string-array reader skips only these four.
bool is_array_whitespace(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_digit(char byte) {
    return byte >= '0' && byte <= '9';
}

// Validates one document by the protocol's acceptance rules with a cursor over its
// bytes. Optionally counts how often one key name occurs as an object key, at any depth.
// Lives on the stack of one reader call.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view text, std::optional<std::string_view> counted_key = std::nullopt)
        : text_(text), counted_key_(counted_key) {}

    std::size_t position() const { return position_; }
    bool at_end() const { return position_ == text_.size(); }
    char peek() const { return text_[position_]; }

    void skip_whitespace() {
        while (!at_end() && is_scanner_whitespace(peek())) {
            ++position_;
        }
    }

    bool consume(char byte) {
        if (at_end() || peek() != byte) {
            return false;
        }
        ++position_;
        return true;
    }

    // A string token; `raw` receives the bytes between the quotation marks, undecoded.
    bool scan_string(std::string_view& raw) {
        if (!consume('"')) {
            return false;
        }
        const std::size_t start = position_;
        while (!at_end()) {
            const auto byte = static_cast<unsigned char>(text_[position_++]);
            if (byte == '"') {
                raw = text_.substr(start, position_ - 1 - start);
                return true;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte == '\\' && !scan_escape()) {
                return false;
            }
        }
        return false;
    }

    bool scan_value(int depth) {
        skip_whitespace();
        if (at_end() || depth > max_value_depth) {
            return false;
        }
        switch (peek()) {
        case '"': {
            std::string_view ignored;
            return scan_string(ignored);
        }
        case '{': return scan_object(depth);
        case '[': return scan_array(depth);
        default: break;
        }
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (text_.substr(position_, literal.size()) == literal) {
                position_ += literal.size();
                return true;
            }
        }
        return scan_number();
    }

    unsigned counted_occurrences() const { return counted_occurrences_; }

private:
    // After a backslash.
    bool scan_escape() {
        if (at_end()) {
            return false;
        }
        switch (text_[position_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': return true;
        case 'u':
            for (int i = 0; i < 4; ++i) {
                if (at_end() || hex_digit_value(text_[position_++]) < 0) {
                    return false;
                }
            }
            return true;
        default: return false;
        }
    }

    bool scan_object(int depth) {
        consume('{');
        skip_whitespace();
        if (consume('}')) {
            return true;
        }
        for (;;) {
            std::string_view key;
            if (!scan_string(key)) {
                return false;
            }
            if (counted_key_ && key == *counted_key_) {
                ++counted_occurrences_;
            }
            skip_whitespace();
            if (!consume(':') || !scan_value(depth + 1)) {
                return false;
            }
            skip_whitespace();
            if (consume('}')) {
                return true;
            }
            if (!consume(',')) {
                return false;
            }
            skip_whitespace();
        }
    }

    bool scan_array(int depth) {
        consume('[');
        skip_whitespace();
        if (consume(']')) {
            return true;
        }
        for (;;) {
            if (!scan_value(depth + 1)) {
                return false;
            }
            skip_whitespace();
            if (consume(']')) {
                return true;
            }
            if (!consume(',')) {
                return false;
            }
        }
    }

    bool scan_digits() {
        const std::size_t start = position_;
        while (!at_end() && is_digit(peek())) {
            ++position_;
        }
        return position_ > start;
    }

    bool scan_number() {
        consume('-');
        if (!consume('0') && !(!at_end() && peek() >= '1' && peek() <= '9' && scan_digits())) {
            return false;
        }
        if (consume('.') && !scan_digits()) {
            return false;
        }
        if (consume('e') || consume('E')) {
            if (!consume('+')) {
                consume('-');
            }
            return scan_digits();
        }
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::optional<std::string_view> counted_key_;
    unsigned counted_occurrences_ = 0;
};

void append_utf8_unit(std::string& out, std::uint32_t unit) {
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// Decodes the string whose opening quotation mark is at `position` and moves `position`
// past its closing one.
std::optional<std::string> decode_string(std::string_view text, std::size_t& position) {
    std::string decoded;
    ++position;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position++]);
        if (byte == '"') {
            return decoded;
        }
        if (byte < 0x20) {
            return std::nullopt;
        }
        if (byte != '\\') {
            decoded.push_back(static_cast<char>(byte));
        } else {
            if (position == text.size()) {
                return std::nullopt;
            }
            switch (text[position++]) {
            case '"': decoded.push_back('"'); break;
            case '\\': decoded.push_back('\\'); break;
            case '/': decoded.push_back('/'); break;
            case 'b': decoded.push_back('\b'); break;
            case 'f': decoded.push_back('\f'); break;
            case 'n': decoded.push_back('\n'); break;
            case 'r': decoded.push_back('\r'); break;
            case 't': decoded.push_back('\t'); break;
            case 'u': {
                std::uint32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = position < text.size() ? hex_digit_value(text[position++]) : -1;
                    if (digit < 0) {
                        return std::nullopt;
                    }
                    unit = unit << 4 | static_cast<std::uint32_t>(digit);
                }
                // Requests never need characters outside the Basic Multilingual Plane
                // escaped; such a character arrives as its raw UTF-8 bytes.
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    return std::nullopt;
                }
                append_utf8_unit(decoded, unit);
                break;
            }
            default: return std::nullopt;
            }
        }
        if (decoded.size() > max_request_string_bytes) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> find_json_key(std::string_view document, std::string_view key) {
    if (document.empty() || document.size() > max_request_document_bytes) {
        return std::nullopt;
    }
    JsonScanner scanner(document);
    scanner.skip_whitespace();
    if (!scanner.consume('{')) {
        return std::nullopt;
    }
    std::optional<std::string_view> found;
    for (;;) {
        scanner.skip_whitespace();
        if (scanner.consume('}')) {
            scanner.skip_whitespace();
            return scanner.at_end() ? found : std::nullopt;
        }
        std::string_view member_key;
        if (!scanner.scan_string(member_key)) {
            return std::nullopt;
        }
        scanner.skip_whitespace();
        if (!scanner.consume(':')) {
            return std::nullopt;
        }
        scanner.skip_whitespace();
        const std::size_t value_start = scanner.position();
        if (!scanner.scan_value(0)) {
            return std::nullopt;
        }
        if (member_key == key) {
            if (found) {
                return std::nullopt;
            }
            found = document.substr(value_start, scanner.position() - value_start);
        }
        scanner.skip_whitespace();
        // A "}" is left for the loop's head, which is why one trailing comma before the
        // top-level closing brace is accepted (nested objects refuse it).
        if (!scanner.consume(',') && (scanner.at_end() || scanner.peek() != '}')) {
            return std::nullopt;
        }
    }
}

bool keys_occur_once(std::string_view text, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        JsonScanner scanner(text, key);
        if (!scanner.scan_value(0)) {
            return false;
        }
        scanner.skip_whitespace();
        if (!scanner.at_end() || scanner.counted_occurrences() > 1) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint64_t> parse_unsigned_value(std::string_view value_text) {
    if (value_text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char byte : value_text) {
        if (!is_digit(byte)) {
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

std::optional<std::string> parse_string_value(std::string_view value_text) {
    // For a string this is its own opening quotation mark; for an array or object, the
    // first string inside it, which is then what the getter reads.
    std::size_t position = value_text.find('"');
    if (position == std::string_view::npos) {
        return std::nullopt;
    }
    return decode_string(value_text, position);
}

std::optional<std::uint64_t> get_unsigned_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    return value ? parse_unsigned_value(*value) : std::nullopt;
}

std::optional<std::string> get_string_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    return value ? parse_string_value(*value) : std::nullopt;
}

std::optional<std::vector<std::string>> get_string_array_field(std::string_view text, std::string_view key) {
    const auto value = find_json_key(text, key);
    if (!value || !value->starts_with('[')) {
        return std::nullopt;
    }
    const std::string_view array = *value;
    std::vector<std::string> strings;
    std::size_t position = 1;
    const auto skip_whitespace = [&] {
        while (position < array.size() && is_array_whitespace(array[position])) {
            ++position;
        }
    };
    for (;;) {
        skip_whitespace();
        if (position == array.size()) {
            return std::nullopt;
        }
        if (array[position] == ']') {
            return strings;
        }
        if (array[position] != '"' || strings.size() == max_request_array_strings) {
            return std::nullopt;
        }
        auto element = decode_string(array, position);
        if (!element) {
            return std::nullopt;
        }
        strings.push_back(std::move(*element));
        skip_whitespace();
        if (position == array.size()) {
            return std::nullopt;
        }
        if (array[position] == ']') {
            return strings;
        }
        if (array[position] != ',') {
            return std::nullopt;
        }
        ++position;
    }
}

}  // namespace vantrel
