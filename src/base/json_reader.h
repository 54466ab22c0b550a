// The strict pull reader over the UTF-8 JSON text of one message of the agent pipe, which
// both ends read their messages with: it builds no tree, hands each value straight to the
// code that asks for it, and bounds nesting, array lengths and string lengths so that no
// text can make its reader recurse or allocate without bound. The desktop's rules are the
// default; the agent's request reader keeps the few rules it always had through
// `JsonGrammar`. Free of operating-system calls.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

inline constexpr std::size_t max_json_depth = 64;                  // open arrays and objects, envelope included
inline constexpr std::size_t max_json_collection_items = 1000000;  // items of any one array
inline constexpr std::size_t max_json_string_bytes = 262144;       // decoded bytes of any one string or key
inline constexpr std::size_t unlimited_list = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t unlimited_json = std::numeric_limits<std::size_t>::max();

// What a "\u" escape of one half of a surrogate pair may be.
enum class EscapedSurrogates {
    paired,     // a high half followed at once by an escaped low half, read as one character
    unchecked,  // any four hexadecimal digits, each half on its own (for text that is only checked)
    refused,    // none at all
};

// The rules a reader applies where the two ends of the pipe grew different ones; the
// defaults are the desktop's. Failures name the limit as the defaults do.
struct JsonGrammar {
    bool vertical_whitespace = false;                   // VT and FF are whitespace too, beside space, tab, CR and LF
    std::size_t max_open_collections = max_json_depth;  // opening one more fails
    std::size_t max_value_depth = unlimited_json;       // a value inside more open collections than this fails
    std::size_t max_collection_items = max_json_collection_items;
    std::size_t max_string_bytes = max_json_string_bytes;  // decoded, of any one string or key
    EscapedSurrogates escaped_surrogates = EscapedSurrogates::paired;
    bool raw_keys = false;  // member keys are handed over as written, escapes undecoded
};

// What a list of records or strings accepts beyond the reader's own limits. The limit
// counts what the list already holds, so a key that occurs twice shares one limit.
struct ListLimit {
    std::size_t max_items = unlimited_list;
    const char* message = "";  // a plain runtime error, raised before the item past the limit
};

// One reader per text and decode, on one thread. It views the text without owning it:
// the caller keeps the text alive while the reader runs. Every fault throws
// std::runtime_error; positioned faults end in " at byte " and the 0-based byte index.
class JsonReader {
public:
    explicit JsonReader(std::string_view text, const JsonGrammar& grammar = {}) noexcept;

    std::size_t position() const noexcept { return position_; }

    void skip_whitespace() noexcept;

    // Consumes `byte`, after whitespace; anything else fails with "Unexpected JSON token".
    void expect(char byte);

    // One string, unescaped; bytes from 0x80 up are copied as they stand (not validated).
    std::string read_string();
    void read_string_into(std::string& out);  // replaces the content of `out`

    // As `read_string`, with null read as the empty string.
    std::string read_nullable_string();
    void read_nullable_string_into(std::string& out);

    // Decimal digits that fit in `Unsigned`: a number too large for the field fails with
    // "Unsigned integer is out of range" at the byte after its digits, never keeping only
    // its low bits. A sign, fraction or exponent is not part of it and is left in place.
    template <std::unsigned_integral Unsigned = std::uint64_t>
    Unsigned read_unsigned() {
        return static_cast<Unsigned>(read_unsigned_up_to(std::numeric_limits<Unsigned>::max()));
    }

    // Null, or decimal digits as `read_unsigned` takes them.
    std::optional<std::uint64_t> read_nullable_unsigned();

    bool read_bool();

    // Consumes "null" when the next four bytes are exactly that.
    bool consume_null();

    // After whitespace: consumes `byte` when it is next.
    bool consume_if(char byte) noexcept;

    // After whitespace: the next byte, without consuming it; none at the end of the text.
    std::optional<char> peek() noexcept;

    // Consumes one value of any kind, checked as strictly as if it were read, and returns
    // its text as written, from its first byte to its last.
    std::string_view skip_value();

    // One member key: a string, decoded unless the grammar keeps keys raw. The result views
    // the text itself, or `escaped_key` when an escape had to be decoded.
    std::string_view read_key(std::string& escaped_key);

    // Reads one object and calls `on_member(std::string_view key)` once per member, in the
    // order of the text; the handler consumes the value through this reader. The key views
    // the text or a buffer of this call and is valid only until the handler returns.
    template <typename MemberHandler>
    void read_object(MemberHandler&& on_member);

    // Reads one array and calls `on_element()` once per element, in order; the handler
    // consumes the element through this reader.
    template <typename ElementHandler>
    void read_array(ElementHandler&& on_element);

    // An array of objects appended to `list`, each read by `read_record(reader, record)`
    // into a record in its default state and then checked by `is_complete(record)`; null
    // leaves the list as it is.
    template <typename Record, typename ReadRecord, typename IsComplete>
    void read_record_list(std::vector<Record>& list, ListLimit limit, ReadRecord&& read_record,
                          IsComplete&& is_complete, const char* incomplete_message);

