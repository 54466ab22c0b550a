// The command ids that menus, context menus, the settings page and the notification-area menu
// post to a page window (WM_APP+0x315), and how each id is read: the action it names and the
// theme, language or page it carries.
#pragma once

#include <cstdint>

namespace vantrel::ui {

inline constexpr std::uint32_t cmd_refresh = 4001;
inline constexpr std::uint32_t cmd_export = 4002;
inline constexpr std::uint32_t cmd_exit = 4003;  // "Close" on secondary windows
inline constexpr std::uint32_t cmd_settings = 4004;
inline constexpr std::uint32_t cmd_columns = 4101;
inline constexpr std::uint32_t cmd_theme_system = 4111;  // + ThemeMode
inline constexpr std::uint32_t cmd_theme_light = 4112;
inline constexpr std::uint32_t cmd_theme_dark = 4113;
inline constexpr std::uint32_t cmd_language_english = 4121;
inline constexpr std::uint32_t cmd_language_chinese = 4122;
inline constexpr std::uint32_t cmd_page = 4200;  // + PageKind
inline constexpr std::uint32_t cmd_details = 4300;
inline constexpr std::uint32_t cmd_back = 4301;
inline constexpr std::uint32_t cmd_open = 4302;
inline constexpr std::uint32_t cmd_location = 4303;
inline constexpr std::uint32_t cmd_copy_path = 4304;
inline constexpr std::uint32_t cmd_block = 4305;
inline constexpr std::uint32_t cmd_history = 4306;
inline constexpr std::uint32_t cmd_block_target = 4307;
inline constexpr std::uint32_t cmd_restore = 4308;
inline constexpr std::uint32_t cmd_retry = 4309;
inline constexpr std::uint32_t cmd_load_more = 4310;
inline constexpr std::uint32_t cmd_processes = 4313;
inline constexpr std::uint32_t cmd_copy_process_path = 4321;  // process context menu only
inline constexpr std::uint32_t cmd_process_location = 4322;   // process context menu only
inline constexpr std::uint32_t cmd_about = 4401;

// The notification-area menu's own entries, handled by the tray, not the dispatcher.
inline constexpr std::uint32_t tray_open = 3001;
inline constexpr std::uint32_t tray_exit = 3002;

enum class CommandAction {
    ignore,  // not a command of the window
    refresh,
    export_table,
    exit,
    settings,
    columns,
    theme,     // argument: ThemeMode 0, 1 or 2
    language,  // argument: 0 English, 1 Chinese
    page,      // argument: PageKind 0 to 9
    details,
    back,
    open,
    location,
    copy_path,
    block,
    history,
    block_target,
    restore,
    retry,
    load_more,
    processes,
    about,
};

struct Command {
    CommandAction action = CommandAction::ignore;
    std::uint32_t argument = 0;

    friend bool operator==(const Command&, const Command&) = default;
};

// The complete set the dispatcher acts on; every other id reads as `ignore`.
Command decode_command(std::uint32_t id) noexcept;

// Whether the action's work reaches the agent, a file or the shell (and so runs off the UI
// thread or through the shell): export, open, location, copy path, block, block target,
// restore, retry and load more.
bool is_external_operation(CommandAction action) noexcept;

}  // namespace vantrel::ui
