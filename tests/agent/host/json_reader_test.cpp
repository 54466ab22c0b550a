#include "agent/host/json_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::string_view_literals;

// A member value of the top-level object lies at depth 0, so in these texts `inner`
// lies at depth `depth`.
std::string inside_arrays(int depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string inside_objects(int depth, std::string_view inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"k\":";
    }
    return text + std::string(inner) + std::string(depth, '}');
}

std::string member(std::string_view value) {
    return "{\"a\":" + std::string(value) + "}";
}

struct LookupCase {
    const char* name;
    std::string document;
    std::string_view key;
    std::optional<std::string> value;  // owned: some come from temporaries
};

TEST(JsonReaderTest, FindJsonKeyAcceptsExactlyTheScannerGrammar) {
    const LookupCase cases[] = {
        {"number", R"({"a":1})", "a", "1"},
        {"whitespace of six kinds", " \t\r\n\v\f{ \"a\" :\v[1 ,\f2] }\r\n", "a", "[1 ,\f2]"},
        {"object value is raw text", R"({"b":true,"a":{"x":"y"}})", "a", R"({"x":"y"})"},
        {"later key", R"({"a":null,"b":"t"})", "b", R"("t")"},
        {"missing key", R"({"a":1})", "b", std::nullopt},
        {"empty object", "{}", "a", std::nullopt},
        {"duplicate top-level key", R"({"a":1,"a":1})", "a", std::nullopt},
        {"duplicate nested key is not looked for", R"({"a":{"b":1,"b":2}})", "a", R"({"b":1,"b":2})"},
        {"top-level trailing comma", R"({"a":1,})", "a", "1"},
        {"two trailing commas", R"({"a":1,,})", "a", std::nullopt},
        {"leading comma", R"({,"a":1})", "a", std::nullopt},
        {"nested trailing comma", R"({"a":{"b":1,}})", "a", std::nullopt},
        {"array trailing comma", R"({"a":[1,]})", "a", std::nullopt},
        {"data after the object", R"({"a":1}x)", "a", std::nullopt},
        {"second object", R"({"a":1}{})", "a", std::nullopt},
        {"not an object", "[1]", "a", std::nullopt},
        {"empty document", "", "a", std::nullopt},
        {"unclosed object", R"({"a":1)", "a", std::nullopt},
        {"malformed other member", R"({"b":tru,"a":1})", "a", std::nullopt},
        {"leading zero elsewhere", R"({"b":01,"a":1})", "a", std::nullopt},
        {"escaped key does not match", R"({"\u0061":1})", "a", std::nullopt},
        {"keys compare raw", R"({"\u0061":1})", R"(\u0061)", "1"},
        {"raw control byte", "{\"a\":\"x\ny\"}", "a", std::nullopt},
        {"unknown escape", R"({"a":"\x"})", "a", std::nullopt},
        {"short unicode escape", R"({"a":"\u12g4"})", "a", std::nullopt},
        {"every escape", R"({"a":"\"\\\/\b\f\n\r\t\uABcd"})", "a", R"("\"\\\/\b\f\n\r\t\uABcd")"},
        {"raw non-ASCII bytes", "{\"a\":\"\xff\xc3\"}", "a", "\"\xff\xc3\""},
        {"full number", R"({"a":-0.5e+10})", "a", "-0.5e+10"},
        {"exponent without sign", R"({"a":2E7})", "a", "2E7"},
        {"fraction without digits", R"({"a":1.})", "a", std::nullopt},
        {"fraction without integer", R"({"a":.5})", "a", std::nullopt},
        {"exponent without digits", R"({"a":1e})", "a", std::nullopt},
        {"plus sign", R"({"a":+1})", "a", std::nullopt},
        {"lone minus", R"({"a":-})", "a", std::nullopt},
        {"literal", R"({"a":false})", "a", "false"},
        {"cut literal", R"({"a":nul})", "a", std::nullopt},
        {"literal run on", R"({"a":truex})", "a", std::nullopt},
        {"unquoted key", R"({a:1})", "a", std::nullopt},
        {"value at depth 32", member(inside_arrays(32, "1")), "a", inside_arrays(32, "1")},
        {"empty array at depth 32", member(inside_arrays(32, "[]")), "a", inside_arrays(32, "[]")},
        {"value at depth 33", member(inside_arrays(33, "1")), "a", std::nullopt},
        {"empty array at depth 33", member(inside_arrays(33, "[]")), "a", std::nullopt},
        {"member at depth 32", member(inside_objects(32, "true")), "a", inside_objects(32, "true")},
        {"empty object at depth 32", member(inside_objects(32, "{}")), "a", inside_objects(32, "{}")},
        {"member at depth 33", member(inside_objects(32, "{\"k\":1}")), "a", std::nullopt},
    };
    for (const LookupCase& test : cases) {
        EXPECT_EQ(find_json_key(test.document, test.key), test.value) << test.name;
    }
}