    // As above, for records that need no check of their own.
    template <typename Record, typename ReadRecord>
    void read_record_list(std::vector<Record>& list, ListLimit limit, ReadRecord&& read_record) {
        read_record_list(
            list, limit, read_record, [](const Record&) { return true; }, "");
    }

    // As `read_record_list`, over records an earlier decode left: the list's first `filled`
    // records are this decode's, and the call advances `filled` past those it reads. While
    // the list holds records from `filled` on, each item is read into the next of them,
    // after `renew(record)` has returned it to its default state, so that a decode each
    // second uses their memory again instead of freeing it and allocating as much anew. The
    // caller drops the records past `filled` once the text is read.
    template <typename Record, typename Renew, typename ReadRecord, typename IsComplete>
    void read_record_list_over(std::vector<Record>& list, std::size_t& filled, Renew&& renew, ListLimit limit,
                               ReadRecord&& read_record, IsComplete&& is_complete, const char* incomplete_message);

    // An array of strings appended to `list`; null leaves the list as it is.
    void read_string_list(std::vector<std::string>& list, ListLimit limit);

    // After the top-level value: only whitespace may follow.
    void expect_end_of_text();

    [[noreturn]] void fail(std::string_view message) const;

private:
    // Items of a list read before its storage is sized by estimate instead of by doubling.
    static constexpr std::size_t items_before_estimate = 16;

    // The capacity for a full list of `size` records whose array has `items_read` items
    // from `first_item` on: room for as many more as the rest of the text holds at the size
    // an item took so far, and never less than double. A frame of 17 000 flows that grew
    // its list by doubling would move about as many records again and touch twice their
    // memory fresh, which costs more than reading them.
    std::size_t estimated_capacity(std::size_t size, std::size_t items_read, std::size_t first_item,
                                   std::size_t max_items) const noexcept;

    std::uint64_t read_unsigned_up_to(std::uint64_t max);

    template <typename Sink>
    void decode_string_body(Sink& out);
    template <typename Sink>
    void append_escape(Sink& out);
    char32_t read_unicode_escape();
    char32_t read_hex_quad();
    std::size_t end_of_plain_run(std::size_t from) const noexcept;

    void skip_string();
    void skip_number();
    void skip_literal(std::string_view literal);

    // Depth + 1 for an array or object about to open, at its first byte.
    void enter_collection();
    void leave_collection() noexcept { --depth_; }
    // Before a member's value or an element, inside their collection.
    void enter_value();
    // Opens an array; false when it is empty (and then closed again).
    bool open_array();
    // After an item: true when a comma announces another, false when "]" closed the array.
    bool more_items(std::size_t items_read);

    std::string_view text_;
    JsonGrammar grammar_;
    const bool* whitespace_;    // by byte value: the grammar's whitespace
    std::size_t position_ = 0;  // next byte to read
    std::size_t depth_ = 0;     // open arrays and objects
};

template <typename MemberHandler>
void JsonReader::read_object(MemberHandler&& on_member) {
    enter_collection();
    expect('{');
    if (consume_if('}')) {
        leave_collection();
        return;
    }
    std::string escaped_key;  // stays empty, without allocating, for keys written plainly
    while (true) {
        const std::string_view key = read_key(escaped_key);
        expect(':');
        enter_value();
        on_member(key);
        if (consume_if('}')) {
            break;
        }
        expect(',');
    }
    leave_collection();
}

template <typename ElementHandler>
void JsonReader::read_array(ElementHandler&& on_element) {
    if (!open_array()) {
        return;
    }
    std::size_t items = 0;
    do {
        enter_value();
        on_element();
        ++items;
    } while (more_items(items));
    leave_collection();
}

template <typename Record, typename ReadRecord, typename IsComplete>
void JsonReader::read_record_list(std::vector<Record>& list, ListLimit limit, ReadRecord&& read_record,
                                  IsComplete&& is_complete, const char* incomplete_message) {
    std::size_t filled = list.size();
    read_record_list_over(
        list, filled, [](Record&) {}, limit, read_record, is_complete, incomplete_message);
}

template <typename Record, typename Renew, typename ReadRecord, typename IsComplete>
void JsonReader::read_record_list_over(std::vector<Record>& list, std::size_t& filled, Renew&& renew, ListLimit limit,
                                       ReadRecord&& read_record, IsComplete&& is_complete,
                                       const char* incomplete_message) {
    if (consume_null() || !open_array()) {
        return;
    }
    const std::size_t first_item = position_;
    std::size_t items = 0;
    do {
        if (filled >= limit.max_items) {
            throw std::runtime_error(limit.message);
        }
        const bool reused = filled < list.size();
        if (!reused && list.size() == list.capacity() && items >= items_before_estimate) {
            list.reserve(estimated_capacity(list.size(), items, first_item, limit.max_items));
        }
        // Filled in place: a record's strings are decoded once, into their final buffers.
        enter_value();
        Record& record = reused ? list[filled] : list.emplace_back();
        if (reused) {
            renew(record);
        }
        ++filled;
        read_record(*this, record);
        if (!is_complete(record)) {
            throw std::runtime_error(incomplete_message);
        }
        ++items;
    } while (more_items(items));
    leave_collection();
}

}  // namespace vantrel
