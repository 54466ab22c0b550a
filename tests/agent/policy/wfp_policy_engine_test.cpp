#include "agent/policy/wfp_policy_engine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/policy/wfp_filter_key.h"
#include "compat/win32_compat.h"
#include "support/agent/recording_wfp_api.h"

namespace vantrel {

void PrintTo(const WfpEngineResult& result, std::ostream* out) {
    *out << "{active " << result.filters_active << ", code " << result.error_code << ", count " << result.filter_count
         << ", stage " << static_cast<int>(result.stage) << "}";
}

void PrintTo(const WfpFilterInspection& inspection, std::ostream* out) {
    *out << "{opened " << inspection.engine_opened << ", provider " << inspection.provider_present << ", sublayer "
         << inspection.sublayer_present << ", count " << inspection.filter_count << ", code " << inspection.error_code
         << "}";
}

namespace {

using testing::RecordingWfpApi;
using Calls = std::vector<std::string>;

constexpr GUID provider_key = {0x5a8a6f50, 0xd75f, 0x4a54, {0xa7, 0x6c, 0x6a, 0xb7, 0x94, 0x25, 0x5e, 0x31}};
constexpr GUID sublayer_key = {0x736ee8f8, 0x2e7a, 0x49dd, {0xaf, 0x31, 0x51, 0x04, 0x5e, 0xef, 0x74, 0x8c}};
constexpr GUID other_provider = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr DWORD filter_not_found = static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND);
constexpr DWORD already_exists = static_cast<DWORD>(FWP_E_ALREADY_EXISTS);

const std::wstring notepad = L"c:\\windows\\notepad.exe";
const std::wstring browser = L"c:\\program files\\browser\\browser.exe";

WfpPolicyRequest request(std::string id, std::vector<std::wstring> paths) {
    return {std::move(id), std::move(paths), std::nullopt};
}

WfpPolicyRequest target_request(std::string id, std::uint8_t family, std::vector<std::uint8_t> address) {
    WfpTarget target{family, {}};
    std::ranges::copy(address, target.address.begin());
    return {std::move(id), {notepad}, target};
}

std::vector<GUID> layers_of(const RecordingWfpApi& api) {
    std::vector<GUID> layers;
    for (const auto& [id, filter] : api.filters) {
        layers.push_back(filter.layer);
    }
    return layers;
}

std::vector<UINT64> ids_of(const RecordingWfpApi& api) {
    std::vector<UINT64> ids;
    for (const auto& [id, filter] : api.filters) {
        ids.push_back(id);
    }
    return ids;
}

class WfpPolicyEngineTest : public ::testing::Test {
protected:
    void open() {
        ASSERT_EQ(engine.open(), (WfpEngineResult{true, 0, 0, WfpStage::none}));
        api.calls.clear();
    }

