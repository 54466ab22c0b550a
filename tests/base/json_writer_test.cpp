#include "base/json_writer.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/envelope_writer.h"

namespace vantrel {
namespace {

using namespace std::string_view_literals;

// Every member brings its own comma and key, nested objects and arrays included, and an
// absent optional value is written as null under its key.
TEST(JsonObjectWriterTest, PlacesCommasAndKeysItself) {
    std::string out;
    JsonObjectWriter object(out);
    object.number("u", 18446744073709551615u);
    object.signed_number("i", -5);
    object.boolean("b", false);
    object.string("s", "a\"b");
    object.string("w", std::wstring_view(L"\u00e9"));
    object.null("n");
    object.optional_number("some", 7);
    object.optional_number("none", std::nullopt);
    object.optional_signed_number("negative", -1);
    object.optional_signed_number("nothing", std::nullopt);
    JsonObjectWriter nested(object.member("o"));
    nested.end();
    append_array(object.member("a"), std::array{1, 2},
                 [](std::string& text, int value) { append_signed(text, value); });
    JsonObjectWriter last(object.member("last"));
    last.boolean("x", true);
    last.end();
    object.end();
    EXPECT_EQ(out, R"({"u":18446744073709551615,"i":-5,"b":false,"s":"a\"b","w":")"
                   "\xc3\xa9"
                   R"(","n":null,"some":7,)"
                   R"("none":null,"negative":-1,"nothing":null,"o":{},"a":[1,2],"last":{"x":true}})");
}

TEST(JsonObjectWriterTest, AnEmptyObjectIsTwoBraces) {
    std::string out = "x";
    JsonObjectWriter object(out);
    object.end();
    EXPECT_EQ(out, "x{}");
}

TEST(JsonWriterTest, EscapeJsonStringFollowsTheProtocolTable) {
    const struct {
        std::string_view utf8;
        std::string_view json;
    } cases[] = {
        {""sv, "\"\""sv},
        {"plain"sv, "\"plain\""sv},
        {"\""sv, "\"\\\"\""sv},
        {"\\"sv, "\"\\\\\""sv},
        {"\b\t\n\f\r"sv, "\"\\b\\t\\n\\f\\r\""sv},
        {"\0"sv, "\"\\u0000\""sv},
        {"\x0b"sv, "\"\\u000b\""sv},
        {"\x1f"sv, "\"\\u001f\""sv},
        {"a/b\x7f"sv, "\"a/b\x7f\""sv},
        {"\xc3\xa9\xf0\x9f\x98\x80\xff"sv, "\"\xc3\xa9\xf0\x9f\x98\x80\xff\""sv},
        {"x\"y\\z\x01"sv, "\"x\\\"y\\\\z\\u0001\""sv},
    };
    for (const auto& test : cases) {
        std::string out;
        escape_json_string(out, test.utf8);
        EXPECT_EQ(out, test.json);
    }
}

TEST(JsonWriterTest, NumbersArePlainDecimalByWidth) {
    std::string out;
    const std::uint8_t small = 6;
    append_unsigned(out, small);
    out += ',';
    append_unsigned(out, 0);
    out += ',';
    append_unsigned(out, std::numeric_limits<std::uint64_t>::max());
    out += ',';
    append_signed(out, -1);
    out += ',';
    append_signed(out, std::numeric_limits<std::int64_t>::min());
    out += ',';
    append_signed(out, 1234567);
    out += ',';
    append_bool(out, true);
    out += ',';
    append_bool(out, false);
    EXPECT_EQ(out, "6,0,18446744073709551615,-1,-9223372036854775808,1234567,true,false");
}

TEST(JsonWriterTest, HexBytesAreLowerCaseTwoDigitsPerByte) {
    std::string out;
    const std::array<std::uint8_t, 4> ipv4 = {192, 168, 1, 10};
    append_hex_bytes(out, ipv4);
    const std::array<std::uint8_t, 3> mixed = {0x00, 0xAB, 0xF0};
    append_hex_bytes(out, mixed);
    append_hex_bytes(out, {});
    EXPECT_EQ(out, "\"c0a8010a\"\"00abf0\"\"\"");
}

TEST(EnvelopeWriterTest, WritesTheFixedPrefixAndClosesBothObjects) {
    std::string out;
    EnvelopeWriter snapshot(out, "snapshot", 7);
    snapshot.payload().number("sequence", 7);
    snapshot.end();
    EXPECT_EQ(out, R"({"protocolVersion":1,"messageType":"snapshot","sequence":7,"payload":{"sequence":7}})");

    out.clear();
    EnvelopeWriter hello(out, "hello", 0);
    hello.end();
    EXPECT_EQ(out, R"({"protocolVersion":1,"messageType":"hello","sequence":0,"payload":{}})");
}

}  // namespace
}  // namespace vantrel
