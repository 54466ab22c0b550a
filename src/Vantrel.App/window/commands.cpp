// The reading of command ids.
#include "Vantrel.App/window/commands.h"

#include "Vantrel.App/window/page_request.h"

namespace vantrel::ui {

Command decode_command(std::uint32_t id) noexcept {
    if (id >= cmd_theme_system && id <= cmd_theme_dark) {
        return {CommandAction::theme, id - cmd_theme_system};
    }
    if (id >= cmd_language_english && id <= cmd_language_chinese) {
        return {CommandAction::language, id - cmd_language_english};
    }
    if (id >= cmd_page && id < cmd_page + page_kind_count) {
        return {CommandAction::page, id - cmd_page};
    }
    switch (id) {
    case cmd_refresh: return {CommandAction::refresh};
    case cmd_export: return {CommandAction::export_table};
    case cmd_exit: return {CommandAction::exit};
    case cmd_settings: return {CommandAction::settings};
    case cmd_columns: return {CommandAction::columns};
    case cmd_details: return {CommandAction::details};
    case cmd_back: return {CommandAction::back};
    case cmd_open: return {CommandAction::open};
    case cmd_location: return {CommandAction::location};
    case cmd_copy_path: return {CommandAction::copy_path};
    case cmd_block: return {CommandAction::block};
    case cmd_history: return {CommandAction::history};
    case cmd_block_target: return {CommandAction::block_target};
    case cmd_restore: return {CommandAction::restore};
    case cmd_retry: return {CommandAction::retry};
    case cmd_load_more: return {CommandAction::load_more};
    case cmd_processes: return {CommandAction::processes};
    case cmd_about: return {CommandAction::about};
    default: return {};
    }
}

bool is_external_operation(CommandAction action) noexcept {
    switch (action) {
    case CommandAction::export_table:
    case CommandAction::open:
    case CommandAction::location:
    case CommandAction::copy_path:
    case CommandAction::block:
    case CommandAction::block_target:
    case CommandAction::restore:
    case CommandAction::retry:
    case CommandAction::load_more: return true;
    default: return false;
    }
}

}  // namespace vantrel::ui
