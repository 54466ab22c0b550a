// The service's fixed layout, versions and the arguments that pass between the service and
// its worker: text in, text or numbers out.
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include "agent/host/agent_service_setup.h"
#include "agent/host/service_version.h"
#include "agent/host/service_worker_arguments.h"

namespace vantrel {
namespace {

template <typename Exception, typename Call>
std::string thrown_text(Call call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(ServiceVersionTest, ParsesOnlyThreeDecimalComponentsUpTo65535) {
    struct Case {
        const wchar_t* text;
        std::optional<ServiceVersion> expected;
    };
    const Case cases[] = {
        {L"1.0.3", ServiceVersion{{1, 0, 3}}},
        {L"0.9.12", ServiceVersion{{0, 9, 12}}},
        {L"65535.0.007", ServiceVersion{{65535, 0, 7}}},
        {L"65536.0.0", std::nullopt},
        {L"99999999999.0.0", std::nullopt},
        {L"1.0", std::nullopt},
        {L"1.0.3.0", std::nullopt},
        {L"1..3", std::nullopt},
        {L".0.3", std::nullopt},
        {L"1.0.", std::nullopt},
        {L"+1.0.3", std::nullopt},
        {L"1.0.3 ", std::nullopt},
        {L" 1.0.3", std::nullopt},
        {L"", std::nullopt},
        {L"1.0.\x0663", std::nullopt},  // a digit of another script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(parse_service_version(c.text), c.expected);
    }
}

TEST(ServiceVersionTest, ReplacesEqualOlderOrUnrecordedAndRefusesNewerOrInvalid) {
    struct Case {
        std::optional<std::wstring_view> installed;
        const char* expected;  // nullptr: replaceable
    };
    const Case cases[] = {
        {std::nullopt, nullptr},
        {L"1.0.3", nullptr},
        {L"0.9.12", nullptr},
        {L"1.0.2", nullptr},
        {L"1.0.4", "A newer Vantrel Agent service is already installed"},
        {L"1.1.0", "A newer Vantrel Agent service is already installed"},
        {L"2.0.0", "A newer Vantrel Agent service is already installed"},
        {L"1.0", "Agent service version is invalid"},
        {L"1.0.3.0", "Agent service version is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.installed ? std::string(c.installed->begin(), c.installed->end()) : "absent");
        if (c.expected == nullptr) {
            EXPECT_NO_THROW(check_service_replaceable(c.installed, agent_service_version));
        } else {
            EXPECT_EQ(thrown_text<std::runtime_error>([&] { check_service_replaceable(c.installed, L"1.0.3"); }),
                      c.expected);
        }
    }
    EXPECT_EQ(thrown_text<std::runtime_error>([] { check_service_replaceable(L"1.0.3", L"1.0"); }),
              "Agent service version is invalid");
}

TEST(AgentServiceSetupTest, NamesTheServiceFilesAndSecurity) {
    EXPECT_EQ(staging_file_name(4242, 18446744073709551615ull), L"Vantrel.Agent.staging-4242-18446744073709551615.exe");
    EXPECT_EQ(agent_service_sddl(L"S-1-5-21-7-8-9-1001"),
              L"D:P(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)"
              L"(A;;CCLCRPWP;;;S-1-5-21-7-8-9-1001)");
}

TEST(ServiceWorkerArgumentsTest, SessionIdFollowsUnsignedConversionRules) {
    struct Case {
        std::vector<const wchar_t*> arguments;
        std::optional<std::uint32_t> expected;  // absent: invalid
    };
    const Case cases[] = {
        {{L"Vantrel.Agent", L"1"}, 1},
        {{L"Vantrel.Agent", L"  7"}, 7},
        {{L"Vantrel.Agent", L"+12"}, 12},
        {{L"Vantrel.Agent", L"4294967295"}, 4294967295u},
        {{L"Vantrel.Agent", L"0"}, std::nullopt},
        {{L"Vantrel.Agent", L""}, std::nullopt},
        {{L"Vantrel.Agent", L"1x"}, std::nullopt},
        {{L"Vantrel.Agent", L"1 "}, std::nullopt},
        {{L"Vantrel.Agent", L"x"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.arguments[1])));
        if (c.expected) {
            EXPECT_EQ(parse_service_session_id(2, c.arguments.data()), *c.expected);
        } else {
            EXPECT_EQ(thrown_text<std::invalid_argument>([&] { parse_service_session_id(2, c.arguments.data()); }),
                      "The Agent service session identifier is invalid");
        }
    }
    const wchar_t* one[] = {L"Vantrel.Agent"};
    const wchar_t* missing[] = {L"Vantrel.Agent", nullptr};
    for (const auto& [count, arguments] :
         {std::pair<std::uint32_t, const wchar_t* const*>{1, one}, {2, missing}, {0, nullptr}}) {
        EXPECT_EQ(thrown_text<std::invalid_argument>([&] { parse_service_session_id(count, arguments); }),
                  "The Agent service requires a session identifier");
    }
}

TEST(ServiceWorkerArgumentsTest, StopHandleMustBeOneNonZeroDecimalNumber) {
    EXPECT_EQ(parse_stop_handle_value(L"1234"), 1234u);
    EXPECT_EQ(parse_stop_handle_value(L"18446744073709551614"), 18446744073709551614ull);
    for (const wchar_t* text : {L"12x", L"0", L"", L"x", L"12 "}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
        EXPECT_EQ(thrown_text<std::invalid_argument>([&] { parse_stop_handle_value(text); }),
                  "The Agent service stop handle is invalid");
    }
}

TEST(ServiceWorkerArgumentsTest, WorkerCommandLineSplitsBackIntoItsArguments) {
    const std::wstring line = service_worker_command_line(L"C:\\Program Files\\Vantrel\\Vantrel.Agent.exe",
                                                          L"S-1-5-21-1-2-3-1001", L"C:\\Users\\a \"b\"\\", 1234);
    EXPECT_EQ(line,
              L"\"C:\\Program Files\\Vantrel\\Vantrel.Agent.exe\" --service-worker \"S-1-5-21-1-2-3-1001\" "
              L"\"C:\\Users\\a \\\"b\\\"\\\\\" 1234");
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(split[3], L"C:\\Users\\a \"b\"\\");
    EXPECT_EQ(parse_stop_handle_value(split[4]), 1234u);
    LocalFree(split);
}

}  // namespace
}  // namespace vantrel