TEST(JsonReaderTest, FindJsonKeyRefusesDocumentsOverHalfAMebibyte) {
    const std::string head = "{\"a\":1,\"pad\":\"";
    const std::string largest = head + std::string(max_request_document_bytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(largest.size(), 524288u);
    EXPECT_EQ(find_json_key(largest, "a"), "1");
    EXPECT_EQ(find_json_key(largest + " ", "a"), std::nullopt);
}

TEST(JsonReaderTest, KeysOccurOnceLooksAtKeysOnly) {
    const struct {
        const char* name;
        std::string_view text;
        bool once;
    } cases[] = {
        {"distinct", R"({"scope":0,"displayName":"x"})", true},
        {"missing names are fine", R"({"other":1})", true},
        {"duplicate", R"({"scope":0,"scope":0})", false},
        {"duplicate nested key", R"({"scope":0,"x":{"scope":1}})", false},
        {"duplicate in an array of objects", R"({"x":[{"scope":1},{"scope":2}]})", false},
        {"value equal to a key name", R"({"displayName":"scope","scope":0})", true},
        {"value ending in an escaped quote and a key name", R"({"displayName":"a\"scope","scope":0})", true},
        {"array of key names", R"({"imagePaths":["scope","scope"],"scope":0})", true},
        {"value containing the name", R"({"displayName":"my scope app","scope":0})", true},
        {"escaped key name is another key", R"({"\u0073cope":1,"scope":0})", true},
        {"malformed", R"({"scope":0)", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(keys_occur_once(test.text, {"displayName", "scope"}), test.once) << test.name;
    }
}

TEST(JsonReaderTest, GetUnsignedFieldReadsDigitsOnly) {
    const struct {
        std::string_view value;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const auto& test : cases) {
        const std::string document = "{\"n\":" + std::string(test.value) + "}";
        EXPECT_EQ(get_unsigned_field(document, "n"), test.number) << test.value;
    }
    EXPECT_EQ(get_unsigned_field(R"({"m":1})", "n"), std::nullopt);
}

TEST(JsonReaderTest, GetStringFieldDecodesTheFirstString) {
    const struct {
        std::string value;
        std::optional<std::string_view> decoded;
    } cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("\"\\\/")", "\"\\/"},
        {R"("\u0041\u00e9\u4E2D")", "A\xc3\xa9\xe4\xb8\xad"},
        {R"("a\u0000b")", std::nullopt},
        {R"("\t")", std::nullopt},
        {R"("\ud800")", std::nullopt},
        {R"("\uDFFF")", std::nullopt},
        {R"("\ud83d\ude00")", std::nullopt},
        {"\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},
        {R"(["first","second"])", "first"},
        {R"({"key":"value"})", "key"},
        {"12", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& test : cases) {
        const std::string document = "{\"s\":" + test.value + "}";
        EXPECT_EQ(get_string_field(document, "s"), test.decoded) << test.value;
    }
}

// No text of a request may hold a control character, however it is escaped; DEL and the
// controls from U+0080 on are characters a file name may hold.
TEST(JsonReaderTest, StringGettersRefuseEveryControlCharacter) {
    const auto hex = [](unsigned byte) {
        constexpr char digits[] = "0123456789abcdef";
        return std::string("\\u00") + digits[byte >> 4] + digits[byte & 0xF];
    };
    std::vector<std::string> controls = {"\\b", "\\f", "\\n", "\\r", "\\t"};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        controls.push_back(hex(byte));
    }
    for (const std::string& control : controls) {
        SCOPED_TRACE(control);
        const std::string text = "c:\\\\x" + control + ".exe";
        EXPECT_EQ(get_string_field("{\"s\":\"" + text + "\"}", "s"), std::nullopt);
        EXPECT_EQ(get_string_array_field("{\"a\":[\"c:\\\\ok.exe\",\"" + text + "\"]}", "a"), std::nullopt);
    }
    for (const std::string_view allowed : {"\x7f"sv, "\\u007F"sv, "\\u0085"sv, "\xc2\x85"sv}) {
        SCOPED_TRACE(allowed);
        const std::string document = "{\"s\":\"x" + std::string(allowed) + "\"}";
        EXPECT_TRUE(get_string_field(document, "s"));
    }
}

