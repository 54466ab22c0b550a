#include "agent/policy/wfp_api.h"

#include <gtest/gtest.h>

#include "agent/policy/wfp_policy_engine.h"

namespace vantrel {
namespace {

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

constexpr std::uint32_t cannot_support = 1764;  // RPC_S_CANNOT_SUPPORT: Wine has no filtering engine

TEST(SystemWfpApiTest, EngineReportsTheMissingFilteringEngineUnderWine) {
    if (!running_under_wine()) {
        GTEST_SKIP() << "Windows has a filtering engine";
    }
    WfpPolicyEngine engine(system_wfp_api());

    EXPECT_EQ(engine.open(), (WfpEngineResult{false, cannot_support, 0, WfpStage::session}));
    EXPECT_FALSE(engine.is_open());
    EXPECT_EQ(engine.apply({"p", {L"c:\\windows\\notepad.exe"}, std::nullopt}),
              (WfpEngineResult{false, 6, 0, WfpStage::session}));
    EXPECT_EQ(inspect_policy_filters(system_wfp_api()), (WfpFilterInspection{false, false, false, 0, cannot_support}));
}

}  // namespace
}  // namespace vantrel
