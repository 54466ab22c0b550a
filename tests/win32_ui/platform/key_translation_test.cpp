// Key messages to key events: the key mapping, and character events that carry no key.
#include "win32_ui/platform/key_translation.h"

#include <gtest/gtest.h>

namespace win32_ui::platform {
namespace {

using modern::Key;
using modern::KeyEventKind;

Key key_plus(Key first, std::uint32_t offset) {
    return static_cast<Key>(static_cast<std::uint32_t>(first) + offset);
}

TEST(KeyTranslationTest, MapsVirtualKeysToKeys) {
    struct Case {
        std::uint64_t code;
        Key key;
    };
    const Case cases[] = {
        {0x09, Key::tab},      {0x0D, Key::enter},
        {0x20, Key::space},    {0x1B, Key::escape},
        {0x21, Key::page_up},  {0x22, Key::page_down},
        {0x23, Key::end},      {0x24, Key::home},
        {0x25, Key::left},     {0x26, Key::up},
        {0x27, Key::right},    {0x28, Key::down},
        {0x30, Key::digit_0},  {0x39, key_plus(Key::digit_0, 9)},
        {0x41, Key::letter_a}, {0x5A, key_plus(Key::letter_a, 25)},
        {0x70, Key::f1},       {0x87, key_plus(Key::f1, 23)},
        {0x10, Key::other},    {0x2E, Key::other},
        {0x2F, Key::other},    {0x5B, Key::other},
        {0x88, Key::other},    {0x1'0000'0041, Key::other},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(key_of_virtual_key(test.code), test.key) << test.code;
        EXPECT_EQ(make_key_event(KeyEventKind::key_down, test.code, 1, 0).key, test.key) << test.code;
    }
}

// "(" is 0x28, the code of the Down arrow, "$" is 0x24, the code of Home, and "p" is 0x70, the
// code of F1: as keys they would move the focus, jump to a list's first row or open help from a
// text field.
TEST(KeyTranslationTest, CharacterEventsCarryTheCharacterAndNoKey) {
    for (const std::uint64_t character :
         {std::uint64_t{'('}, std::uint64_t{'p'}, std::uint64_t{'A'}, std::uint64_t{'\t'}, std::uint64_t{'$'}}) {
        const modern::KeyEvent event = make_key_event(KeyEventKind::character, character, 1, 0);
        EXPECT_EQ(event.kind, KeyEventKind::character);
        EXPECT_EQ(event.key, Key::other) << character;
        EXPECT_EQ(event.character, character);
        EXPECT_EQ(event.code, character);
    }
    EXPECT_EQ(make_key_event(KeyEventKind::key_down, 0x28, 1, 0).character, 0u);
}

TEST(KeyTranslationTest, ReadsRepeatCountPreviousStateAndModifiers) {
    const modern::KeyEvent first = make_key_event(KeyEventKind::key_down, 0x41, 0x001E0000, modern::key_modifier::ctrl);
    EXPECT_EQ(first.repeat_count, 1u);  // a count of 0 counts as 1
    EXPECT_FALSE(first.was_down);
    EXPECT_EQ(first.modifiers, modern::key_modifier::ctrl);

    const modern::KeyEvent held = make_key_event(KeyEventKind::key_down, 0x41, 0x401E0003, 0);
    EXPECT_EQ(held.repeat_count, 3u);
    EXPECT_TRUE(held.was_down);

    const modern::KeyEvent released =
        make_key_event(KeyEventKind::key_up, 0x41, static_cast<std::int64_t>(0xC01E0001), 0);
    EXPECT_EQ(released.kind, KeyEventKind::key_up);
    EXPECT_TRUE(released.was_down);
    EXPECT_EQ(released.target, nullptr);
}

}  // namespace
}  // namespace win32_ui::platform
