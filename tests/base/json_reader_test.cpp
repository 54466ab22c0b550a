#include "base/json_reader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/decoding_test_support.h"

namespace vantrel {
namespace {

using client::testing::error_text;
using client::testing::joined;
using client::testing::json_array;
using client::testing::no_error;

// One whole text read by one operation, then only whitespace may follow.
using Operation = std::function<void(JsonReader&)>;

void skip_whole(JsonReader& reader) {
    reader.skip_value();
}
void read_text(JsonReader& reader) {
    reader.read_string();
}
void read_number(JsonReader& reader) {
    reader.read_unsigned();
}
void read_flag(JsonReader& reader) {
    reader.read_bool();
}

std::string outcome(std::string_view text, const Operation& operation) {
    return error_text([&] {
        JsonReader reader(text);
        operation(reader);
        reader.expect_end_of_text();
    });
}

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string in_quotes(std::string_view body) {
    return joined({"\"", body, "\""});
}

TEST(JsonReaderTest, EveryFaultNamesItsTextAndByte) {
    const std::string longest = std::string(max_json_string_bytes, 'a');
    const struct {
        std::string text;
        Operation operation;
        std::string expected;
    } cases[] = {
        {R"({"a":1,})", skip_whole, "Unexpected JSON token at byte 7"},
        {R"({"a" 1})", skip_whole, "Unexpected JSON token at byte 5"},
        {R"({"a":1)", skip_whole, "Unexpected JSON token at byte 6"},
        {R"({a:1})", skip_whole, "Unexpected JSON token at byte 1"},
        {"[1 2]", skip_whole, "Unexpected JSON token at byte 3"},
        {"[1,]", skip_whole, "Invalid JSON number at byte 3"},
        {R"({"a":})", skip_whole, "Invalid JSON number at byte 5"},
        {"", skip_whole, "Expected a JSON value at byte 0"},
        {" \t\r\n", skip_whole, "Expected a JSON value at byte 4"},
        {"tru", skip_whole, "Invalid JSON literal at byte 0"},
        {"nul", skip_whole, "Invalid JSON literal at byte 0"},
        {"fals", skip_whole, "Invalid JSON literal at byte 0"},
        {"truth", skip_whole, "Invalid JSON literal at byte 0"},
        {"truex", skip_whole, "Unexpected data after the JSON value at byte 4"},
        {"01", skip_whole, "Unexpected data after the JSON value at byte 1"},
        {R"({"a":01})", skip_whole, "Unexpected JSON token at byte 6"},
        {"-", skip_whole, "Incomplete JSON number at byte 1"},
        {"-a", skip_whole, "Invalid JSON number at byte 1"},
        {"+1", skip_whole, "Invalid JSON number at byte 0"},
        {"1.", skip_whole, "Invalid JSON number at byte 2"},
        {".5", skip_whole, "Invalid JSON number at byte 0"},
        {"1e", skip_whole, "Invalid JSON number at byte 2"},
        {"1e+", skip_whole, "Invalid JSON number at byte 3"},
        {"{} {}", skip_whole, "Unexpected data after the JSON value at byte 3"},
        {in_quotes("a\tb"), read_text, "Control character in JSON string at byte 3"},
        {"\"abc", read_text, "Unterminated JSON string at byte 4"},
        {"\"\\", read_text, "Incomplete JSON escape at byte 2"},
        {in_quotes("\\x"), read_text, "Invalid JSON escape at byte 3"},
        {"\"\\u12", read_text, "Incomplete Unicode escape at byte 3"},
        {in_quotes("\\u12g4"), read_text, "Invalid Unicode escape at byte 6"},
        {in_quotes("\\ude00"), read_text, "Invalid Unicode surrogate pair at byte 7"},
        {in_quotes("\\ud83d"), read_text, "Invalid Unicode surrogate pair at byte 7"},
        {"\"\\ud83d", read_text, "Invalid Unicode surrogate pair at byte 7"},
        {in_quotes("\\ud83dx"), read_text, "Invalid Unicode surrogate pair at byte 7"},
        {in_quotes("\\ud83d\\n"), read_text, "Invalid Unicode surrogate pair at byte 7"},
        {in_quotes("\\ud83d\\u0041"), read_text, "Invalid Unicode surrogate pair at byte 13"},
        {in_quotes("\\ud83d\\u00"), read_text, "Incomplete Unicode escape at byte 9"},
        {"null", read_text, "Unexpected JSON token at byte 0"},
        {"5", read_text, "Unexpected JSON token at byte 0"},
        {in_quotes(longest + "a"), read_text, "JSON string limit exceeded at byte 262146"},
        {in_quotes(longest.substr(1) + "\\u00e9"), read_text, "JSON string limit exceeded at byte 262150"},
        {in_quotes(longest.substr(1) + "\\n\\n"), read_text, "JSON string limit exceeded at byte 262148"},
        {joined({"{", in_quotes(longest + "a"), ":1}"}), skip_whole, "JSON string limit exceeded at byte 262147"},
        {joined({"[", in_quotes(longest + "a"), "]"}), skip_whole, "JSON string limit exceeded at byte 262147"},
        {"-1", read_number, "Expected an unsigned integer at byte 0"},
        {"\"1\"", read_number, "Expected an unsigned integer at byte 0"},
        {"null", read_number, "Expected an unsigned integer at byte 0"},
        {" ", read_number, "Expected an unsigned integer at byte 1"},
        {"18446744073709551616", read_number, "Unsigned integer is out of range at byte 20"},
        {"99999999999999999999999", read_number, "Unsigned integer is out of range at byte 23"},
        {"1.5", read_number, "Unexpected data after the JSON value at byte 1"},
        {"null", read_flag, "Expected a Boolean at byte 0"},
        {"tru", read_flag, "Expected a Boolean at byte 0"},
        {"1", read_flag, "Expected a Boolean at byte 0"},
        {nested_arrays(65), skip_whole, "JSON nesting limit exceeded at byte 64"},
        {std::string(64, '[') + "{}" + std::string(64, ']'), skip_whole, "JSON nesting limit exceeded at byte 64"},
        {json_array("0", max_json_collection_items + 1), skip_whole,
         "JSON collection item limit exceeded at byte " + std::to_string(2 * max_json_collection_items)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text, c.operation), c.expected) << c.text.substr(0, 80);
    }
}

TEST(JsonReaderTest, AcceptsTheLargestValuesOfEveryLimit) {
    const struct {
        std::string text;
        Operation operation;
    } cases[] = {
        {nested_arrays(64), skip_whole},
        {std::string(63, '[') + "{}" + std::string(63, ']'), skip_whole},
        {json_array("0", max_json_collection_items), skip_whole},
        {in_quotes(std::string(max_json_string_bytes, 'a')), read_text},
        {in_quotes(std::string(max_json_string_bytes - 2, 'a') + "\\u00e9"), read_text},
        {joined({"{", in_quotes(std::string(max_json_string_bytes, 'k')), ":1}"}), skip_whole},
        {"18446744073709551615", read_number},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text, c.operation), no_error) << c.text.substr(0, 80);
    }
}

