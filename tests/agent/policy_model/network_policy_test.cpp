#include "agent/policy_model/network_policy.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

NetworkPolicy notepad_policy() {
    NetworkPolicy policy;
    policy.policy_id = "vantrel-application-1";
    policy.scope = PolicyScope::target;
    policy.application_key = "file:c:\\windows\\notepad.exe";
    policy.display_name = "notepad";
    policy.target_family = 4;
    policy.target_address = {192, 0, 2, 1};
    policy.desired_state = true;
    policy.created_utc_100ns = 10;
    policy.updated_utc_100ns = 20;
    policy.source_surface = "win32-ui-main";
    policy.enforcement_state = EnforcementState::enforced;
    policy.filter_count = 4;
    policy.subjects = {{0, "c:\\a\\one.exe", "C:\\A\\One.exe"}, {0, "c:\\a\\two.exe", "C:\\A\\Two.exe"}};
    return policy;
}

TEST(NetworkPolicyTest, EquivalenceLooksOnlyAtScopeTargetAndImages) {
    struct Case {
        const char* change;
        void (*apply)(NetworkPolicy&);
        bool equivalent;
    };
    const Case cases[] = {
        {"policy id", [](NetworkPolicy& p) { p.policy_id = "other"; }, true},
        {"application key", [](NetworkPolicy& p) { p.application_key = "package:other"; }, true},
        {"display name", [](NetworkPolicy& p) { p.display_name = "Other"; }, true},
        {"source surface", [](NetworkPolicy& p) { p.source_surface = "unknown"; }, true},
        {"display path", [](NetworkPolicy& p) { p.subjects[0].display_path = "elsewhere"; }, true},
        {"states and times",
         [](NetworkPolicy& p) {
             p.desired_state = false;
             p.enforcement_state = EnforcementState::failed;
             p.created_utc_100ns = 99;
             p.last_error_code = 5;
             p.filter_count = 0;
         },
         true},
        {"scope", [](NetworkPolicy& p) { p.scope = PolicyScope::application; }, false},
        {"target family", [](NetworkPolicy& p) { p.target_family = 6; }, false},
        {"target address", [](NetworkPolicy& p) { p.target_address[3] = 2; }, false},
        {"one image fewer", [](NetworkPolicy& p) { p.subjects.pop_back(); }, false},
        {"another image", [](NetworkPolicy& p) { p.subjects[1].canonical_image_path = "c:\\a\\three.exe"; }, false},
        {"image path case", [](NetworkPolicy& p) { p.subjects[1].canonical_image_path = "c:\\a\\Two.exe"; }, false},
        {"subject type", [](NetworkPolicy& p) { p.subjects[0].subject_type = 1; }, false},
    };
    const NetworkPolicy base = notepad_policy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        NetworkPolicy changed = base;
        c.apply(changed);
        EXPECT_EQ(are_equivalent(base, changed), c.equivalent);
        EXPECT_EQ(are_equivalent(changed, base), c.equivalent);
    }
}

TEST(NetworkPolicyTest, EngineFailureCodeFollowsCodeBeforeStage) {
    struct Case {
        std::uint32_t code;
        WfpStage stage;
        EngineOperation operation;
        std::string_view expected;
    };
    const Case cases[] = {
        {5, WfpStage::transaction, EngineOperation::apply, "permissionDenied"},
        {5, WfpStage::objects, EngineOperation::remove, "permissionDenied"},
        {1058, WfpStage::session, EngineOperation::apply, "bfeUnavailable"},
        {1062, WfpStage::objects, EngineOperation::remove, "bfeUnavailable"},
        {1722, WfpStage::transaction, EngineOperation::apply, "bfeUnavailable"},
        {1764, WfpStage::transaction, EngineOperation::remove, "wfpTransactionFailed"},
        {87, WfpStage::identity, EngineOperation::apply, "wfpIdentityFailed"},
        {1764, WfpStage::session, EngineOperation::apply, "wfpUnavailable"},
        {6, WfpStage::session, EngineOperation::remove, "wfpUnavailable"},
        {0x80320009, WfpStage::objects, EngineOperation::apply, "wfpApplyFailed"},
        {0x80320009, WfpStage::none, EngineOperation::apply, "wfpApplyFailed"},
        {0x80320009, WfpStage::objects, EngineOperation::remove, "wfpRemoveFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(engine_failure_code(c.code, c.stage, c.operation), c.expected);
    }
}

}  // namespace
}  // namespace vantrel
