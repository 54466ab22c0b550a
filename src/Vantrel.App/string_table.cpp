// The string table in both languages, its shared bundle, text lookup and locale mapping.
#include "Vantrel.App/string_table.h"

#include "win32_ui/localization/locale_tag.h"
#include "win32_ui/scaffold/application.h"

namespace vantrel::ui {

using win32_ui::modern::LocalizationContext;
using win32_ui::modern::LocalizedText;
using win32_ui::modern::ResourceBundle;
using win32_ui::modern::ResourceEntry;

void add_string(std::vector<ResourceEntry>& table, const wchar_t* key, const wchar_t* english, const wchar_t* chinese) {
    table.push_back({english_locale, key, english});
    table.push_back({chinese_locale, key, chinese});
}

std::vector<ResourceEntry> build_string_table() {
    std::vector<ResourceEntry> table;
    table.reserve(2 * 171);
    add_string(table, L"app.title", L"Vantrel", L"Vantrel 网络流量");
    add_string(table, L"app.unknown", L"Unknown application", L"未知应用程序");
    add_string(table, L"app.system_kernel", L"Windows system", L"Windows 系统");
    add_string(table, L"app.system_unowned_network", L"Windows network activity", L"Windows 网络活动");
    add_string(table, L"menu.file", L"File", L"文件");
    add_string(table, L"menu.view", L"View", L"视图");
    add_string(table, L"menu.navigate", L"Windows", L"窗口");
    add_string(table, L"menu.actions", L"Actions", L"操作");
    add_string(table, L"menu.help", L"Help", L"帮助");
    add_string(table, L"toolbar.search", L"Search", L"搜索");
    add_string(table, L"toolbar.refresh", L"Refresh", L"刷新");
    add_string(table, L"toolbar.export", L"Export", L"导出");
    add_string(table, L"toolbar.columns", L"Columns", L"列");
    add_string(table, L"toolbar.theme", L"Appearance", L"外观");
    add_string(table, L"toolbar.language", L"Language", L"语言");
    add_string(table, L"toolbar.system", L"System", L"跟随系统");
    add_string(table, L"toolbar.light", L"Light", L"浅色");
    add_string(table, L"toolbar.dark", L"Dark", L"深色");
    add_string(table, L"toolbar.english", L"English", L"English");
    add_string(table, L"toolbar.chinese", L"简体中文", L"简体中文");
    add_string(table, L"toolbar.about", L"About", L"关于");
    add_string(table, L"toolbar.details", L"Application details", L"应用程序详细信息");
    add_string(table, L"toolbar.target_details", L"Target details", L"目标详细信息");
    add_string(table, L"toolbar.exit", L"Exit", L"退出");
    add_string(table, L"toolbar.close", L"Close window", L"关闭窗口");
    add_string(table, L"toolbar.settings", L"Settings", L"设置");
    add_string(table, L"toolbar.open", L"Open application", L"打开应用程序");
    add_string(table, L"toolbar.location", L"Open file location", L"打开文件所在位置");
    add_string(table, L"toolbar.copy_path", L"Copy path", L"复制路径");
    add_string(table, L"toolbar.copy_process_path", L"Copy process path", L"复制进程路径");
    add_string(table, L"toolbar.process_relationships", L"Process relationships", L"进程关系");
    add_string(table, L"toolbar.blocked_by_broader_rule", L"Blocked by application rule", L"已被应用程序规则阻止");
    add_string(table, L"toolbar.block", L"Block network access", L"阻止网络访问");
    add_string(table, L"toolbar.restore", L"Restore network access", L"恢复网络访问");
    add_string(table, L"toolbar.back", L"Back", L"返回");
    add_string(table, L"toolbar.save", L"Save", L"保存");
    add_string(table, L"toolbar.cancel", L"Cancel", L"取消");
    add_string(table, L"toolbar.history", L"History", L"历史记录");
    add_string(table, L"toolbar.retry", L"Retry", L"重试");
    add_string(table, L"toolbar.load_more", L"Load more", L"加载更多");
    add_string(table, L"filter.all", L"All", L"全部");
    add_string(table, L"filter.active", L"Active", L"活动");
    add_string(table, L"filter.ended", L"Ended", L"已结束");
    add_string(table, L"filter.foreground", L"Foreground", L"前台");
    add_string(table, L"filter.background", L"Background", L"后台");
    add_string(table, L"filter.unknown", L"Unknown", L"未知");
    add_string(table, L"filter.15m", L"Last 15 minutes", L"最近 15 分钟");
    add_string(table, L"filter.hour", L"Last hour", L"最近 1 小时");
    add_string(table, L"filter.day", L"Last day", L"最近 1 天");
    add_string(table, L"filter.week", L"Last week", L"最近 1 周");
    add_string(table, L"filter.month", L"Last month", L"最近 1 个月");
    add_string(table, L"filter.custom", L"Custom range", L"自定义范围");
    add_string(table, L"filter.from", L"From (YYYY-MM-DD HH:MM)", L"开始 (年-月-日 时:分)");
    add_string(table, L"filter.to", L"To (YYYY-MM-DD HH:MM)", L"结束 (年-月-日 时:分)");
    add_string(table, L"filter.apply", L"Apply range", L"应用范围");
    add_string(table, L"filter.by_recent", L"Filter by recent activity", L"按最近活动筛选");
    add_string(table, L"filter.by_first", L"Filter by first observed", L"按首次发现时间筛选");
    add_string(table, L"filter.by_activity", L"Filter by activity type", L"按活动类型筛选");
    add_string(table, L"filter.by_time", L"Filter by time range", L"按时间范围筛选");
    add_string(table, L"filter.by_status", L"Filter by status", L"按状态筛选");
    add_string(table, L"filter.invalid", L"Enter a valid local date and time in both fields.",
               L"请在两个字段中都输入有效的本地日期和时间。");
    add_string(table, L"empty.none", L"Nothing to show yet.", L"暂无可显示的内容。");
    add_string(table, L"empty.range", L"Nothing in this time range.", L"此时间范围内没有内容。");
    add_string(table, L"empty.filter", L"Nothing matches this filter.", L"没有符合此筛选条件的内容。");
    add_string(table, L"empty.search", L"Nothing matches the search.", L"没有与搜索匹配的内容。");
    add_string(table, L"status.connecting", L"Preparing network monitoring…", L"正在准备网络监控…");
    add_string(table, L"status.waiting", L"Collecting the first snapshot…", L"正在收集第一个快照…");
    add_string(table, L"status.monitoring", L"Monitoring network activity", L"正在监控网络活动");
    add_string(table, L"status.inactive", L"Network collection is inactive; retrying", L"网络收集未运行，正在重试");
    add_string(table, L"status.unavailable", L"Agent unavailable", L"Agent 不可用");
    add_string(table, L"status.starting", L"Starting network monitoring…", L"正在启动网络监控…");
    add_string(table, L"status.loading", L"Loading…", L"正在加载…");
    add_string(table, L"status.upload", L"Upload", L"上传");
    add_string(table, L"status.download", L"Download", L"下载");
    add_string(table, L"status.app_count", L"Applications", L"应用程序");
    add_string(table, L"status.flow_count", L"Flows", L"连接流");
    add_string(table, L"status.policy_active", L"Blocked", L"已阻止");
    add_string(table, L"status.network_blocked", L"Blocked", L"已阻止");
    add_string(table, L"status.network_partial", L"Partially blocked", L"部分阻止");
    add_string(table, L"status.policy_pending", L"Pending", L"等待中");
    add_string(table, L"status.policy_failed", L"Failed", L"失败");
    add_string(table, L"status.policy_inactive", L"Inactive", L"未生效");
    add_string(table, L"status.policy_unsupported", L"Unsupported", L"不支持");
    add_string(table, L"status.running", L"Running", L"运行中");
    add_string(table, L"status.ended", L"Ended", L"已结束");
    add_string(table, L"status.local", L"Local", L"本机");
    add_string(table, L"status.private", L"Private", L"专用");
    add_string(table, L"status.public", L"Public", L"公用");
    add_string(table, L"status.multicast", L"Multicast", L"多播");
    add_string(table, L"status.enabled", L"Enabled", L"已启用");
    add_string(table, L"status.disabled", L"Disabled", L"已禁用");
    add_string(table, L"status.unknown", L"Unknown", L"未知");
    add_string(table, L"ip.local_computer", L"Local computer", L"本地计算机");
    add_string(table, L"ip.local_network", L"Local network", L"本地网络");
    add_string(table, L"ip.multicast_address", L"Multicast address", L"多播地址");
    add_string(table, L"scope.application", L"Application", L"应用程序");
    add_string(table, L"scope.executable", L"Executable", L"可执行文件");
    add_string(table, L"scope.target", L"Target", L"目标");
    add_string(table, L"adapter.ethernet", L"Ethernet", L"以太网");
    add_string(table, L"adapter.wifi", L"Wi-Fi", L"无线网络");
    add_string(table, L"adapter.other", L"Other", L"其他");
    add_string(table, L"column.application", L"Application", L"应用程序");
    add_string(table, L"column.publisher", L"Publisher", L"发布者");
    add_string(table, L"column.download_rate", L"Download rate", L"下载速率");
    add_string(table, L"column.upload_rate", L"Upload rate", L"上传速率");
    add_string(table, L"column.uploaded", L"Uploaded", L"已上传");
    add_string(table, L"column.downloaded", L"Downloaded", L"已下载");
    add_string(table, L"column.targets", L"Targets", L"目标数");
    add_string(table, L"column.connections", L"Connections", L"连接数");
    add_string(table, L"column.recent", L"Recent activity", L"最近活动");
    add_string(table, L"column.first", L"First observed", L"首次发现");
    add_string(table, L"column.activity", L"Activity type", L"活动类型");
    add_string(table, L"column.process", L"Process", L"进程");
    add_string(table, L"column.pid", L"PID", L"PID");
    add_string(table, L"column.user", L"User", L"用户");
    add_string(table, L"column.status", L"Status", L"状态");
    add_string(table, L"column.ip", L"IP address", L"IP 地址");
    add_string(table, L"column.ip_information", L"IP information", L"IP 信息");
    add_string(table, L"column.domain", L"Domain", L"域名");
    add_string(table, L"column.address_type", L"Address type", L"地址类型");
    add_string(table, L"column.protocol", L"Protocol", L"协议");
    add_string(table, L"column.local", L"Local endpoint", L"本地端点");
    add_string(table, L"column.remote", L"Remote endpoint", L"远程端点");
    add_string(table, L"column.started", L"Started", L"开始时间");
    add_string(table, L"column.ended", L"Ended", L"结束时间");
    add_string(table, L"column.path", L"Path", L"路径");
    add_string(table, L"column.name", L"Name", L"名称");
    add_string(table, L"column.scope", L"Scope", L"范围");
    add_string(table, L"column.target", L"Target", L"目标");
    add_string(table, L"column.result", L"Result", L"结果");
    add_string(table, L"column.added", L"Added", L"添加时间");
    add_string(table, L"column.type", L"Type", L"类型");
    add_string(table, L"column.received", L"Received", L"已接收");
    add_string(table, L"column.sent", L"Sent", L"已发送");
    add_string(table, L"column.link_speed", L"Link speed", L"链路速度");
    add_string(table, L"column.addresses", L"Addresses", L"地址");
    add_string(table, L"column.module", L"Module", L"模块");
    add_string(table, L"column.base", L"Base", L"基址");
    add_string(table, L"column.size", L"Size", L"大小");
    add_string(table, L"page.applications", L"Application traffic", L"应用程序流量");
    add_string(table, L"page.processes", L"Process relationships", L"进程关系");
    add_string(table, L"page.recent", L"Recent network activity", L"最近的网络活动");
    add_string(table, L"page.adapters", L"Network adapter traffic", L"网络适配器流量");
    add_string(table, L"page.policies", L"Network access rules", L"网络访问规则");
    add_string(table, L"page.details", L"Application details", L"应用程序详细信息");
    add_string(table, L"page.target", L"Target details", L"目标详细信息");
    add_string(table, L"page.history", L"Connection history", L"连接历史记录");
    add_string(table, L"page.modules", L"Process modules", L"进程模块");
    add_string(table, L"page.settings", L"Settings", L"设置");
    add_string(table, L"settings.appearance.description", L"Choose a theme for every Vantrel window.",
               L"选择所有 Vantrel 窗口使用的主题。");
    add_string(table, L"settings.language.description", L"Choose the language for every Vantrel window.",
               L"选择所有 Vantrel 窗口使用的显示语言。");
    add_string(table, L"settings.theme", L"Theme", L"主题");
    add_string(table, L"settings.display_language", L"Display language", L"显示语言");
    add_string(table, L"message.about", L"TCP and UDP network monitoring for Windows.",
               L"适用于 Windows 的 TCP 和 UDP 网络监控。");
    add_string(table, L"about.version", L"Version", L"版本");
    add_string(table, L"message.permission",
               L"Administrator permission is required to start portable network monitoring. Continue? Nothing "
               L"will be installed.",
               L"启动便携式网络监控需要管理员权限。继续吗？不会安装任何内容。");
    add_string(table, L"message.agent_failed", L"Could not start network monitoring.", L"无法启动网络监控。");
    // Why the agent service stopped, by the exit code it stopped with.
    add_string(table, L"refusal.missing_rights", L"The agent needs administrator rights to run.",
               L"Agent 需要管理员权限才能运行。");
    add_string(table, L"refusal.instance_lock", L"Another program holds the agent's instance lock.",
               L"另一个程序占用了 Agent 的实例锁。");
    add_string(table, L"refusal.instance_lock_own", L"Another program of yours holds the agent's instance lock.",
               L"您的另一个程序占用了 Agent 的实例锁。");
    add_string(table, L"refusal.instance_lock_other_user",
               L"A program of another user holds the agent's instance lock.",
               L"另一个用户的程序占用了 Agent 的实例锁。");
    add_string(table, L"refusal.newer_database", L"The history database was written by a newer Vantrel.",
               L"历史数据库由更新版本的 Vantrel 写入。");
    add_string(table, L"refusal.storage", L"The agent cannot open the history database.",
               L"Agent 无法打开历史数据库。");
    add_string(table, L"refusal.other_user", L"The agent service is installed for another user.",
               L"Agent 服务是为其他用户安装的。");
    add_string(table, L"refusal.unknown", L"The agent stopped with error {0}; its log says why.",
               L"Agent 因错误 {0} 而停止；原因见其日志。");
    // The agent link's state in the status bar and the empty tables, and the agent's history
    // database: being prepared, failing (the agent's own text follows), salvaged, or set aside
    // with none of its rows readable.
    add_string(table, L"status.unresponsive", L"The agent stopped answering", L"Agent 已停止响应");
    add_string(table, L"empty.collecting", L"Collecting network activity…", L"正在收集网络活动…");
    add_string(table, L"empty.unavailable", L"Nothing to show while the agent is unavailable.",
               L"Agent 不可用，暂无可显示的内容。");
    add_string(table, L"empty.unresponsive", L"Nothing to show: the agent stopped answering.",
               L"Agent 已停止响应，暂无可显示的内容。");
    add_string(table, L"reason.history_preparing",
               L"The history is being prepared; this page fills in once it is ready.",
               L"正在准备历史记录；准备就绪后此页面会自动显示内容。");
    add_string(table, L"storage.unavailable", L"History unavailable", L"历史记录不可用");
    add_string(table, L"storage.preparing", L"History is being prepared…", L"正在准备历史记录…");
    add_string(table, L"storage.failing", L"History unavailable: {0}", L"历史记录不可用：{0}");
    add_string(table, L"storage.salvaged",
               L"Damaged history salvaged: {0} rows carried over, {1} left out; the damaged file is kept at {2}",
               L"已抢救损坏的历史记录：转入 {0} 行，舍弃 {1} 行；损坏的文件保存在 {2}");
    add_string(table, L"storage.salvage_unreadable",
               L"Damaged history could not be read: nothing was carried over; the damaged file is kept at {0}",
               L"无法读取损坏的历史记录：未转入任何行；损坏的文件保存在 {0}");
    add_string(table, L"message.export_failed", L"Could not export the data.", L"无法导出数据。");
    add_string(table, L"message.operation_running", L"An operation is already in progress. Please wait.",
               L"已有操作正在进行，请稍候。");
    add_string(table, L"message.no_identity", L"A reliable executable identity is not available for this application.",
               L"无法确定此应用程序的可靠可执行文件标识。");
    add_string(table, L"message.block_confirm", L"Block network access for this application?",
               L"要阻止此应用程序访问网络吗？");
    add_string(table, L"message.restore_confirm", L"Restore network access for this application?",
               L"要恢复此应用程序的网络访问吗？");
    add_string(table, L"message.restore_rule", L"Restore this network access rule?", L"要恢复此网络访问规则吗？");
    add_string(table, L"message.block_target", L"Block this application's access to the selected target?",
               L"要阻止此应用程序访问所选目标吗？");
    add_string(table, L"message.restore_target", L"Restore this application's access to the selected target?",
               L"要恢复此应用程序对所选目标的访问吗？");
    // A restore the agent answered without an error but with the policy still in force.
    add_string(table, L"message.restore_failed", L"Network access was not restored.", L"网络访问未能恢复。");
    // The UI framework's own keys: the shortcut and the joiner of a menu item's help text.
    add_string(table, L"modern.menu.shortcut", L"Shortcut: {0}", L"快捷键 {0}");
    add_string(table, L"modern.menu.help_separator", L"; ", L"；");
    add_string(table, L"modern.table.sort_ascending", L"Sorted ascending", L"升序排列");
    add_string(table, L"modern.table.sort_descending", L"Sorted descending", L"降序排列");
    add_string(table, L"table.horizontal_scroll", L"Scroll the columns", L"左右滚动各列");
    add_string(table, L"table.vertical_scroll", L"Scroll the rows", L"上下滚动各行");
    return table;
}

std::shared_ptr<const ResourceBundle> shared_string_bundle() {
    static const std::shared_ptr<const ResourceBundle> bundle =
        std::make_shared<const ResourceBundle>(build_string_table(), english_locale);
    return bundle;
}

std::wstring text(const LocalizationContext& context, std::wstring_view key) {
    return context.resolve(LocalizedText::key(std::wstring(key)));
}

std::wstring text(const win32_ui::scaffold::Application& application, std::wstring_view key) {
    return application.localize(LocalizedText::key(std::wstring(key)));
}

const wchar_t* system_application_name_key(std::string_view application_key) noexcept {
    if (application_key == "system:kernel") {
        return L"app.system_kernel";
    }
    if (application_key == "system:unowned-network") {
        return L"app.system_unowned_network";
    }
    return nullptr;
}

std::wstring normalize_locale(std::wstring_view tag) {
    const std::wstring normal = win32_ui::modern::normalize_locale_tag(tag);
    const bool chinese = normal == L"zh-cn" || normal == L"zh-sg" || normal == L"zh-hans" ||
                         std::wstring_view(normal).starts_with(L"zh-hans-");
    return chinese ? chinese_locale : english_locale;
}

}  // namespace vantrel::ui