TEST(JsonReaderTest, StringsAreUnescapedAndOtherBytesCopiedAsTheyStand) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {in_quotes("\\ud83d\\ude00"), "\xF0\x9F\x98\x80"},
        {in_quotes("\\t\\/\\\"\\\\\\b\\f\\n\\r"), "\t/\"\\\b\f\n\r"},
        {in_quotes("\\u0041\\u00e9\\u4E2D\\uFFFF"), "A\xC3\xA9\xE4\xB8\xAD\xEF\xBF\xBF"},
        {in_quotes("a\\u0000b"), std::string("a\0b", 3)},
        {in_quotes("\x7F\xC3\xA9\xFF"), "\x7F\xC3\xA9\xFF"},
        {in_quotes("plain"), "plain"},
        {" \t\r\n" + in_quotes(""), ""},
    };
    for (const auto& c : cases) {
        JsonReader reader(c.text);
        EXPECT_EQ(reader.read_string(), c.expected) << c.text;
        EXPECT_EQ(reader.position(), c.text.size());
    }
}

TEST(JsonReaderTest, UnsignedIntegersFitTheirFieldOrFailAfterTheirDigits) {
    const struct {
        std::string text;
        std::function<std::uint64_t(JsonReader&)> read;
        std::string expected;  // the value, or the error
    } cases[] = {
        {"007", [](JsonReader& r) { return r.read_unsigned(); }, "7"},
        {"18446744073709551615", [](JsonReader& r) { return r.read_unsigned(); }, "18446744073709551615"},
        {"255", [](JsonReader& r) { return r.read_unsigned<std::uint8_t>(); }, "255"},
        {"256", [](JsonReader& r) { return r.read_unsigned<std::uint8_t>(); },
         "Unsigned integer is out of range at byte 3"},
        {"65535", [](JsonReader& r) { return r.read_unsigned<std::uint16_t>(); }, "65535"},
        {"65979", [](JsonReader& r) { return r.read_unsigned<std::uint16_t>(); },
         "Unsigned integer is out of range at byte 5"},
        {"4294967295", [](JsonReader& r) { return r.read_unsigned<std::uint32_t>(); }, "4294967295"},
        {"4294967297", [](JsonReader& r) { return r.read_unsigned<std::uint32_t>(); },
         "Unsigned integer is out of range at byte 10"},
        {"00000000004294967297", [](JsonReader& r) { return r.read_unsigned<std::uint32_t>(); },
         "Unsigned integer is out of range at byte 20"},
    };
    for (const auto& c : cases) {
        std::string result;
        const std::string error = error_text([&] {
            JsonReader reader(c.text);
            result = std::to_string(c.read(reader));
        });
        EXPECT_EQ(error == no_error ? result : error, c.expected) << c.text;
    }

    JsonReader fraction("1.5");
    EXPECT_EQ(fraction.read_unsigned(), 1u);
    EXPECT_EQ(fraction.position(), 1u);
}

