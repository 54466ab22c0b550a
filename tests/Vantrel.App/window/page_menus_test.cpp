// The menus of every page as tables: which entries, in which order, enabled when.
#include "Vantrel.App/window/page_menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vantrel.App/window/commands.h"

namespace vantrel::ui {
namespace {

// The labels are the keys themselves, so the tables read as keys.
const TextProvider keys = [](std::wstring_view key) { return std::wstring(key); };

// "4001 toolbar.refresh", "(4305 toolbar.block)" when disabled, "--" for a separator.
std::vector<std::wstring> describe(const std::vector<win32_ui::modern::MenuEntry>& entries) {
    std::vector<std::wstring> lines;
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.kind, win32_ui::modern::MenuItemKind::command);
        EXPECT_FALSE(entry.checked);
        EXPECT_TRUE(entry.shortcut.empty());
        if (entry.separator) {
            EXPECT_EQ(entry.id, 0u);
            lines.push_back(L"--");
            continue;
        }
        std::wstring line = entry.enabled ? L"" : L"(";
        line.append(std::to_wstring(entry.id)).append(L" ").append(entry.label);
        if (!entry.enabled) {
            line.push_back(L')');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

client::ApplicationSummary application(const char* key, const char* image, const char* icon = "") {
    client::ApplicationSummary summary;
    summary.key = key;
    summary.image_path = image;
    summary.icon_path = icon;
    return summary;
}

const client::ApplicationSummary chat = application("file:c:\\apps\\chat.exe", "c:\\apps\\chat.exe");
const client::ApplicationSummary store_app = application("package:Contoso.Store_1.0", "c:\\apps\\store.exe");
const client::ApplicationSummary icon_only = application("file:c:\\apps\\tool.exe", "", "c:\\apps\\tool.ico");

TEST(PageMenusTest, FileViewAndHelpMenus) {
    const struct {
        const char* name;
        MenuKind kind;
        MenuState state;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"file, main window",
         MenuKind::file,
         {.page = PageKind::applications, .is_main = true},
         {L"4001 toolbar.refresh", L"4002 toolbar.export", L"--", L"4004 toolbar.settings", L"--",
          L"4003 toolbar.exit"}},
        {"file, secondary window",
         MenuKind::file,
         {.page = PageKind::recent},
         {L"4001 toolbar.refresh", L"4002 toolbar.export", L"--", L"4004 toolbar.settings", L"--",
          L"4003 toolbar.close"}},
        {"view", MenuKind::view, {.page = PageKind::adapters}, {L"4101 toolbar.columns"}},
        {"view, processes", MenuKind::view, {.page = PageKind::processes}, {L"(4101 toolbar.columns)"}},
        {"help", MenuKind::help, {.page = PageKind::settings}, {L"4401 toolbar.about"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(menu_entries(c.kind, c.state, keys)), c.expected);
    }
}

TEST(PageMenusTest, WindowsMenuEnablesTheSubjectPagesByTheWindowsSubject) {
    const std::vector<std::wstring> top = {L"4200 page.applications", L"4201 page.processes", L"4202 page.recent",
                                           L"4203 page.adapters",     L"4204 page.policies",  L"--"};
    const struct {
        const char* name;
        MenuState state;
        std::vector<std::wstring> subject;
    } cases[] = {
        {"fresh main window",
         {.page = PageKind::applications, .is_main = true},
         {L"(4205 page.details)", L"(4206 page.target)", L"(4207 page.history)", L"(4208 page.modules)"}},
        {"details of an application",
         {.page = PageKind::details, .application_key = "file:a"},
         {L"4205 page.details", L"(4206 page.target)", L"4207 page.history", L"(4208 page.modules)"}},
        {"a target of an application",
         {.page = PageKind::target, .application_key = "file:a", .target_key = "4:7f000001:0"},
         {L"4205 page.details", L"4206 page.target", L"4207 page.history", L"(4208 page.modules)"}},
        {"a target without an application",
         {.page = PageKind::target, .target_key = "4:7f000001:0"},
         {L"(4205 page.details)", L"(4206 page.target)", L"(4207 page.history)", L"(4208 page.modules)"}},
        {"modules of a process",
         {.page = PageKind::modules, .process_id = 42},
         {L"(4205 page.details)", L"(4206 page.target)", L"(4207 page.history)", L"4208 page.modules"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> expected = top;
        expected.insert(expected.end(), c.subject.begin(), c.subject.end());
        EXPECT_EQ(describe(menu_entries(MenuKind::windows, c.state, keys)), expected);
    }
}

client::NetworkPolicyRecord enforced_policy(std::uint8_t scope, const char* key, std::uint8_t family = 0,
                                            const char* address = "") {
    client::NetworkPolicyRecord policy;
    policy.policyId = std::string("policy-") + key;
    policy.scope = scope;
    policy.applicationKey = key;
    policy.targetFamily = family;
    policy.targetAddressHex = address;
    policy.enabled = true;
    policy.enforcementState = 1;
    return policy;
}

// A command that cannot act on the current row is disabled: Open without an image path, the
// path commands of a details page whose application left the snapshot, Block on the target of
// an application blocked as a whole, Restore of a disabled rule, Retry of a rule not failed.
TEST(PageMenusTest, ActionsMenuOfEveryPage) {
    client::NetworkPolicyRecord failed = enforced_policy(0, "file:c:\\apps\\chat.exe");
    failed.enforcementState = 4;
    const client::NetworkPolicyRecord enforced = enforced_policy(0, "file:c:\\apps\\chat.exe");
    client::NetworkPolicyRecord disabled = failed;
    disabled.enabled = false;
    const std::vector<client::NetworkPolicyRecord> chat_blocked = {enforced};
    const client::ApplicationSummary no_path = application("file:c:\\apps\\gone.exe", "");
    const std::vector<std::wstring> refresh_only = {L"4001 toolbar.refresh"};
    const struct {
        const char* name;
        MenuState state;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"applications, nothing selected",
         {.page = PageKind::applications, .is_main = true},
         {L"(4300 toolbar.details)", L"(4302 toolbar.open)", L"(4303 toolbar.location)", L"(4304 toolbar.copy_path)",
          L"--", L"(4305 toolbar.block)"}},
        {"applications, an executable selected",
         {.page = PageKind::applications, .has_selection = true, .selected_application = &chat},
         {L"4300 toolbar.details", L"4302 toolbar.open", L"4303 toolbar.location", L"4304 toolbar.copy_path", L"--",
          L"4305 toolbar.block"}},
        {"applications, a package selected: no block",
         {.page = PageKind::applications, .has_selection = true, .selected_application = &store_app},
         {L"4300 toolbar.details", L"4302 toolbar.open", L"4303 toolbar.location", L"4304 toolbar.copy_path", L"--",
          L"(4305 toolbar.block)"}},
        {"applications, only an icon path: no open, no block",
         {.page = PageKind::applications, .has_selection = true, .selected_application = &icon_only},
         {L"4300 toolbar.details", L"(4302 toolbar.open)", L"4303 toolbar.location", L"4304 toolbar.copy_path", L"--",
          L"(4305 toolbar.block)"}},
        {"applications, no path at all",
         {.page = PageKind::applications, .has_selection = true, .selected_application = &no_path},
         {L"4300 toolbar.details", L"(4302 toolbar.open)", L"(4303 toolbar.location)", L"(4304 toolbar.copy_path)",
          L"--", L"(4305 toolbar.block)"}},
        {"processes", {.page = PageKind::processes}, refresh_only},
        {"recent", {.page = PageKind::recent}, {L"(4300 toolbar.details)", L"(4310 toolbar.load_more)"}},
        {"recent with more to load",
         {.page = PageKind::recent, .has_selection = true, .more_results = true},
         {L"4300 toolbar.details", L"4310 toolbar.load_more"}},
        {"adapters", {.page = PageKind::adapters, .has_selection = true}, refresh_only},
        {"policies", {.page = PageKind::policies}, {L"(4308 toolbar.restore)", L"(4309 toolbar.retry)"}},
        {"policies, a failed rule selected",
         {.page = PageKind::policies, .has_selection = true, .selected_policy = &failed},
         {L"4308 toolbar.restore", L"4309 toolbar.retry"}},
        {"policies, an enforced rule: no retry",
         {.page = PageKind::policies, .has_selection = true, .selected_policy = &enforced},
         {L"4308 toolbar.restore", L"(4309 toolbar.retry)"}},
        {"policies, a disabled rule: no restore",
         {.page = PageKind::policies, .has_selection = true, .selected_policy = &disabled},
         {L"(4308 toolbar.restore)", L"4309 toolbar.retry"}},
        {"details of an executable",
         {.page = PageKind::details, .application_key = "file:c:\\apps\\chat.exe", .selected_application = &chat},
         {L"4301 toolbar.back", L"(4300 toolbar.target_details)", L"4302 toolbar.open", L"4303 toolbar.location",
          L"4304 toolbar.copy_path", L"--", L"4305 toolbar.block", L"4306 toolbar.history"}},
        {"details of an application the snapshot lacks",
         {.page = PageKind::details, .has_selection = true, .application_key = "file:gone"},
         {L"4301 toolbar.back", L"4300 toolbar.target_details", L"(4302 toolbar.open)", L"(4303 toolbar.location)",
          L"(4304 toolbar.copy_path)", L"--", L"(4305 toolbar.block)", L"4306 toolbar.history"}},
        {"target of an executable",
         {.page = PageKind::target, .selected_application = &chat},
         {L"4301 toolbar.back", L"4307 toolbar.block", L"4306 toolbar.history"}},
        {"target of a package",
         {.page = PageKind::target, .selected_application = &store_app},
         {L"4301 toolbar.back", L"(4307 toolbar.block)", L"4306 toolbar.history"}},
        {"target of an application blocked as a whole",
         {.page = PageKind::target, .selected_application = &chat, .policies = chat_blocked},
         {L"4301 toolbar.back", L"(4307 toolbar.block)", L"4306 toolbar.history"}},
        {"history", {.page = PageKind::history}, {L"4301 toolbar.back", L"(4310 toolbar.load_more)"}},
        {"modules", {.page = PageKind::modules}, {L"4301 toolbar.back"}},
        {"settings", {.page = PageKind::settings}, refresh_only},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(menu_entries(MenuKind::actions, c.state, keys)), c.expected);
    }
}

TEST(PageMenusTest, TableContextMenus) {
    client::NetworkPolicyRecord failed = enforced_policy(0, "file:c:\\apps\\chat.exe");
    failed.enforcementState = 4;
    client::NetworkPolicyRecord disabled = enforced_policy(0, "file:c:\\apps\\chat.exe");
    disabled.enabled = false;
    const std::vector<client::NetworkPolicyRecord> chat_blocked = {enforced_policy(0, "file:c:\\apps\\chat.exe")};
    const std::vector<client::NetworkPolicyRecord> target_blocked = {
        enforced_policy(2, "file:c:\\apps\\chat.exe", 4, "5db8d822")};
    TargetRow target;
    target.key = "4:5db8d822:0";
    target.family = 4;
    target.address_hex = "5db8d822";
    const struct {
        const char* name;
        TableContextState state;
        std::vector<std::wstring> expected;
    } cases[] = {
        {"applications, nothing found", {.page = PageKind::applications}, {}},
        {"applications, an executable",
         {.page = PageKind::applications, .selected_application = &chat},
         {L"4300 toolbar.details", L"4313 toolbar.process_relationships", L"4305 toolbar.block", L"--",
          L"4304 toolbar.copy_path", L"4303 toolbar.location"}},
        {"applications, a blocked executable",
         {.page = PageKind::applications, .selected_application = &chat, .policies = chat_blocked},
         {L"4300 toolbar.details", L"4313 toolbar.process_relationships", L"4305 toolbar.restore", L"--",
          L"4304 toolbar.copy_path", L"4303 toolbar.location"}},
        {"applications, a package",
         {.page = PageKind::applications, .selected_application = &store_app},
         {L"4300 toolbar.details", L"4313 toolbar.process_relationships", L"(4305 toolbar.block)", L"--",
          L"4304 toolbar.copy_path", L"4303 toolbar.location"}},
        {"applications, only an icon path",
         {.page = PageKind::applications, .selected_application = &icon_only},
         {L"4300 toolbar.details", L"4313 toolbar.process_relationships", L"(4305 toolbar.block)", L"--",
          L"4304 toolbar.copy_path", L"4303 toolbar.location"}},
        {"recent", {.page = PageKind::recent}, {L"4300 toolbar.details"}},
        {"policies, nothing found", {.page = PageKind::policies}, {}},
        {"policies, a failed rule",
         {.page = PageKind::policies, .selected_policy = &failed},
         {L"4308 toolbar.restore", L"4309 toolbar.retry"}},
        {"policies, a disabled rule",
         {.page = PageKind::policies, .selected_policy = &disabled},
         {L"(4308 toolbar.restore)"}},
        {"details", {.page = PageKind::details}, {L"4300 toolbar.target_details"}},
        {"target, none found", {.page = PageKind::target, .selected_application = &chat}, {}},
        {"target of an executable",
         {.page = PageKind::target, .selected_application = &chat, .target = &target},
         {L"4307 toolbar.block"}},
        {"target already blocked",
         {.page = PageKind::target, .selected_application = &chat, .target = &target, .policies = target_blocked},
         {L"4307 toolbar.restore"}},
        {"target of a blocked application",
         {.page = PageKind::target, .selected_application = &chat, .target = &target, .policies = chat_blocked},
         {L"(4307 toolbar.blocked_by_broader_rule)"}},
        {"target of an application with only an icon",
         {.page = PageKind::target, .selected_application = &icon_only, .target = &target},
         {L"(4307 toolbar.block)"}},
        {"target without an application", {.page = PageKind::target, .target = &target}, {L"(4307 toolbar.block)"}},
        {"processes", {.page = PageKind::processes, .selected_application = &chat}, {}},
        {"adapters", {.page = PageKind::adapters}, {}},
        {"history", {.page = PageKind::history, .selected_application = &chat}, {}},
        {"modules", {.page = PageKind::modules}, {}},
        {"settings", {.page = PageKind::settings}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(table_context_entries(c.state, keys)), c.expected);
    }
}

TEST(PageMenusTest, ProcessAndTrayMenus) {
    EXPECT_EQ(describe(process_context_entries(L"c:\\apps\\chat.exe", keys)),
              (std::vector<std::wstring>{L"4321 toolbar.copy_process_path", L"4322 toolbar.location"}));
    EXPECT_EQ(describe(process_context_entries(L"", keys)),
              (std::vector<std::wstring>{L"(4321 toolbar.copy_process_path)", L"(4322 toolbar.location)"}));
    EXPECT_EQ(describe(tray_entries(keys)),
              (std::vector<std::wstring>{L"3001 toolbar.open", L"--", L"3002 toolbar.exit"}));
}

TEST(PageMenusTest, OnlyAnExecutableWithAnImagePathCanBeBlocked) {
    EXPECT_TRUE(can_block_application("file:c:\\a.exe", "c:\\a.exe"));
    EXPECT_FALSE(can_block_application("file:c:\\a.exe", ""));
    EXPECT_FALSE(can_block_application("package:Contoso", "c:\\a.exe"));
    EXPECT_FALSE(can_block_application("file", "c:\\a.exe"));
    EXPECT_FALSE(can_block_application("FILE:c:\\a.exe", "c:\\a.exe"));
    EXPECT_EQ(application_path(icon_only), "c:\\apps\\tool.ico");
    EXPECT_EQ(application_path(chat), "c:\\apps\\chat.exe");
}

TEST(CommandsTest, DecodeCommandKnowsTheCompleteSet) {
    const struct {
        std::uint32_t id;
        Command command;
    } cases[] = {
        {4001, {CommandAction::refresh}},
        {4002, {CommandAction::export_table}},
        {4003, {CommandAction::exit}},
        {4004, {CommandAction::settings}},
        {4101, {CommandAction::columns}},
        {4111, {CommandAction::theme, 0}},
        {4113, {CommandAction::theme, 2}},
        {4114, {}},
        {4110, {}},
        {4121, {CommandAction::language, 0}},
        {4122, {CommandAction::language, 1}},
        {4123, {}},
        {4199, {}},
        {4200, {CommandAction::page, 0}},
        {4209, {CommandAction::page, 9}},
        {4210, {}},
        {4300, {CommandAction::details}},
        {4301, {CommandAction::back}},
        {4302, {CommandAction::open}},
        {4305, {CommandAction::block}},
        {4306, {CommandAction::history}},
        {4307, {CommandAction::block_target}},
        {4310, {CommandAction::load_more}},
        {4311, {}},
        {4313, {CommandAction::processes}},
        {4321, {}},
        {4322, {}},
        {4401, {CommandAction::about}},
        {3001, {}},
        {3002, {}},
        {100, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(decode_command(c.id), c.command);
    }
}

}  // namespace
}  // namespace vantrel::ui
