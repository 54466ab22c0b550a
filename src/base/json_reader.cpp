// The strict pull reader over the JSON text of one message of the agent pipe.
#include "base/json_reader.h"

#include <algorithm>
#include <array>

#include "base/hex_digits.h"
#include "base/utf.h"

namespace vantrel {
namespace {

using ByteTable = std::array<bool, 256>;

constexpr ByteTable whitespace_table(bool vertical) {
    ByteTable whitespace{};
    whitespace[' '] = whitespace['\t'] = whitespace['\n'] = whitespace['\r'] = true;
    whitespace['\v'] = whitespace['\f'] = vertical;
    return whitespace;
}

constexpr ByteTable plain_whitespace = whitespace_table(false);
constexpr ByteTable vertical_whitespace = whitespace_table(true);

constexpr bool is_digit(char byte) noexcept {
    return byte >= '0' && byte <= '9';
}

// Bytes that end a run of string bytes copied as they stand: the closing quote, the
// backslash of an escape and the control characters, which are refused.
constexpr ByteTable string_run_stops = [] {
    ByteTable stops{};
    for (int byte = 0; byte < 0x20; ++byte) {
        stops[byte] = true;
    }
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}();

// Stands in for the text of a string that is skipped: only its decoded length counts
// towards the limit, and nothing is allocated.
struct DecodedLength {
    std::size_t bytes = 0;