TEST(JsonReaderTest, NullIsConsumedOnlyWhenAllFourBytesAreThere) {
    JsonReader null_then_more(" nullx");
    EXPECT_TRUE(null_then_more.consume_null());
    EXPECT_EQ(null_then_more.position(), 5u);

    JsonReader short_null(" nul");
    EXPECT_FALSE(short_null.consume_null());
    EXPECT_EQ(short_null.position(), 1u);

    JsonReader nullable_string("null");
    EXPECT_EQ(nullable_string.read_nullable_string(), "");
    JsonReader nullable_number("null");
    EXPECT_EQ(nullable_number.read_nullable_unsigned(), std::nullopt);
}

TEST(JsonReaderTest, SkipsEveryKindOfValueInUnknownMembers) {
    const std::string text =
        R"({"n":-1.5e+3,"z":0,"e":2E-7,"a":[[],{},[1,[2]]],"o":{"x":{"y":null}},"t":true,"f":false,"u":null,)"
        R"("s":"\u0041\n\"","id":7})";
    JsonReader reader(text);
    std::uint64_t id = 0;
    std::vector<std::string> keys;
    reader.read_object([&](std::string_view key) {
        keys.emplace_back(key);
        if (key == "id") {
            id = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
    reader.expect_end_of_text();
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(keys, (std::vector<std::string>{"n", "z", "e", "a", "o", "t", "f", "u", "s", "id"}));
}

TEST(JsonReaderTest, MembersAreHandedOverInTextOrderWithRepeatsAndEscapedKeys) {
    JsonReader reader(" { \"\\u0069d\" : 1 ,\n\"id\":2,\t\"\":3 } ");
    std::vector<std::string> keys;
    reader.read_object([&](std::string_view key) {
        keys.emplace_back(key);
        reader.skip_value();
    });
    reader.expect_end_of_text();
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "id", ""}));
}

