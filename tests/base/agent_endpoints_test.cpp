#include "base/agent_endpoints.h"

#include <exception>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "support/scoped_environment_variable.h"

namespace vantrel {
namespace {

using testing::ScopedEnvironmentVariable;

TEST(DiagnosticPipeNameTest, TakesAShortPlainNameFromTheEnvironment) {
    const std::wstring longest(128, L'a');
    const std::wstring too_long(129, L'a');
    const struct {
        const wchar_t* value;  // nullptr: not set
        std::wstring expected;
        const char* error;
    } cases[] = {
        {nullptr, L"\\\\.\\pipe\\Default", nullptr},
        {L"Vantrel.Test-1_a", L"\\\\.\\pipe\\Vantrel.Test-1_a", nullptr},
        {longest.c_str(), L"\\\\.\\pipe\\" + longest, nullptr},
        {too_long.c_str(), L"", "Diagnostic pipe name is too long"},
        {L"a/b", L"", "Diagnostic pipe name contains invalid characters"},
        {L"a\\b", L"", "Diagnostic pipe name contains invalid characters"},
        {L"a b", L"", "Diagnostic pipe name contains invalid characters"},
        {L"", L"", "Unable to read diagnostic pipe name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : ::testing::PrintToString(std::wstring(c.value)));
        const ScopedEnvironmentVariable variable(L"VANTREL_PIPE_NAME_UNDER_TEST", L"");
        SetEnvironmentVariableW(L"VANTREL_PIPE_NAME_UNDER_TEST", c.value);
        try {
            EXPECT_EQ(diagnostic_pipe_name(L"VANTREL_PIPE_NAME_UNDER_TEST", L"\\\\.\\pipe\\Default"), c.expected);
            EXPECT_EQ(c.error, nullptr);
        } catch (const std::exception& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(AgentEndpointsTest, NamesTheInstalledServiceAndItsFolders) {
    EXPECT_EQ(agent_service_command_line(L"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe"),
              L"\"C:\\ProgramData\\Vantrel\\Agent\\Vantrel.Agent.exe\" --service");
    const auto chain = agent_folder_chain(L"C:\\ProgramData");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].wstring(), L"C:\\ProgramData\\Vantrel");
    EXPECT_EQ(chain[1].wstring(), L"C:\\ProgramData\\Vantrel\\Agent");
}

}  // namespace
}  // namespace vantrel
