// Commands by number: the registry's answers and the shortcut table's matching rules.
#include "win32_ui/platform/command_registry.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace win32_ui::modern {
namespace {

constexpr Key key_s = static_cast<Key>(static_cast<std::uint32_t>(Key::letter_a) + ('S' - 'A'));

TEST(CommandRegistryTest, AnswersWhetherACommandRanAndWhyNot) {
    CommandRegistry registry;
    int runs = 0;
    bool allowed = true;
    registry.add(1, [&runs] { ++runs; });
    registry.add(
        2, [&runs] { ++runs; }, [&allowed] { return allowed; });
    registry.add(3, [] { throw std::runtime_error("broken"); });
    registry.add(
        4, [&runs] { ++runs; }, []() -> bool { throw std::runtime_error("unreadable"); });

    EXPECT_EQ(registry.execute(9), CommandResult::not_registered);
    EXPECT_FALSE(registry.can_execute(9));
    EXPECT_EQ(registry.execute(1), CommandResult::executed);
    EXPECT_EQ(registry.execute(2), CommandResult::executed);
    allowed = false;
    EXPECT_FALSE(registry.can_execute(2));
    EXPECT_EQ(registry.execute(2), CommandResult::not_executable);
    EXPECT_EQ(registry.execute(3), CommandResult::failed);
    EXPECT_EQ(registry.execute(4), CommandResult::not_executable);
    EXPECT_EQ(runs, 2);

    registry.remove(1);
    EXPECT_EQ(registry.execute(1), CommandResult::not_registered);
}

TEST(CommandRegistryTest, ACommandMayRemoveItselfWhileItRuns) {
    CommandRegistry registry;
    int runs = 0;
    registry.add(5, [&] {
        registry.remove(5);
        ++runs;
    });
    EXPECT_EQ(registry.execute(5), CommandResult::executed);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(registry.execute(5), CommandResult::not_registered);
}

KeyEvent key_down(Key key, KeyModifiers modifiers, bool repeat = false) {
    KeyEvent event;
    event.kind = KeyEventKind::key_down;
    event.key = key;
    event.modifiers = modifiers;
    event.was_down = repeat;
    return event;
}

TEST(ShortcutTableTest, MatchesExactModifiersKeyDownsAndRepeatsOnlyWhereAllowed) {
    ShortcutTable table;
    table.add({key_s, key_modifier::ctrl, 10, false});
    table.add({Key::f1, 0, 11, true});
    std::vector<std::uint32_t> ran;
    const ShortcutTable::Run run = [&ran](std::uint32_t id) {
        ran.push_back(id);
        return true;
    };
    struct Case {
        const char* name;
        KeyEvent event;
        bool handled;
    };
    KeyEvent key_up = key_down(key_s, key_modifier::ctrl);
    key_up.kind = KeyEventKind::key_up;
    const Case cases[] = {
        {"Ctrl+S", key_down(key_s, key_modifier::ctrl), true},
        {"Ctrl+Shift+S", key_down(key_s, key_modifier::ctrl | key_modifier::shift), false},
        {"S alone", key_down(key_s, 0), false},
        {"Ctrl+S held down", key_down(key_s, key_modifier::ctrl, true), false},
        {"F1 held down", key_down(Key::f1, 0, true), true},
        {"Ctrl+S released", key_up, false},
    };
    for (Case test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(table.handle(test.event, run), test.handled);
        EXPECT_EQ(test.event.handled, test.handled);
        EXPECT_EQ(test.event.stop, test.handled);
    }
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{10, 11}));

    KeyEvent without_run = key_down(key_s, key_modifier::ctrl);
    EXPECT_FALSE(table.handle(without_run, {}));
}

// As the surface runs shortcuts: a registered command consumes its key even while it cannot
// run; an unregistered one leaves the key to the views.
TEST(ShortcutTableTest, ARegisteredCommandThatCannotRunStillConsumesItsShortcut) {
    CommandRegistry registry;
    registry.add(
        10, [] {}, [] { return false; });
    ShortcutTable table;
    table.add({key_s, key_modifier::ctrl, 10, false});
    table.add({Key::f1, 0, 99, false});
    const ShortcutTable::Run run = [&registry](std::uint32_t id) {
        return registry.execute(id) != CommandResult::not_registered;
    };
    KeyEvent save = key_down(key_s, key_modifier::ctrl);
    EXPECT_TRUE(table.handle(save, run));
    KeyEvent help = key_down(Key::f1, 0);
    EXPECT_FALSE(table.handle(help, run));
    EXPECT_FALSE(help.handled);
}

}  // namespace
}  // namespace win32_ui::modern