    RecordingWfpApi api;
    WfpPolicyEngine engine{api};
};

TEST_F(WfpPolicyEngineTest, OpenRegistersProviderAndSublayerInOneDynamicSession) {
    EXPECT_EQ(engine.open(), (WfpEngineResult{true, 0, 0, WfpStage::none}));

    EXPECT_EQ(api.calls,
              (Calls{"engine_open", "transaction_begin", "provider_add", "sublayer_add", "transaction_commit"}));
    ASSERT_EQ(api.opened_sessions.size(), 1u);
    const testing::RecordedSession& session = api.opened_sessions[0];
    EXPECT_TRUE(session.has_record);
    EXPECT_EQ(session.name, L"Vantrel network management");
    EXPECT_EQ(session.description, L"Temporary network controls owned by Vantrel");
    EXPECT_EQ(session.flags, FWPM_SESSION_FLAG_DYNAMIC);
    EXPECT_EQ(session.wait_timeout, 0u);
    EXPECT_TRUE(session.local);
    EXPECT_EQ(session.authn_service, 10u);
    EXPECT_FALSE(session.has_identity);

    ASSERT_TRUE(api.provider);
    EXPECT_EQ(api.provider->key, provider_key);
    EXPECT_EQ(api.provider->name, L"Vantrel");
    EXPECT_EQ(api.provider->description, L"Vantrel user-requested network controls");
    EXPECT_EQ(api.provider->flags, 0u);
    EXPECT_EQ(api.provider->data_size, 0u);
    EXPECT_FALSE(api.provider->has_service);

    ASSERT_TRUE(api.sublayer);
    EXPECT_EQ(api.sublayer->key, sublayer_key);
    EXPECT_EQ(api.sublayer->name, L"Vantrel network controls");
    EXPECT_EQ(api.sublayer->description, L"Explicit and reversible Vantrel block policies");
    EXPECT_EQ(api.sublayer->flags, 0u);
    EXPECT_EQ(api.sublayer->provider, provider_key);
    EXPECT_EQ(api.sublayer->data_size, 0u);
    EXPECT_EQ(api.sublayer->weight, 0x6FFF);
    EXPECT_TRUE(engine.is_open());

    api.calls.clear();
    EXPECT_EQ(engine.open(), (WfpEngineResult{true, 0, 0, WfpStage::none}));
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(WfpPolicyEngineTest, FailedOpenLeavesNoSessionBehind) {
    struct Case {
        const char* call;
        DWORD code;
        WfpStage stage;
        bool aborts;
    };
    const Case cases[] = {
        {"engine_open", 1764, WfpStage::session, false},
        {"transaction_begin", 1722, WfpStage::transaction, true},
        {"provider_add", already_exists, WfpStage::objects, true},
        {"sublayer_add", 5, WfpStage::objects, true},
        {"transaction_commit", 1062, WfpStage::objects, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingWfpApi failing;
        failing.fail(c.call, c.code);
        WfpPolicyEngine subject(failing);

        EXPECT_EQ(subject.open(), (WfpEngineResult{false, c.code, 0, c.stage}));
        EXPECT_FALSE(subject.is_open());
        EXPECT_EQ(failing.open_engines(), 0u);
        EXPECT_EQ(failing.count("transaction_abort"), c.aborts ? 1 : 0);
        EXPECT_FALSE(failing.provider);
        EXPECT_FALSE(failing.sublayer);
    }
}

TEST_F(WfpPolicyEngineTest, ApplyWithoutTargetBlocksEachImageOnAllFourLayersInOneTransaction) {
    open();
    EXPECT_EQ(engine.apply(request("abc", {notepad, browser})), (WfpEngineResult{true, 0, 8, WfpStage::none}));

    const Calls per_image = {
        "get_app_id_from_file_name", "filter_add", "filter_add", "filter_add", "filter_add", "free_memory"};
    Calls expected = {"transaction_begin"};
    expected.insert(expected.end(), per_image.begin(), per_image.end());
    expected.insert(expected.end(), per_image.begin(), per_image.end());
    expected.push_back("transaction_commit");
    EXPECT_EQ(api.calls, expected);
    EXPECT_EQ(api.outstanding_memory(), 0u);

    const GUID layers[] = {FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4,
                           FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6};
    ASSERT_EQ(api.filters.size(), 8u);
    auto filter = api.filters.begin();
    for (const std::wstring& path : {notepad, browser}) {
        for (const GUID& layer : layers) {
            const testing::RecordedFilter& added = filter++->second;
            EXPECT_EQ(added.layer, layer);
            EXPECT_EQ(added.key, wfp_filter_key("abc", path, layer));
            EXPECT_EQ(added.name, L"Vantrel block abc");
            EXPECT_EQ(added.description, L"Managed by Vantrel for " + path);
            EXPECT_EQ(added.flags, FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT);
            EXPECT_EQ(added.provider, provider_key);
            EXPECT_EQ(added.sublayer, sublayer_key);
            EXPECT_EQ(added.weight_type, FWP_UINT8);
            EXPECT_EQ(added.weight, 15);
            EXPECT_EQ(added.action, FWP_ACTION_BLOCK);
            EXPECT_EQ(added.raw_context, 0u);
            ASSERT_EQ(added.conditions.size(), 1u);
            EXPECT_EQ(added.conditions[0].field, FWPM_CONDITION_ALE_APP_ID);
            EXPECT_EQ(added.conditions[0].match, FWP_MATCH_EQUAL);
            EXPECT_EQ(added.conditions[0].type, FWP_BYTE_BLOB_TYPE);
            EXPECT_EQ(added.conditions[0].bytes, RecordingWfpApi::app_id_of(path));
        }
    }
}

TEST_F(WfpPolicyEngineTest, ApplyWithTargetBlocksTheAddressOnItsFamilyLayersOnly) {
    open();
    const std::vector<std::uint8_t> v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(engine.apply(target_request("six", 6, v6)), (WfpEngineResult{true, 0, 2, WfpStage::none}));
    EXPECT_EQ(layers_of(api), (std::vector<GUID>{FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6}));
    for (const auto& [id, filter] : api.filters) {
        ASSERT_EQ(filter.conditions.size(), 2u);
        EXPECT_EQ(filter.conditions[1].field, FWPM_CONDITION_IP_REMOTE_ADDRESS);
        EXPECT_EQ(filter.conditions[1].match, FWP_MATCH_EQUAL);
        EXPECT_EQ(filter.conditions[1].type, FWP_BYTE_ARRAY16_TYPE);
        EXPECT_EQ(filter.conditions[1].bytes, v6);
    }

    ASSERT_EQ(engine.remove("six"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
    EXPECT_EQ(engine.apply(target_request("four", 4, {192, 0, 2, 1})), (WfpEngineResult{true, 0, 2, WfpStage::none}));
    EXPECT_EQ(layers_of(api), (std::vector<GUID>{FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4}));
    for (const auto& [id, filter] : api.filters) {
        ASSERT_EQ(filter.conditions.size(), 2u);
        EXPECT_EQ(filter.conditions[1].type, FWP_UINT32);
        EXPECT_EQ(filter.conditions[1].uint32, 0xC0000201u);
    }
}

TEST_F(WfpPolicyEngineTest, ApplyRefusesMalformedRequestsWithoutCallingWfp) {
    open();
    const std::vector<std::wstring> sixty_five(65, notepad);
    struct Case {
        const char* name;
        WfpPolicyRequest request;
    };
    const Case cases[] = {
        {"empty id", request("", {notepad})},
        {"129-byte id", request(std::string(129, 'a'), {notepad})},
        {"no image", request("p", {})},
        {"65 images", request("p", sixty_five)},
        {"empty path", request("p", {L""})},
        {"path too long", request("p", {L"c:\\" + std::wstring(32766, L'a')})},
        {"target family 5", target_request("p", 5, {1, 2, 3, 4})},
        {"network share", request("p", {L"\\\\server\\share\\app.exe"})},
        {"forward-slash share", request("p", {L"//server/share/app.exe"})},
        {"device namespace", request("p", {L"\\\\.\\pipe\\app.exe"})},
        {"extended-length prefix", request("p", {L"\\\\?\\c:\\app.exe"})},
        {"NT object prefix", request("p", {L"\\??\\c:\\app.exe"})},
        {"relative", request("p", {L"app.exe"})},
        {"drive-relative", request("p", {L"c:app.exe"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.apply(c.request), (WfpEngineResult{false, 87, 0, WfpStage::identity}));
    }
    EXPECT_TRUE(api.calls.empty());

    // The longest accepted forms.
    EXPECT_TRUE(engine.apply(request(std::string(128, 'a'), std::vector<std::wstring>(64, notepad))).filters_active);
    EXPECT_TRUE(engine.apply(request("p", {L"c:\\" + std::wstring(32765, L'a')})).filters_active);
}

TEST_F(WfpPolicyEngineTest, ApplyingAgainReplacesThePolicyFiltersInTheSameTransaction) {
    open();
    ASSERT_TRUE(engine.apply(request("p", {notepad, browser})).filters_active);
    const std::vector<UINT64> first = ids_of(api);
    api.calls.clear();

    EXPECT_EQ(engine.apply(request("p", {notepad, browser})), (WfpEngineResult{true, 0, 8, WfpStage::none}));
    EXPECT_EQ(api.count("transaction_begin"), 1);
    EXPECT_EQ(api.count("filter_delete_by_id"), 8);
    EXPECT_EQ(api.count("transaction_commit"), 1);
    EXPECT_EQ(api.calls[1], "filter_delete_by_id");
    EXPECT_EQ(api.filters.size(), 8u);
    for (const UINT64 id : first) {
        EXPECT_FALSE(api.filters.contains(id));
    }
}

TEST_F(WfpPolicyEngineTest, ApplyAndRemoveSkipRecordedFiltersThatSomeoneElseDeleted) {
    open();
    ASSERT_TRUE(engine.apply(request("p", {notepad})).filters_active);
    api.filters.erase(api.filters.begin());

    EXPECT_EQ(engine.apply(request("p", {notepad})), (WfpEngineResult{true, 0, 4, WfpStage::none}));
    EXPECT_EQ(api.filters.size(), 4u);

    api.filters.erase(api.filters.begin());
    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
    EXPECT_TRUE(api.filters.empty());
}

TEST_F(WfpPolicyEngineTest, FailedApplyKeepsThePreviousFiltersAndTheirIds) {
    struct Case {
        const char* call;
        int occurrence;
        DWORD code;
        WfpStage stage;
        bool aborts;
    };
    const Case cases[] = {
        {"transaction_begin", 1, 1722, WfpStage::transaction, false},
        {"filter_delete_by_id", 2, 5, WfpStage::objects, true},
        {"get_app_id_from_file_name", 2, ERROR_FILE_NOT_FOUND, WfpStage::identity, true},
        {"filter_add", 6, already_exists, WfpStage::objects, true},  // the second image's second layer
        {"transaction_commit", 1, 1058, WfpStage::transaction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingWfpApi failing;
        WfpPolicyEngine subject(failing);
        ASSERT_TRUE(subject.open().filters_active);
        ASSERT_TRUE(subject.apply(request("p", {notepad, browser})).filters_active);
        const std::vector<UINT64> first = ids_of(failing);
        failing.calls.clear();
        failing.fail(c.call, c.code, c.occurrence);

        EXPECT_EQ(subject.apply(request("p", {notepad, browser})), (WfpEngineResult{false, c.code, 0, c.stage}));
        EXPECT_EQ(failing.count("transaction_abort"), c.aborts ? 1 : 0);
        EXPECT_EQ(failing.outstanding_memory(), 0u);
        EXPECT_EQ(ids_of(failing), first);

        // The recorded ids still name the installed filters, so a removal deletes them.
        EXPECT_EQ(subject.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
        EXPECT_TRUE(failing.filters.empty());
    }
}

TEST_F(WfpPolicyEngineTest, RemoveDeletesTheRecordedFiltersOnce) {
    open();
    ASSERT_TRUE(engine.apply(request("p", {notepad, browser})).filters_active);
    ASSERT_TRUE(engine.apply(request("q", {notepad})).filters_active);
    api.calls.clear();

    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
    EXPECT_EQ(api.count("filter_delete_by_id"), 8);
    EXPECT_EQ(api.filters.size(), 4u);

    api.calls.clear();
    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
    EXPECT_EQ(engine.remove("never applied"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
    EXPECT_TRUE(api.calls.empty());
}

TEST_F(WfpPolicyEngineTest, FailedRemoveReportsTheFiltersStillInstalled) {
    struct Case {
        const char* call;
        int occurrence;
        DWORD code;
        WfpStage stage;
        bool aborts;
    };
    const Case cases[] = {
        {"transaction_begin", 1, 1722, WfpStage::transaction, false},
        {"filter_delete_by_id", 3, 5, WfpStage::objects, true},
        {"transaction_commit", 1, 1058, WfpStage::transaction, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingWfpApi failing;
        WfpPolicyEngine subject(failing);
        ASSERT_TRUE(subject.open().filters_active);
        ASSERT_TRUE(subject.apply(request("p", {notepad, browser})).filters_active);
        failing.fail(c.call, c.code, c.occurrence);

        EXPECT_EQ(subject.remove("p"), (WfpEngineResult{true, c.code, 8, c.stage}));
        EXPECT_EQ(failing.count("transaction_abort"), c.aborts ? 1 : 0);
        EXPECT_EQ(failing.filters.size(), 8u);

        EXPECT_EQ(subject.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
        EXPECT_TRUE(failing.filters.empty());
    }
}

TEST_F(WfpPolicyEngineTest, CloseEndsTheSessionWithItsFiltersAndForgetsTheirIds) {
    EXPECT_EQ(engine.apply(request("p", {notepad})), (WfpEngineResult{false, 6, 0, WfpStage::session}));
    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 6, 0, WfpStage::session}));

    open();
    ASSERT_TRUE(engine.apply(request("p", {notepad})).filters_active);
    engine.close();

    EXPECT_FALSE(engine.is_open());
    EXPECT_EQ(api.open_engines(), 0u);
    EXPECT_TRUE(api.filters.empty());
    EXPECT_FALSE(api.provider);
    EXPECT_FALSE(api.sublayer);
    EXPECT_EQ(engine.apply(request("p", {notepad})), (WfpEngineResult{false, 6, 0, WfpStage::session}));
    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 6, 0, WfpStage::session}));

    // A new session starts without the old ids: nothing to delete.
    open();
    EXPECT_EQ(engine.remove("p"), (WfpEngineResult{false, 0, 0, WfpStage::none}));
}

TEST_F(WfpPolicyEngineTest, DestructorClosesTheSession) {
    {
        WfpPolicyEngine own(api);
        ASSERT_TRUE(own.open().filters_active);
        ASSERT_TRUE(own.apply(request("p", {notepad})).filters_active);
    }
    EXPECT_EQ(api.open_engines(), 0u);
    EXPECT_TRUE(api.filters.empty());
}

TEST(InspectPolicyFiltersTest, CountsTheProviderFiltersOnTheFourLayersThroughItsOwnSession) {
    RecordingWfpApi api;
    WfpPolicyEngine engine(api);
    ASSERT_TRUE(engine.open().filters_active);
    ASSERT_TRUE(engine.apply(request("p", {notepad, browser})).filters_active);
    ASSERT_TRUE(engine.apply(target_request("q", 4, {192, 0, 2, 1})).filters_active);
    api.install_filters(other_provider, FWPM_LAYER_ALE_AUTH_CONNECT_V4, 3);
    api.install_filters(provider_key, FWPM_CONDITION_ALE_APP_ID, 2);  // not one of the four layers

    EXPECT_EQ(inspect_policy_filters(api), (WfpFilterInspection{true, true, true, 10, 0}));
    ASSERT_EQ(api.opened_sessions.size(), 2u);
    EXPECT_FALSE(api.opened_sessions[1].has_record);
    EXPECT_TRUE(api.opened_sessions[1].local);
    EXPECT_EQ(api.opened_sessions[1].authn_service, 10u);
    EXPECT_EQ(api.open_engines(), 1u);  // the engine's own session stays open
    EXPECT_EQ(api.open_enumerations(), 0u);
    EXPECT_EQ(api.outstanding_memory(), 0u);
    EXPECT_TRUE(engine.is_open());
    EXPECT_EQ(api.filters.size(), 15u);
}

TEST(InspectPolicyFiltersTest, PagesThroughMoreThanOneBatch) {
    RecordingWfpApi api;
    api.provider.emplace().key = provider_key;
    api.install_filters(provider_key, FWPM_LAYER_ALE_AUTH_CONNECT_V6, 300);
    api.install_filters(provider_key, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4, 256);

    EXPECT_EQ(inspect_policy_filters(api), (WfpFilterInspection{true, true, false, 556, 0}));
    // One request per layer, and one more after each full batch.
    EXPECT_EQ(api.count("filter_enum"), 6);
    EXPECT_EQ(api.outstanding_memory(), 0u);
    EXPECT_EQ(api.open_enumerations(), 0u);
    EXPECT_EQ(api.open_engines(), 0u);
}

TEST(InspectPolicyFiltersTest, ReportsNothingPresentWhileTheAgentSessionIsClosed) {
    RecordingWfpApi api;
    WfpPolicyEngine engine(api);
    ASSERT_TRUE(engine.open().filters_active);
    ASSERT_TRUE(engine.apply(request("p", {notepad})).filters_active);
    engine.close();

    EXPECT_EQ(inspect_policy_filters(api), (WfpFilterInspection{true, false, false, 0, 0}));
    EXPECT_EQ(api.count("filter_create_enum_handle"), 0);
}

TEST(InspectPolicyFiltersTest, KeepsTheFirstFailureAndCountsTheOtherLayers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, DWORD>> failures;  // first occurrence of each call
        WfpFilterInspection expected;
    };
    const Case cases[] = {
        {"open", {{"engine_open", 1764}}, {false, false, false, 0, 1764}},
        {"provider lookup", {{"provider_get_by_key", 5}, {"sublayer_get_by_key", 1722}}, {true, false, false, 0, 5}},
        {"sublayer lookup", {{"sublayer_get_by_key", 1722}}, {true, true, false, 8, 1722}},
        {"enumeration", {{"filter_create_enum_handle", 5}}, {true, true, true, 6, 5}},
        {"request", {{"filter_enum", 1722}}, {true, true, true, 6, 1722}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWfpApi api;
        WfpPolicyEngine engine(api);
        ASSERT_TRUE(engine.open().filters_active);
        ASSERT_TRUE(engine.apply(request("p", {notepad, browser})).filters_active);
        for (const auto& [call, code] : c.failures) {
            api.fail(call, code);
        }

        EXPECT_EQ(inspect_policy_filters(api), c.expected);
        EXPECT_EQ(api.open_engines(), 1u);
        EXPECT_EQ(api.open_enumerations(), 0u);
        EXPECT_EQ(api.outstanding_memory(), 0u);
    }
}

}  // namespace
}  // namespace vantrel