struct Item {
    std::uint64_t value = 5;  // not 0 by default, so a record in its default state shows
};

void read_item(JsonReader& reader, Item& item) {
    reader.read_object([&](std::string_view key) {
        if (key == "v") {
            item.value = reader.read_unsigned();
        } else {
            reader.skip_value();
        }
    });
}

std::string read_items(std::string_view text, std::vector<Item>& items, ListLimit limit = {}) {
    return error_text([&] {
        JsonReader reader(text);
        reader.read_record_list(
            items, limit, read_item, [](const Item& item) { return item.value != 0; }, "Item is incomplete");
        reader.expect_end_of_text();
    });
}

TEST(JsonReaderTest, RecordListsAppendCheckedRecordsWithinTheirLimit) {
    for (const std::string_view empty : {"null", "[]", "[ ]", " [\n] "}) {
        std::vector<Item> items;
        EXPECT_EQ(read_items(empty, items), no_error) << empty;
        EXPECT_TRUE(items.empty()) << empty;
    }

    std::vector<Item> items(1);
    EXPECT_EQ(read_items(R"([{"v":1},{},{"x":[],"v":3}])", items), no_error);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].value, 1u);
    EXPECT_EQ(items[2].value, 5u);
    EXPECT_EQ(items[3].value, 3u);

    std::vector<Item> full(2);
    EXPECT_EQ(read_items(R"([{"v":1}])", full, {3, "Too many items"}), no_error);
    EXPECT_EQ(read_items(R"([{"v":1}])", full, {3, "Too many items"}), "Too many items");
    EXPECT_EQ(read_items("[7]", items, {3, "Too many items"}), "Too many items");

    std::vector<Item> incomplete;
    EXPECT_EQ(read_items(R"([{"v":1},{"v":0},{"v":2}])", incomplete), "Item is incomplete");
    EXPECT_EQ(read_items(R"([{"v":1},null])", incomplete), "Unexpected JSON token at byte 9");
    EXPECT_EQ(read_items(R"({"v":1})", incomplete), "Unexpected JSON token at byte 0");
}

// A long list is sized from the bytes its first items took, not grown by doubling, which
// would copy the whole list over and over and leave up to half its storage unused.
TEST(JsonReaderTest, RecordListsSizeTheirStorageFromTheText) {
    std::string text = "[";
    for (int i = 0; i < 10000; ++i) {
        text += i == 0 ? R"({"v":1})" : R"(,{"v":1})";
    }
    text += "]";
    std::vector<Item> items;
    ASSERT_EQ(read_items(text, items), no_error);
    ASSERT_EQ(items.size(), 10000u);
    EXPECT_LT(items.capacity(), 11000u);

    // Items larger than the first ones still fit: the estimate only ever adds to doubling.
    std::string growing = "[";
    for (int i = 0; i < 1000; ++i) {
        growing += i == 0 ? "" : ",";
        growing += i < 100 ? R"({"v":1})" : R"({"v":1,"padding":"xxxxxxxxxx"})";
    }
    growing += "]";
    std::vector<Item> grown;
    ASSERT_EQ(read_items(growing, grown), no_error);
    EXPECT_EQ(grown.size(), 1000u);
}

TEST(JsonReaderTest, StringListsRefuseNullItemsAndKeepTheirLimit) {
    const auto read = [](std::string_view text, std::vector<std::string>& list) {
        return error_text([&] {
            JsonReader reader(text);
            reader.read_string_list(list, {3, "Too many strings"});
        });
    };
    std::vector<std::string> list;
    EXPECT_EQ(read("null", list), no_error);
    EXPECT_EQ(read(R"(["a","\u00e9"])", list), no_error);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "\xC3\xA9"}));
    EXPECT_EQ(read(R"(["c","d"])", list), "Too many strings");
    std::vector<std::string> other;
    EXPECT_EQ(read(R"(["a",null])", other), "Unexpected JSON token at byte 5");
}

}  // namespace
}  // namespace vantrel
