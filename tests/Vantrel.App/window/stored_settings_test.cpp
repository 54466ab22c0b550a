// The stored language and theme in the registry of the run's own prefix, under keys of the
// test's own so that no other program of the run reads them.
#include "Vantrel.App/window/stored_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vantrel::ui {
namespace {

using win32_ui::ui::graphics::ThemeMode;

class StoredSettingsTest : public ::testing::Test {
protected:
    StoredSettingsTest()
        : base_(L"Software\\Kelvarix\\VantrelTests\\" + std::to_wstring(GetCurrentProcessId())),
          store_(HKEY_CURRENT_USER, base_ + L"\\Primary", base_ + L"\\Fallback") {}
    ~StoredSettingsTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str()); }

    void put(const wchar_t* which, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (base_ + L"\\" + which).c_str(), name, type, data, size),
                  ERROR_SUCCESS);
    }
    void put_text(const wchar_t* which, const wchar_t* name, const std::wstring& value) {
        put(which, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void put_number(const wchar_t* which, const wchar_t* name, DWORD value) {
        put(which, name, REG_DWORD, &value, sizeof(value));
    }

    std::wstring base_;
    SettingsStore store_;
};

TEST_F(StoredSettingsTest, NothingStoredGivesNoLanguageAndTheSystemTheme) {
    EXPECT_FALSE(store_.read_language().has_value());
    EXPECT_EQ(store_.read_theme(), ThemeMode::system);
}

TEST_F(StoredSettingsTest, LanguageComesFromTheFirstKeyThatHoldsAShortString) {
    const struct {
        const char* name;
        const wchar_t* primary;  // null: absent
        const wchar_t* fallback;
        const wchar_t* expected;
    } cases[] = {
        {"a Chinese tag of another region", L"zh-hans-hk", nullptr, L"zh-CN"},
        {"zh-sg", L"zh-sg", nullptr, L"zh-CN"},
        {"another language", L"fr-FR", nullptr, L"en-US"},
        {"the program's own key first", L"en-US", L"zh-CN", L"en-US"},
        {"the fallback key alone", nullptr, L"zh-CN", L"zh-CN"},
        {"40 characters are skipped", L"zh-CN-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", L"zh-CN", L"zh-CN"},
        {"31 characters are read", L"zh-CN-aaaaaaaaaaaaaaaaaaaaaaaaa", L"en-US", L"en-US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
        if (c.primary != nullptr) {
            put_text(L"Primary", L"Language", c.primary);
        }
        if (c.fallback != nullptr) {
            put_text(L"Fallback", L"Language", c.fallback);
        }
        EXPECT_EQ(store_.read_language(), std::optional<std::wstring>(c.expected));
    }
}

TEST_F(StoredSettingsTest, ALanguageOfAnotherTypeFallsThrough) {
    put_number(L"Primary", L"Language", 1);
    EXPECT_FALSE(store_.read_language().has_value());
    put_text(L"Fallback", L"Language", L"zh-CN");
    EXPECT_EQ(store_.read_language(), std::optional<std::wstring>(L"zh-CN"));
}

TEST_F(StoredSettingsTest, ThemeComesFromTheFirstValueBelowThree) {
    const struct {
        const char* name;
        std::optional<DWORD> primary;
        std::optional<DWORD> fallback;
        ThemeMode expected;
    } cases[] = {
        {"dark", 2, std::nullopt, ThemeMode::dark},
        {"light before dark", 1, 2, ThemeMode::light},
        {"5 then 2", 5, 2, ThemeMode::dark},
        {"5 in both", 5, 5, ThemeMode::system},
        {"the fallback alone", std::nullopt, 1, ThemeMode::light},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
        if (c.primary) {
            put_number(L"Primary", L"Theme", *c.primary);
        }
        if (c.fallback) {
            put_number(L"Fallback", L"Theme", *c.fallback);
        }
        EXPECT_EQ(store_.read_theme(), c.expected);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    put_text(L"Primary", L"Theme", L"2");  // a string is no theme
    EXPECT_EQ(store_.read_theme(), ThemeMode::system);
}

// The value's type and bytes as the registry holds them.
struct StoredValue {
    DWORD type = REG_NONE;
    std::wstring bytes_as_text;
    DWORD size = 0;
};

StoredValue stored(const std::wstring& key, const wchar_t* name) {
    StoredValue value;
    wchar_t buffer[64] = {};
    value.size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, buffer,
                     &value.size) == ERROR_SUCCESS) {
        value.bytes_as_text.assign(buffer, value.size / sizeof(wchar_t));
    }
    return value;
}

TEST_F(StoredSettingsTest, SavingCreatesTheKeyWithATerminatedStringAndADword) {
    ASSERT_EQ(store_.save_theme(ThemeMode::dark), ERROR_SUCCESS);
    ASSERT_EQ(store_.save_language(L"zh-CN"), ERROR_SUCCESS);

    const StoredValue theme = stored(store_.key(), L"Theme");
    EXPECT_EQ(theme.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(theme.size, 4u);
    const StoredValue language = stored(store_.key(), L"Language");
    EXPECT_EQ(language.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(language.size, 12u);  // five characters and the NUL
    EXPECT_EQ(language.bytes_as_text, std::wstring(L"zh-CN\0", 6));

    // What the next start reads, and what a user sees with reg.exe.
    EXPECT_EQ(store_.read_theme(), ThemeMode::dark);
    EXPECT_EQ(store_.read_language(), std::optional<std::wstring>(L"zh-CN"));
    const std::wstring command = L"reg.exe query \"HKCU\\" + store_.key() + L"\" /v Language";
    FILE* const pipe = _wpopen(command.c_str(), L"rt");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[256];
    while (std::fgets(chunk, sizeof(chunk), pipe) != nullptr) {
        output += chunk;
    }
    _pclose(pipe);
    EXPECT_NE(output.find("REG_SZ"), std::string::npos) << output;
    EXPECT_NE(output.find("zh-CN"), std::string::npos) << output;

    // A second save replaces the value, whatever it held.
    ASSERT_EQ(store_.save_theme(ThemeMode::system), ERROR_SUCCESS);
    EXPECT_EQ(store_.read_theme(), ThemeMode::system);
    EXPECT_EQ(stored(store_.key(), L"Theme").size, 4u);
}

TEST_F(StoredSettingsTest, AKeyThatCannotBeCreatedReportsItsStatusAndWritesNothing) {
    // Key names stop at 255 characters.
    const SettingsStore blocked(HKEY_CURRENT_USER, base_ + L"\\" + std::wstring(300, L'k'));
    EXPECT_NE(blocked.save_theme(ThemeMode::dark), ERROR_SUCCESS);
    EXPECT_EQ(blocked.read_theme(), ThemeMode::system);
}

}  // namespace
}  // namespace vantrel::ui
