#include "agent/policy/wfp_filter_key.h"

#include <gtest/gtest.h>

#include "compat/win32_compat.h"
#include "support/agent/recording_wfp_api.h"

namespace vantrel {
namespace {

TEST(WfpFilterKeyTest, ReproducesTheKnownKeys) {
    struct Case {
        const GUID& layer;
        GUID key;
    };
    const Case cases[] = {
        {FWPM_LAYER_ALE_AUTH_CONNECT_V4,
         {0x3cc50600, 0x6fa4, 0x5169, {0xb2, 0xbd, 0xb2, 0x87, 0xe7, 0xa7, 0xe3, 0x0c}}},
        {FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4,
         {0xe24cb9c2, 0xa56a, 0x50b1, {0xb2, 0xb3, 0xa0, 0x76, 0xe7, 0xa7, 0xe3, 0x0c}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wfp_filter_key("abc", L"c:\\a.exe", c.layer), c.key);
    }
}

TEST(WfpFilterKeyTest, HashesWholeUtf16UnitsOfThePath) {
    // U+0161 and U+0061 share their low byte: a byte-wise walk would not tell them apart.
    EXPECT_NE(wfp_filter_key("abc", L"c:\\\u0161.exe", FWPM_LAYER_ALE_AUTH_CONNECT_V4),
              wfp_filter_key("abc", L"c:\\a.exe", FWPM_LAYER_ALE_AUTH_CONNECT_V4));
}

}  // namespace
}  // namespace vantrel
