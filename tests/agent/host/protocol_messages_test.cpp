#include "agent/host/protocol_messages.h"

#include <cstdint>
#include <string_view>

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

}  // namespace
}  // namespace vantrel