// A name a program gives itself for the user keeps the tabs and line breaks its version
// resource lays it out with, however they are escaped, and no other control character.
TEST(JsonReaderTest, ShownNamesKeepTabsAndLineBreaksOnly) {
    const struct {
        std::string_view escaped;
        std::optional<std::string_view> decoded;
    } cases[] = {
        {"\\t", "Tab\tApp"},      {"\\u0009", "Tab\tApp"},   {"\\n", "Tab\nApp"},       {"\\u000A", "Tab\nApp"},
        {"\\r\\n", "Tab\r\nApp"}, {"\\u0000", std::nullopt}, {"\\u0001", std::nullopt}, {"\\b", std::nullopt},
        {"\\f", std::nullopt},    {"\\u000b", std::nullopt}, {"\\u001b", std::nullopt}, {"\\u001F", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.escaped);
        const std::string document = "{\"s\":\"Tab" + std::string(test.escaped) + "App\"}";
        EXPECT_EQ(get_string_field(document, "s", TextKind::shown_name), test.decoded);
        EXPECT_EQ(get_string_field(document, "s"), std::nullopt);  // an identifier takes none of them
    }
}

// An optional text that is there must read: only a missing member, or one whose value
// holds no string, stands for the empty default.
TEST(JsonReaderTest, OptionalStringFieldRefusesATextThatIsThereButDoesNotRead) {
    const struct {
        std::string members;
        std::optional<std::string_view> read;
    } cases[] = {
        {R"("other":"x")", ""},
        {R"("s":null)", ""},
        {R"("s":7)", ""},
        {R"("s":"")", ""},
        {R"("s":"c0a8010a")", "c0a8010a"},
        {R"("s":"zz")", "zz"},
        {R"("s":"\u0000")", std::nullopt},
        {R"("s":"c0a8\t010a")", std::nullopt},
        {R"("s":"\ud800")", std::nullopt},
        {"\"s\":\"" + std::string(4097, 'a') + "\"", std::nullopt},
        {R"("s":["\u0000"])", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.members);
        EXPECT_EQ(get_optional_string_field("{" + test.members + "}", "s"), test.read);
    }
}

TEST(JsonReaderTest, GetStringFieldAllowsAtMost4096DecodedBytes) {
    const auto field = [](const std::string& content) { return get_string_field("{\"s\":\"" + content + "\"}", "s"); };
    EXPECT_EQ(field(std::string(4096, 'x')), std::string(4096, 'x'));
    EXPECT_EQ(field(std::string(4097, 'x')), std::nullopt);

    // The limit counts decoded bytes: each escape below decodes to two.
    std::string escaped;
    for (int i = 0; i < 2048; ++i) {
        escaped += "\\u00e9";
    }
    EXPECT_EQ(field(escaped)->size(), 4096u);
    EXPECT_EQ(field(escaped + "x"), std::nullopt);
}

TEST(JsonReaderTest, GetStringArrayFieldReadsUpTo64Strings) {
    const auto array_of = [](int count) {
        std::string text = "{\"a\":[";
        for (int i = 0; i < count; ++i) {
            text += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
        }
        return text + "]}";
    };
    EXPECT_EQ(get_string_array_field(array_of(64), "a")->size(), 64u);
    EXPECT_EQ(get_string_array_field(array_of(65), "a"), std::nullopt);

    using Strings = std::vector<std::string>;
    const struct {
        std::string_view document;
        std::optional<Strings> strings;
    } cases[] = {
        {R"({"a":[]})", Strings{}},
        {"{\"a\":[ \"x\" ,\r\n\t\"y\\\"z\" ]}", Strings{"x", "y\"z"}},
        {R"({"a":["\u00e9\\"]})", Strings{"\xc3\xa9\\"}},
        {R"({"a":[1]})", std::nullopt},
        {R"({"a":["x",null]})", std::nullopt},
        {R"({"a":[["x"]]})", std::nullopt},
        {R"({"a":["\ud800"]})", std::nullopt},
        {R"({"a":"x"})", std::nullopt},
        {R"({"a":{"x":"y"}})", std::nullopt},
        {"{\"a\":[\v\"x\"]}", std::nullopt},  // the scanner allows VT here, the array reader does not
        {R"({"b":[]})", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(get_string_array_field(test.document, "a"), test.strings) << test.document;
    }

    const std::string long_element = "{\"a\":[\"" + std::string(4097, 'x') + "\"]}";
    EXPECT_EQ(get_string_array_field(long_element, "a"), std::nullopt);
}

}  // namespace
}  // namespace vantrel
