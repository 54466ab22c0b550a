// The desktop's words for the codes the agent service stops with, in both languages.
#include "Vantrel.App/agent_refusal_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Vantrel.App/string_table.h"
#include "base/agent_refusal.h"

namespace vantrel::ui {
namespace {

TEST(AgentRefusalWordingTest, EveryRefusalHasItsWordsInBothLanguagesAndOtherCodesShowTheNumber) {
    const struct {
        std::uint32_t code;
        std::string english;
        std::string chinese;
    } cases[] = {
        {static_cast<std::uint32_t>(AgentRefusal::missing_rights), "The agent needs administrator rights to run.",
         "Agent 需要管理员权限才能运行。"},
        {static_cast<std::uint32_t>(AgentRefusal::foreign_instance_lock),
         "Another program holds the agent's instance lock.", "另一个程序占用了 Agent 的实例锁。"},
        {static_cast<std::uint32_t>(AgentRefusal::newer_database),
         "The history database was written by a newer Vantrel.", "历史数据库由更新版本的 Vantrel 写入。"},
        {static_cast<std::uint32_t>(AgentRefusal::storage_unavailable), "The agent cannot open the history database.",
         "Agent 无法打开历史数据库。"},
        {static_cast<std::uint32_t>(AgentRefusal::foreign_session), "The agent service is installed for another user.",
         "Agent 服务是为其他用户安装的。"},
        {static_cast<std::uint32_t>(AgentRefusal::own_instance_lock),
         "Another program of yours holds the agent's instance lock.", "您的另一个程序占用了 Agent 的实例锁。"},
        {static_cast<std::uint32_t>(AgentRefusal::other_user_instance_lock),
         "A program of another user holds the agent's instance lock.", "另一个用户的程序占用了 Agent 的实例锁。"},
        {static_cast<std::uint32_t>(AgentRefusal::unspecified), "The agent stopped with error 1; its log says why.",
         "Agent 因错误 1 而停止；原因见其日志。"},
        {3221225477u, "The agent stopped with error 3221225477; its log says why.",
         "Agent 因错误 3221225477 而停止；原因见其日志。"},
    };
    const auto wording = std::make_shared<AgentRefusalWording>(shared_string_bundle());
    const runtime::AgentRefusalTexts texts = AgentRefusalWording::texts(wording);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        wording->set_locale(L"en-US");
        EXPECT_EQ(texts(c.code), c.english);
        wording->set_locale(L"zh-Hans-CN");
        EXPECT_EQ(texts(c.code), c.chinese);
    }
}

}  // namespace
}  // namespace vantrel::ui
