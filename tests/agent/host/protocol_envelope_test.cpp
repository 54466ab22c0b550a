#include "agent/host/protocol_envelope.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(ProtocolEnvelopeTest, ParseReturnsTypeAndRawPayloadInAnyKeyOrder) {
    const std::string_view document =
        R"( {"payload": {"b":[1,2]} ,"sequence":1,"messageType":"hello\u0052equest","protocolVersion":1} )";
    const auto envelope = parse_envelope(document, 1);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->message_type, "helloRequest");
    EXPECT_EQ(envelope->payload, R"({"b":[1,2]})");
    EXPECT_EQ(envelope->payload.data(), document.data() + document.find('{', 2));
}

TEST(ProtocolEnvelopeTest, ParseRefusesEveryBrokenEnvelope) {
    const auto with = [](std::string_view version, std::string_view type, std::string_view sequence,
                         std::string_view payload) {
        return "{\"protocolVersion\":" + std::string(version) + ",\"messageType\":" + std::string(type) +
               ",\"sequence\":" + std::string(sequence) + ",\"payload\":" + std::string(payload) + "}";
    };
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"sequence 1.0", with("1", "\"t\"", "1.0", "{}")},
        {"sequence 01", with("1", "\"t\"", "01", "{}")},
        {"sequence -1", with("1", "\"t\"", "-1", "{}")},
        {"sequence as a string", with("1", "\"t\"", "\"1\"", "{}")},
        {"another sequence", with("1", "\"t\"", "2", "{}")},
        {"version 2", with("2", "\"t\"", "1", "{}")},
        {"version as a string", with("\"1\"", "\"t\"", "1", "{}")},
        {"array payload", with("1", "\"t\"", "1", "[]")},
        {"string payload", with("1", "\"t\"", "1", "\"{}\"")},
        {"null payload", with("1", "\"t\"", "1", "null")},
        {"type not a string", with("1", "7", "1", "{}")},
        {"type escaping a surrogate", with("1", R"("\ud800")", "1", "{}")},
        {"sequence twice", with("1", "\"t\"", "1", "{},\"sequence\":1")},
        {"payload key escaped", R"({"protocolVersion":1,"messageType":"t","sequence":1,"\u0070ayload":{}})"},
        {"no payload", R"({"protocolVersion":1,"messageType":"t","sequence":1})"},
        {"malformed payload", with("1", "\"t\"", "1", "{\"a\":}")},
        // Not UTF-8, wherever it stands: the type, a member the parsers never read, a key.
        {"type not UTF-8", with("1", "\"t\xff\"", "1", "{}")},
        {"overlong form in a skipped member", with("1", "\"t\"", "1", "{\"x\":\"\xc0\xaf\"}")},
        {"encoded surrogate in a key", with("1", "\"t\"", "1", "{\"\xed\xa0\x80\":1}")},
        {"sequence cut at the end of a string", with("1", "\"t\"", "1", "{\"x\":\"\xe4\xb8\"}")},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(parse_envelope(test.document, 1), std::nullopt) << test.name;
    }
    ASSERT_TRUE(parse_envelope(with("1", "\"t\"", "1", "{}"), 1));
}

}  // namespace
}  // namespace vantrel