    std::size_t size() const noexcept { return bytes; }
    void append(const char*, std::size_t count) noexcept { bytes += count; }
    void push_back(char) noexcept { ++bytes; }
};

void append_code_point(std::string& out, char32_t code_point) {
    append_utf8(out, code_point);
}

void append_code_point(DecodedLength& out, char32_t code_point) noexcept {
    out.bytes += code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

}  // namespace

JsonReader::JsonReader(std::string_view text, const JsonGrammar& grammar) noexcept
    : text_(text),
      grammar_(grammar),
      whitespace_(grammar.vertical_whitespace ? vertical_whitespace.data() : plain_whitespace.data()) {}

void JsonReader::skip_whitespace() noexcept {
    while (position_ < text_.size() && whitespace_[static_cast<unsigned char>(text_[position_])]) {
        ++position_;
    }
}

void JsonReader::expect(char byte) {
    if (!consume_if(byte)) {
        fail("Unexpected JSON token");
    }
}

bool JsonReader::consume_if(char byte) noexcept {
    skip_whitespace();
    if (position_ < text_.size() && text_[position_] == byte) {
        ++position_;
        return true;
    }
    return false;
}

std::optional<char> JsonReader::peek() noexcept {
    skip_whitespace();
    if (position_ == text_.size()) {
        return std::nullopt;
    }
    return text_[position_];
}

std::string JsonReader::read_string() {
    std::string text;
    read_string_into(text);
    return text;
}

void JsonReader::read_string_into(std::string& out) {
    expect('"');
    out.clear();
    decode_string_body(out);
}

std::string JsonReader::read_nullable_string() {
    std::string text;
    read_nullable_string_into(text);
    return text;
}

void JsonReader::read_nullable_string_into(std::string& out) {
    if (consume_null()) {
        out.clear();
    } else {
        read_string_into(out);
    }
}

std::string_view JsonReader::read_key(std::string& escaped_key) {
    expect('"');
    const std::size_t start = position_;
    const std::size_t end = end_of_plain_run(start);
    if (end < text_.size() && text_[end] == '"' && end - start <= grammar_.max_string_bytes) {
        position_ = end + 1;
        return text_.substr(start, end - start);
    }
    if (grammar_.raw_keys) {
        DecodedLength checked;
        decode_string_body(checked);
        return text_.substr(start, position_ - 1 - start);
    }
    escaped_key.clear();
    decode_string_body(escaped_key);
    return escaped_key;
}

std::size_t JsonReader::end_of_plain_run(std::size_t from) const noexcept {
    while (from < text_.size() && !string_run_stops[static_cast<unsigned char>(text_[from])]) {
        ++from;
    }
    return from;
}

// From just past the opening quote to just past the closing one. Plain runs are copied
// whole; the limit is still checked as if byte by byte, so a fault names the same byte.
template <typename Sink>
void JsonReader::decode_string_body(Sink& out) {
    while (true) {
        const std::size_t run_start = position_;
        const std::size_t run_end = end_of_plain_run(run_start);
        const std::size_t room = grammar_.max_string_bytes - out.size();
        if (run_end - run_start > room) {
            position_ = run_start + room + 1;
            fail("JSON string limit exceeded");
        }
        out.append(text_.data() + run_start, run_end - run_start);
        position_ = run_end;
        if (position_ == text_.size()) {
            fail("Unterminated JSON string");
        }
        const char stop = text_[position_++];
        if (stop == '"') {
            return;
        }
        if (stop != '\\') {
            fail("Control character in JSON string");
        }
        append_escape(out);
        if (out.size() > grammar_.max_string_bytes) {
            fail("JSON string limit exceeded");
        }
    }
}

template <typename Sink>
void JsonReader::append_escape(Sink& out) {
    if (position_ == text_.size()) {
        fail("Incomplete JSON escape");
    }
    switch (text_[position_++]) {
    case '"': out.push_back('"'); return;
    case '\\': out.push_back('\\'); return;
    case '/': out.push_back('/'); return;
    case 'b': out.push_back('\b'); return;
    case 'f': out.push_back('\f'); return;
    case 'n': out.push_back('\n'); return;
    case 'r': out.push_back('\r'); return;
    case 't': out.push_back('\t'); return;
    case 'u': append_code_point(out, read_unicode_escape()); return;
    default: fail("Invalid JSON escape");
    }
}

char32_t JsonReader::read_unicode_escape() {
    const char32_t first = read_hex_quad();
    if (!is_high_surrogate(first) && !is_low_surrogate(first)) {
        return first;
    }
    if (grammar_.escaped_surrogates == EscapedSurrogates::unchecked) {
        return first;
    }
    if (is_low_surrogate(first) || grammar_.escaped_surrogates == EscapedSurrogates::refused) {
        fail("Invalid Unicode surrogate pair");
    }
    if (text_.size() - position_ < 2 || text_[position_] != '\\' || text_[position_ + 1] != 'u') {
        fail("Invalid Unicode surrogate pair");
    }
    position_ += 2;
    const char32_t second = read_hex_quad();
    if (!is_low_surrogate(second)) {
        fail("Invalid Unicode surrogate pair");
    }
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}

char32_t JsonReader::read_hex_quad() {
    if (text_.size() - position_ < 4) {
        fail("Incomplete Unicode escape");
    }
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_digit_value(text_[position_++]);
        if (digit < 0) {
            fail("Invalid Unicode escape");
        }
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    return value;
}

std::uint64_t JsonReader::read_unsigned_up_to(std::uint64_t max) {
    skip_whitespace();
    if (position_ == text_.size() || !is_digit(text_[position_])) {
        fail("Expected an unsigned integer");
    }
    constexpr std::uint64_t largest_before_last_digit = std::numeric_limits<std::uint64_t>::max() / 10;
    constexpr unsigned largest_last_digit = std::numeric_limits<std::uint64_t>::max() % 10;
    std::uint64_t value = 0;
    bool out_of_range = false;
    // Every digit is consumed even past an overflow, so the fault names the byte after them.
    do {
        const auto digit = static_cast<unsigned>(text_[position_++] - '0');
        if (value > largest_before_last_digit || (value == largest_before_last_digit && digit > largest_last_digit)) {
            out_of_range = true;
        } else {
            value = value * 10 + digit;
        }
    } while (position_ < text_.size() && is_digit(text_[position_]));
    if (out_of_range || value > max) {
        fail("Unsigned integer is out of range");
    }
    return value;
}

std::optional<std::uint64_t> JsonReader::read_nullable_unsigned() {
    if (consume_null()) {
        return std::nullopt;
    }
    return read_unsigned();
}

bool JsonReader::read_bool() {
    skip_whitespace();
    const std::string_view rest = text_.substr(position_);
    if (rest.starts_with("true")) {
        position_ += 4;
        return true;
    }
    if (rest.starts_with("false")) {
        position_ += 5;
        return false;
    }
    fail("Expected a Boolean");
}

bool JsonReader::consume_null() {
    skip_whitespace();
    if (text_.substr(position_).starts_with("null")) {
        position_ += 4;
        return true;
    }
    return false;
}

std::string_view JsonReader::skip_value() {
    skip_whitespace();
    if (position_ == text_.size()) {
        fail("Expected a JSON value");
    }
    const std::size_t start = position_;
    switch (text_[position_]) {
    case '"': skip_string(); break;
    case '[': read_array([this] { skip_value(); }); break;
    case '{': read_object([this](std::string_view) { skip_value(); }); break;
    case 'f': skip_literal("false"); break;
    case 'n': skip_literal("null"); break;
    case 't': skip_literal("true"); break;
    default: skip_number();
    }
    return text_.substr(start, position_ - start);
}

void JsonReader::skip_string() {
    expect('"');
    DecodedLength length;
    decode_string_body(length);
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; a fault names the byte that leaves the form.
void JsonReader::skip_number() {
    const auto digit_at = [this](std::size_t index) { return index < text_.size() && is_digit(text_[index]); };
    const auto skip_digits = [&](std::size_t index) {
        while (digit_at(index)) {
            ++index;
        }
        return index;
    };
    std::size_t index = position_;
    if (text_[index] == '-' && ++index == text_.size()) {
        position_ = index;
        fail("Incomplete JSON number");
    }
    if (!digit_at(index)) {
        position_ = index;
        fail("Invalid JSON number");
    }
    index = text_[index] == '0' ? index + 1 : skip_digits(index);
    if (index < text_.size() && text_[index] == '.') {
        if (!digit_at(++index)) {
            position_ = index;
            fail("Invalid JSON number");
        }
        index = skip_digits(index);
    }
    if (index < text_.size() && (text_[index] == 'e' || text_[index] == 'E')) {
        ++index;
        if (index < text_.size() && (text_[index] == '+' || text_[index] == '-')) {
            ++index;
        }
        if (!digit_at(index)) {
            position_ = index;
            fail("Invalid JSON number");
        }
        index = skip_digits(index);
    }
    position_ = index;
}

void JsonReader::skip_literal(std::string_view literal) {
    if (!text_.substr(position_).starts_with(literal)) {
        fail("Invalid JSON literal");
    }
    position_ += literal.size();
}

std::size_t JsonReader::estimated_capacity(std::size_t size, std::size_t items_read, std::size_t first_item,
                                           std::size_t max_items) const noexcept {
    const std::size_t bytes_per_item = std::max<std::size_t>((position_ - first_item) / items_read, 1);
    const std::size_t expected = (text_.size() - position_) / bytes_per_item;
    // A little over, for items somewhat smaller than the ones so far.
    const std::size_t estimate = size + expected + expected / 16 + 1;
    const std::size_t most = size + std::min(max_items - size, grammar_.max_collection_items - items_read);
    return std::min(std::max(estimate, 2 * size), most);
}

void JsonReader::read_string_list(std::vector<std::string>& list, ListLimit limit) {
    read_record_list(list, limit, [](JsonReader& reader, std::string& item) { reader.read_string_into(item); });
}

void JsonReader::expect_end_of_text() {
    skip_whitespace();
    if (position_ != text_.size()) {
        fail("Unexpected data after the JSON value");
    }
}

void JsonReader::enter_collection() {
    skip_whitespace();
    if (++depth_ > grammar_.max_open_collections) {
        fail("JSON nesting limit exceeded");
    }
}

void JsonReader::enter_value() {
    if (depth_ > grammar_.max_value_depth) {
        skip_whitespace();
        fail("JSON nesting limit exceeded");
    }
}

bool JsonReader::open_array() {
    enter_collection();
    expect('[');
    if (consume_if(']')) {
        leave_collection();
        return false;
    }
    return true;
}

bool JsonReader::more_items(std::size_t items_read) {
    if (consume_if(']')) {
        return false;
    }
    if (position_ == text_.size() || text_[position_] != ',') {
        fail("Unexpected JSON token");
    }
    if (items_read == grammar_.max_collection_items) {
        fail("JSON collection item limit exceeded");
    }
    ++position_;
    return true;
}

void JsonReader::fail(std::string_view message) const {
    std::string text(message);
    text += " at byte ";
    text += std::to_string(position_);
    throw std::runtime_error(text);
}

}  // namespace vantrel
