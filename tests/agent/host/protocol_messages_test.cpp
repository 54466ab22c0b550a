#include "agent/host/protocol_messages.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agent/host/golden_file.h"

namespace vantrel {
namespace {

using namespace std::string_view_literals;
using testing::read_golden_file;

TEST(ProtocolMessagesTest, HelloOmitsTheDiagnosticKeyOutsideDiagnosticModes) {
    EXPECT_EQ(write_hello(41, true, false), read_golden_file("hello.json"));
}

TEST(ProtocolMessagesTest, HelloOfADiagnosticModeCarriesTheDiagnosticKey) {
    EXPECT_EQ(write_hello(1, false, true), read_golden_file("hello-diagnostic.json"));
}

TEST(ProtocolMessagesTest, ErrorEscapesItsUtf8MessageByTheProtocolTable) {
    const std::string_view message =
        "database \"C:\\ProgramData\\Vantrel\\history.db\" is locked/busy\n\t\x0b\x1f\x7f\xc3\xa9\r\b\f\0"sv;
    EXPECT_EQ(write_error(2, history_unavailable_code, message, true), read_golden_file("error.json"));
}

TEST(ProtocolMessagesTest, StorageStatusPrintsFullWidthNumbersAndEmptyTexts) {
    EXPECT_EQ(write_storage_status(UINT64_MAX, "req-7/\xce\xb1", UINT32_MAX, UINT64_MAX, 0, "", ""),
              read_golden_file("storage-status.json"));
}

TEST(ProtocolMessagesTest, FixedErrorRepliesKeepTheirTexts) {
    EXPECT_EQ(write_error(1, incompatible_protocol_error.code, incompatible_protocol_error.message,
                          incompatible_protocol_error.retryable),
              "{\"protocolVersion\":1,\"messageType\":\"error\",\"sequence\":1,\"payload\":{\"code\":"
              "\"incompatibleProtocol\",\"message\":\"The client and Agent do not share a supported protocol "
              "version.\",\"retryable\":false}}");
}

TEST(ProtocolMessagesTest, ProcessModuleSnapshotRepeatsTheRequestAndListsModulesInOrder) {
    ProcessModuleList list;
    list.captured_utc_100ns = 133000000012345678;
    list.modules = {
        {L"Chat.exe", L"C:\\Apps\\Chat.exe", 0x7ff6a0000000, UINT32_MAX, true},
        {L"\u00dcbersetzer.dll", L"C:\\Apps\\\u00dcbersetzer.dll", UINT64_MAX, 2019328, false},
    };
    EXPECT_EQ(write_process_module_snapshot(2, 4321, 133000000000000000, list),
              read_golden_file("process-module-snapshot.json"));
}

TEST(ProtocolMessagesTest, FailedModuleCaptureHasItsErrorAndNoModules) {
    EXPECT_EQ(write_process_module_snapshot(2, 4321, 7, module_list_error(5, 133000000012345678)),
              R"({"protocolVersion":1,"messageType":"processModuleSnapshot","sequence":2,"payload":{"processId":4321,)"
              R"("creationTime100ns":7,"capturedUtc100ns":133000000012345678,"errorCode":"accessDenied",)"
              R"("errorMessage":"Windows denied access to the process modules.","modules":[]}})");
}

NetworkPolicy target_policy() {
    return {"0f3c2a9e-1b7d-4c55-9a61-2f0e8d4b7c10",
            PolicyScope::target,
            "file:c:\\apps\\chat.exe",
            "Chat \"Beta\" \xc3\xa9/\xc3\xbc",
            4,
            {192, 168, 1, 10},
            true,
            133000000000000000,
            133000000050000000,
            "liveView",
            EnforcementState::enforced,
            0,
            "",
            133000000050000001,
            2,
            {{0, "c:\\apps\\chat.exe", "C:\\Apps\\Chat.exe"},
             {0, "c:\\apps\\chat-helper.exe", "C:\\Apps\\Chat-Helper.exe"}}};
}

NetworkPolicy failed_policy_without_target() {
    return {"p-2",
            PolicyScope::application,
            "file:c:\\tools\\sync.exe",
            "",
            0,
            {},
            true,
            1,
            2,
            "",
            EnforcementState::failed,
            0x80320009,
            "The filter could not be added.\r\n",
            3,
            0,
            {{0, "c:\\tools\\sync.exe", "C:\\Tools\\Sync.exe"}}};
}

TEST(ProtocolMessagesTest, NetworkPolicySnapshotWritesTargetsAndTheirAbsence) {
    const std::vector<NetworkPolicy> policies{target_policy(), failed_policy_without_target()};
    EXPECT_EQ(write_network_policy_snapshot(2, policies, 2, 0), read_golden_file("network-policy-snapshot.json"));
    EXPECT_EQ(write_network_policy_snapshot(2, {}, 0, 1753),
              R"({"protocolVersion":1,"messageType":"networkPolicySnapshot","sequence":2,"payload":{"policies":[],)"
              R"("actualFilterCount":0,"inspectionErrorCode":1753}})");
}

TEST(ProtocolMessagesTest, NetworkPolicyOperationResultCarriesThePolicyOrNull) {
    const NetworkPolicy policy{"p-6",
                               PolicyScope::target,
                               "file:c:\\apps\\chat.exe",
                               "Chat",
                               6,
                               {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff},
                               true,
                               10,
                               11,
                               "history",
                               EnforcementState::applying,
                               0,
                               "",
                               0,
                               0,
                               {}};
    EXPECT_EQ(write_network_policy_operation_result(2, "r-\"7\"", policy, "", "", false),
              read_golden_file("network-policy-operation-result.json"));
    EXPECT_EQ(write_network_policy_operation_result(2, "", std::nullopt, network_policy_unavailable_code,
                                                    "The WFP engine stopped.", true),
              R"({"protocolVersion":1,"messageType":"networkPolicyOperationResult","sequence":2,"payload":{)"
              R"("requestId":"","policy":null,"errorCode":"networkPolicyUnavailable",)"
              R"("errorMessage":"The WFP engine stopped.","retryable":true}})");
}

}  // namespace
}  // namespace vantrel
