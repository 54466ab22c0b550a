#include "client/agent_messages.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "client/decoding_test_support.h"

namespace vantrel::client {
namespace {

using testing::at_byte;
using testing::decode;
using testing::Decode;
using testing::envelope;
using testing::error_text;
using testing::no_error;
using testing::with;

constexpr Decode hello = decode<parse_hello_message>;
constexpr Decode peek = decode<peek_message_type>;
constexpr Decode snapshot = decode<parse_snapshot_message>;
constexpr Decode delta = decode<parse_delta_message>;
constexpr Decode history = decode<parse_history_page>;
constexpr Decode recent = decode<parse_recent_activity_page>;
constexpr Decode policies = decode<parse_policy_snapshot>;
constexpr Decode operation = decode<parse_policy_operation_result>;
constexpr Decode modules = decode<parse_process_module_snapshot>;
constexpr Decode storage = decode<parse_storage_status>;

struct FrameCase {
    std::string frame;
    Decode decode;
    std::string expected;  // the error text, or no_error
};

void expect_outcomes(std::initializer_list<FrameCase> cases) {
    for (const FrameCase& c : cases) {
        EXPECT_EQ(error_text([&] { c.decode(c.frame); }), c.expected) << c.frame.substr(0, 200);
    }
}

std::optional<AgentError> agent_error_of(Decode decode, std::string_view frame) {
    try {
        decode(frame);
    } catch (const AgentError& error) {
        return error;
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

TEST(AgentMessagesTest, EnvelopeKeysMayComeInAnyOrderAmongUnknownKeysAndWhitespace) {
    const std::string frame =
        " {\"payload\" : {\"elevated\":true,\"selectedVersion\":1,\"agentVersion\":\"1.0.3\"},\n\"sequence\":9,"
        "\t\"extra\":[1,{\"a\":null}],\"messageType\":\"hello\",\r\"protocolVersion\":1} \r\n\t";
    const HelloMessage message = parse_hello_message(frame);
    EXPECT_EQ(message.protocolVersion, 1u);
    EXPECT_EQ(message.messageType, "hello");
    EXPECT_EQ(message.sequence, 9u);
    EXPECT_EQ(message.selectedVersion, 1u);
    EXPECT_EQ(message.agentVersion, "1.0.3");
    EXPECT_TRUE(message.elevated);

    const EnvelopeHeader header = peek_message_type(frame);
    EXPECT_EQ(header.messageType, "hello");
    EXPECT_EQ(header.sequence, 9u);
}

TEST(AgentMessagesTest, EnvelopeFaultsAreReportedInTheirFixedOrder) {
    const std::string good_snapshot = envelope("snapshot", 5, R"({"sequence":5})");
    const std::string null_payload = envelope("snapshot", 5, "null");
    const std::string text_version = with(good_snapshot, R"("protocolVersion":1)", R"("protocolVersion":"1")");
    const std::string version_2 = with(good_snapshot, R"("protocolVersion":1)", R"("protocolVersion":2)");
    expect_outcomes({
        {good_snapshot, snapshot, no_error},
        {good_snapshot + " \t\r\n", snapshot, no_error},
        {"", snapshot, "Unexpected JSON token at byte 0"},
        {" \r\n", peek, "Unexpected JSON token at byte 3"},
        {"[]", peek, "Unexpected JSON token at byte 0"},
        {R"({"protocolVersion":1,"protocolVersion":1,"messageType":"hello","sequence":1,"payload":{}})", hello,
         "Duplicate protocolVersion"},
        {R"({"messageType":"hello","protocolVersion":1,"messageType":"hello","sequence":1,"payload":{}})", hello,
         "Duplicate messageType"},
        {R"({"sequence":1,"protocolVersion":1,"messageType":"hello","sequence":1,"payload":{}})", hello,
         "Duplicate sequence"},
        // The second payload fails before its value, which would not even be JSON, is read.
        {R"({"protocolVersion":1,"messageType":"hello","sequence":1,"payload":{},"payload":nonsense})", peek,
         "Duplicate payload"},
        {R"({"protocolVersion":1,"messageType":"hello","sequence":1})", peek, "Incomplete protocol envelope"},
        {R"({"protocolVersion":1,"sequence":1,"payload":{}})", peek, "Incomplete protocol envelope"},
        {null_payload, snapshot, at_byte("Unexpected JSON token", null_payload.find("null"))},
        {null_payload, peek, no_error},
        {envelope("snapshot", 5, "[]"), peek, no_error},
        {version_2, snapshot, "Unsupported protocol version"},
        {text_version, snapshot, "Expected an unsigned integer at byte 19"},
        {good_snapshot + "{}", snapshot, at_byte("Unexpected data after the JSON value", good_snapshot.size())},
        // Earlier faults win: data after the value before a missing key, a missing key
        // before the version, the version before the message's own check.
        {R"({"protocolVersion":2}{})", peek, "Unexpected data after the JSON value at byte 21"},
        {R"({"protocolVersion":2})", peek, "Incomplete protocol envelope"},
        {with(version_2, "snapshot", "delta"), snapshot, "Unsupported protocol version"},
        {R"({"payload":{"sequence":-1},"payload":{}})", snapshot, "Expected an unsigned integer at byte 23"},
    });
}

TEST(AgentMessagesTest, EnvelopeAndPayloadCountTowardsTheNestingLimit) {
    // The envelope and the payload are two levels: 62 more arrays reach the limit of 64.
    const auto nested_member = [](int depth) {
        return envelope("hello", 1, "{\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
    };
    const std::string too_deep = nested_member(63);
    expect_outcomes({
        {nested_member(62), hello, no_error},
        {too_deep, hello, at_byte("JSON nesting limit exceeded", too_deep.find('[') + 62)},
    });
}

TEST(AgentMessagesTest, EachTypedMessageChecksItsTypeAndItsOwnRules) {
    const std::string cursor = R"("nextBeforeUtc100ns":10,"nextBeforeId":4)";
    expect_outcomes({
        {envelope("snapshot", 7, R"({"sequence":7})"), snapshot, no_error},
        {envelope("snapshot", 0, R"({"sequence":0})"), snapshot, "Invalid snapshot envelope"},
        {envelope("snapshot", 7, R"({"sequence":8})"), snapshot, "Invalid snapshot envelope"},
        {envelope("snapshot", 7, R"({})"), snapshot, "Invalid snapshot envelope"},
        {envelope("delta", 7, R"({"sequence":7})"), snapshot, "Invalid snapshot envelope"},
        {envelope("delta", 7, R"({"previousSequence":6,"sequence":7})"), delta, no_error},
        {envelope("delta", 0, R"({"sequence":0})"), delta, "Invalid delta envelope"},
        {envelope("delta", 7, R"({"sequence":6})"), delta, "Invalid delta envelope"},
        {envelope("snapshot", 7, R"({"sequence":7})"), delta, "Invalid delta envelope"},
        {envelope("historyPage", 2, "{" + cursor + "}"), history, no_error},
        {envelope("recentActivityPage", 2, "{" + cursor + "}"), history, "Invalid history page envelope"},
        {envelope("recentActivityPage", 2, "{" + cursor + "}"), recent, no_error},
        {envelope("historyPage", 2, "{}"), recent, "Invalid recent activity page envelope"},
        {envelope("networkPolicySnapshot", 2, "{}"), policies, no_error},
        {envelope("networkPolicyOperationResult", 2, R"({"requestId":"r"})"), policies,
         "Invalid network policy snapshot envelope"},
        {envelope("networkPolicyOperationResult", 2, R"({"requestId":"r"})"), operation, no_error},
        {envelope("networkPolicyOperationResult", 2, R"({"requestId":""})"), operation,
         "Invalid network policy operation envelope"},
        {envelope("networkPolicyOperationResult", 2, "{}"), operation, "Invalid network policy operation envelope"},
        {envelope("processModuleSnapshot", 2, R"({"processId":1,"creationTime100ns":2,"capturedUtc100ns":3})"), modules,
         no_error},
        {envelope("processModuleSnapshot", 2, R"({"processId":0,"creationTime100ns":2,"capturedUtc100ns":3})"), modules,
         "Invalid process module snapshot envelope"},
        {envelope("processModuleSnapshot", 2, R"({"processId":1,"creationTime100ns":0,"capturedUtc100ns":3})"), modules,
         "Invalid process module snapshot envelope"},
        {envelope("processModuleSnapshot", 2, R"({"processId":1,"creationTime100ns":2,"capturedUtc100ns":0})"), modules,
         "Invalid process module snapshot envelope"},
        {envelope("storageStatus", 2, "{}"), hello, no_error},
        {envelope("storageStatus", 2, R"({"requestId":"r"})"), storage, no_error},
        {envelope("storageStatus", 2, R"({"requestId":""})"), storage, "Invalid storage status envelope"},
        {envelope("processModuleSnapshot", 2, R"({"requestId":"r"})"), storage, "Invalid storage status envelope"},
    });
}

// An agent of an earlier build sends no "salvage" key at all; one that salvaged nothing in its
// run sends null; the latest salvage comes as an object whose time tells it from another.
TEST(AgentMessagesTest, AStorageStatusCarriesTheAgentsReasonAndItsLatestSalvage) {
    const std::string preparing =
        envelope("storageStatus", 2,
                 R"({"requestId":"r-1","retentionDays":7,"databaseBytes":4096,"cacheBytes":512,)"
                 R"("errorCode":"historyPreparing","errorMessage":"The history is being prepared","salvage":null})");
    const StorageStatus status = parse_storage_status(preparing);
    EXPECT_EQ(status.requestId, "r-1");
    EXPECT_EQ(status.retentionDays, 7u);
    EXPECT_EQ(status.databaseBytes, 4096u);
    EXPECT_EQ(status.cacheBytes, 512u);
    EXPECT_EQ(status.errorCode, history_preparing_code);
    EXPECT_EQ(status.errorMessage, "The history is being prepared");
    EXPECT_FALSE(status.salvage);

    const std::string older_agent = envelope(
        "storageStatus", 2,
        R"({"requestId":"r-2","retentionDays":30,"databaseBytes":0,"cacheBytes":0,"errorCode":"","errorMessage":""})");
    EXPECT_FALSE(parse_storage_status(older_agent).salvage);

    const std::string salvaged = envelope(
        "storageStatus", 2,
        R"({"requestId":"r-3","errorCode":"","errorMessage":"","salvage":{"backupPath":"C:\\Data\\vantrel.db.corrupt-9",)"
        R"("rowsCarried":60077,"rowsLeftOut":214,"completedUtc100ns":133500000000000000,"later":[1]}})");
    const std::optional<StorageSalvageRecord> salvage = parse_storage_status(salvaged).salvage;
    ASSERT_TRUE(salvage);
    EXPECT_EQ(*salvage, (StorageSalvageRecord{"C:\\Data\\vantrel.db.corrupt-9", 60077, 214, 133500000000000000}))
        << "an agent that does not say whether the rows could be read read them";

    const std::string unreadable = envelope(
        "storageStatus", 2,
        R"({"requestId":"r-4","errorCode":"","errorMessage":"","salvage":{"backupPath":"C:\\Data\\vantrel.db.corrupt-9",)"
        R"("rowsCarried":0,"rowsLeftOut":0,"completedUtc100ns":133500000000000000,"rowsUnreadable":true,)"
        R"("failure":"SQLite recovery failed: file is not a database"}})");
    EXPECT_EQ(parse_storage_status(unreadable).salvage,
              (StorageSalvageRecord{"C:\\Data\\vantrel.db.corrupt-9", 0, 0, 133500000000000000, true,
                                    "SQLite recovery failed: file is not a database"}));

    const std::string not_an_object = envelope("storageStatus", 2, R"({"requestId":"r","salvage":"x"})");
    expect_outcomes({
        {envelope("storageStatus", 2, R"({"requestId":"r","salvage":{"backupPath":"x","rowsCarried":1}})"), storage,
         "Storage salvage record is incomplete"},
        {not_an_object, storage, at_byte("Unexpected JSON token", not_an_object.find("\"x\""))},
    });
    const std::optional<AgentError> refused = agent_error_of(
        storage, envelope("error", 2, R"({"code":"historyPreparing","message":"Not yet","retryable":true})"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), history_preparing_code);
}

TEST(AgentMessagesTest, PageCursorIsReadInTheOrderOfTheText) {
    const struct {
        std::string members;
        std::string expected;
        bool has_next_page;
    } cases[] = {
        {R"("nextBeforeUtc100ns":null,"nextBeforeId":null)", no_error, false},
        {"", no_error, false},
        {R"("nextBeforeUtc100ns":10,"nextBeforeId":4)", no_error, true},
        {R"("nextBeforeUtc100ns":10,"nextBeforeId":null)", no_error, false},
        {R"("nextBeforeUtc100ns":0,"nextBeforeId":5)", "Invalid history page envelope", true},
        {R"("nextBeforeUtc100ns":10,"nextBeforeId":0)", "Invalid history page envelope", true},
        {R"("nextBeforeId":null,"nextBeforeUtc100ns":10)", "Invalid history page envelope", true},
        // The id is signed: 2^63 reads as negative.
        {R"("nextBeforeUtc100ns":10,"nextBeforeId":9223372036854775808)", "Invalid history page envelope", true},
    };
    for (const auto& c : cases) {
        const std::string frame = envelope("historyPage", 2, "{" + c.members + "}");
        EXPECT_EQ(error_text([&] { parse_history_page(frame); }), c.expected) << c.members;
        if (c.expected == no_error) {
            const HistoryPage page = parse_history_page(frame);
            EXPECT_EQ(page.hasNextPage, c.has_next_page) << c.members;
        }
    }
    const HistoryPage page =
        parse_history_page(envelope("historyPage", 2, R"({"nextBeforeUtc100ns":10,"nextBeforeId":4})"));
    EXPECT_EQ(page.nextBeforeUtc100ns, 10u);
    EXPECT_EQ(page.nextBeforeId, 4);
}

TEST(AgentMessagesTest, AnAgentRefusalReachesTheCallerWithTheAgentsOwnWords) {
    const std::string refusal = envelope(
        "error", 2, R"({"code":"invalidQueryRequest","message":"The query request is invalid.","retryable":false})");
    const std::string retryable =
        envelope("error", 2, R"({"retryable":true,"message":"","code":"historyUnavailable"})");
    for (const Decode typed : {snapshot, delta, history, recent, policies, operation, modules}) {
        const std::optional<AgentError> refused = agent_error_of(typed, refusal);
        ASSERT_TRUE(refused);
        EXPECT_STREQ(refused->what(), "The query request is invalid.");
        EXPECT_EQ(refused->code(), "invalidQueryRequest");
        EXPECT_FALSE(refused->retryable());

        const std::optional<AgentError> busy = agent_error_of(typed, retryable);
        ASSERT_TRUE(busy);
        EXPECT_STREQ(busy->what(), "historyUnavailable");
        EXPECT_TRUE(busy->retryable());
    }
    // Neither the handshake's decoder nor the peek checks the type.
    EXPECT_EQ(parse_hello_message(refusal).messageType, "error");
    EXPECT_EQ(peek_message_type(refusal).messageType, "error");
}

TEST(AgentMessagesTest, AnErrorFrameOutsideTheAgentsFormIsAWrongReplyAfterTheEarlierChecks) {
    const std::string numeric_code = envelope("error", 2, R"({"code":5,"message":"m","retryable":false})");
    expect_outcomes({
        {numeric_code, history, "Invalid history page envelope"},
        {envelope("error", 2, R"({"code":"c","message":"m","retryable":null})"), modules,
         "Invalid process module snapshot envelope"},
        {envelope("error", 2, R"({"code":"c","message":"m"})") + "x", history,
         at_byte("Unexpected data after the JSON value", envelope("error", 2, R"({"code":"c","message":"m"})").size())},
        {with(envelope("error", 2, R"({"code":"c"})"), R"("protocolVersion":1)", R"("protocolVersion":3)"), history,
         "Unsupported protocol version"},
        {envelope("error", 2, "null"), history,
         at_byte("Unexpected JSON token", envelope("error", 2, "null").find("null"))},
    });
    EXPECT_FALSE(agent_error_of(history, numeric_code));

    // An error without a code or message still says which reply was wrong.
    const std::optional<AgentError> silent = agent_error_of(recent, envelope("error", 2, "{}"));
    ASSERT_TRUE(silent);
    EXPECT_STREQ(silent->what(), "Invalid recent activity page envelope");
    EXPECT_EQ(silent->code(), "");
}

// A number too large for its field fails at the byte after its digits rather than keeping
// its low bits, so a wrong version, process id or port never passes a check.
TEST(AgentMessagesTest, NumbersTooLargeForTheirFieldAreRefused) {
    const std::string endpoint4 = R"({"family":4,"addressHex":"0a000005","scopeId":0,"port":443,"addressName":null})";
    const std::string flow = R"({"id":1,"process":{"processId":41,"creationTime100ns":1},"application":{"value":"a"},)"
                             R"("local":)" +
                             endpoint4 + R"(,"remote":)" + endpoint4 + R"(,"protocol":6})";
    const std::string delta_text = envelope("delta", 3, R"({"sequence":3,"flows":[)" + flow + "]}");
    const std::string process = R"({"processId":41,"parent":{"processId":40,"creationTime100ns":0}})";
    const std::string snapshot_text = envelope("snapshot", 3, R"({"sequence":3,"processes":[)" + process + "]}");
    const std::string policy = R"({"policyId":"p","targetFamily":4,"lastErrorCode":5,"filterCount":2})";
    const std::string policies_text =
        envelope("networkPolicySnapshot", 2, R"({"policies":[)" + policy + R"(],"actualFilterCount":2})");
    const std::string modules_text =
        envelope("processModuleSnapshot", 2, R"({"processId":41,"creationTime100ns":2,"capturedUtc100ns":3})");
    const std::string hello_text = envelope("hello", 1, R"({"selectedVersion":1})");

    const struct {
        std::string frame;
        std::string_view field;  // as written in `frame`
        std::string_view too_large;
        Decode decode;
    } cases[] = {
        {hello_text, R"("selectedVersion":1)", "4294967297", hello},
        {modules_text, R"("processId":41)", "4294967337", modules},
        {delta_text, R"("port":443)", "65979", delta},
        {delta_text, R"("family":4)", "260", delta},
        {delta_text, R"("scopeId":0)", "4294967296", delta},
        {delta_text, R"("protocol":6)", "262", delta},
        {delta_text, R"("processId":41)", "4294967337", delta},
        {snapshot_text, R"("processId":41)", "4294967337", snapshot},
        {snapshot_text, R"("processId":40)", "4294967336", snapshot},
        {policies_text, R"("targetFamily":4)", "260", policies},
        {policies_text, R"("lastErrorCode":5)", "4294967301", policies},
        {policies_text, R"("filterCount":2)", "4294967298", policies},
        {policies_text, R"("actualFilterCount":2)", "4294967298", policies},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text([&] { c.decode(c.frame); }), no_error) << c.field;
        const std::string key(c.field.substr(0, c.field.find(':') + 1));
        const std::string frame = with(c.frame, c.field, key + std::string(c.too_large));
        const std::size_t end_of_digits = frame.find(key + std::string(c.too_large)) + key.size() + c.too_large.size();
        EXPECT_EQ(error_text([&] { c.decode(frame); }), at_byte("Unsigned integer is out of range", end_of_digits))
            << frame;
    }

    EXPECT_EQ(parse_hello_message(with(hello_text, ":1}", ":4294967295}")).selectedVersion, 4294967295u);
    EXPECT_EQ(parse_delta_message(with(delta_text, "443", "65535")).flows[0].local.port, 65535u);
}

}  // namespace
}  // namespace vantrel::client
