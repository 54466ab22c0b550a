// Interrupts the salvage of a damaged history at every step at which it changes a file, by a
// stop, a kill and a copy harmed there, and checks after every start what the salvage promises:
// the block the history kept is enforced and listed before the history is ready, and in the end
// every readable row is carried exactly once, with one report and nothing left over.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include "agent/policy/network_policy_coordinator.h"
#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/rows/history_writer.h"
#include "agent/store/salvage/salvage_files.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"
#include "base/unique_handle.h"
#include "support/agent/block_policy.h"
#include "support/agent/busy_snapshot.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/fixture_programs.h"
#include "support/agent/held_file.h"
#include "support/agent/history_rows.h"
#include "support/agent/recording_wfp_api.h"
#include "support/agent/salvage_script.h"
#include "support/agent/told_salvage.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::every_row;
using testing::files_starting;
using testing::history_copy;
using testing::SalvageInterruption;
using testing::SalvageStepScript;

constexpr std::uint64_t t0 = 133500000000000000;  // 2024-01-20
constexpr DWORD child_patience_ms = 120000;       // only a safety net for a child that never ends

NetworkPolicy block() {
    return testing::application_block("vantrel-application-1", "c:\\apps\\a.exe", t0);
}

void exec(const fs::path& database, const char* sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sqlite_file_name(database).c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(connection);
}

// A small history that keeps the user's block, with a page in the middle of its rows lost: its
// check fails, SQLite still reads most of its rows, and its policies are intact.
fs::path damaged_fixture(const fs::path& folder) {
    const fs::path path = folder / L"damaged.db";
    {
        HistoryStore store(path, StoreOpenMode::writer);
        HistoryWriter writer(store, [] { return t0; });
        writer.persist(testing::busy_snapshot(1500), {});
        NetworkPolicyStore(store).save(block());
    }
    exec(path, "PRAGMA wal_checkpoint(TRUNCATE);");
    const auto middle_page = static_cast<std::streamoff>(fs::file_size(path) / 4096 / 2);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(middle_page * 4096);
    file << std::string(4096, '\0');
    return path;
}

// What happens to the salvage's copy as its run is interrupted, as a disk or another program
// may harm it.
enum class Harm { none, plan_damaged, rows_damaged, deleted, held };

struct Way {
    const char* label;  // of the test
    const char* name;
    SalvageInterruption::Way interruption;
    Harm harm;
};

constexpr Way ways[] = {
    {"Stop", "a stop", SalvageInterruption::Way::stop, Harm::none},
    {"Kill", "a kill", SalvageInterruption::Way::kill, Harm::none},
    {"PlanDamaged", "the copy's plan damaged", SalvageInterruption::Way::stop, Harm::plan_damaged},
    {"RowsDamaged", "the copy's rows damaged", SalvageInterruption::Way::stop, Harm::rows_damaged},
    {"CopyDeleted", "the copy deleted", SalvageInterruption::Way::stop, Harm::deleted},
    {"CopyHeld", "the copy held by another program", SalvageInterruption::Way::stop, Harm::held},
};

// How one writer's open ended.
enum class Ended { done, interrupted, failed };

// One writer's open of the history, interrupted as `interruption` asks: in this process for a
// stop, in a child process that ends itself on the spot for a kill.
Ended open_once(const fs::path& database, const SalvageInterruption& interruption, bool harm_first_copy) {
    if (interruption.way == SalvageInterruption::Way::kill) {
        std::wstring command_line = L"\"" + testing::fixture_program(L"vantrel_salvage_sweep_child.exe") + L"\" \"" +
                                    database.wstring() + L"\" " + std::to_wstring(interruption.at_step) + L" " +
                                    std::to_wstring(interruption.at_read_out_again) + L" " +
                                    (harm_first_copy ? L"1" : L"0");
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
            return Ended::failed;
        }
        const UniqueHandle child(process.hProcess);
        const UniqueHandle thread(process.hThread);
        EXPECT_EQ(WaitForSingleObject(child.get(), child_patience_ms), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.get(), &code);
        return code == 0 ? Ended::done : code == 3 ? Ended::interrupted : Ended::failed;
    }
    SalvageStepScript script(database, interruption, harm_first_copy);
    try {
        const HistoryStore store(database, StoreOpenMode::writer, script.options());
    } catch (const StoreWorkStopped&) {
        return Ended::interrupted;
    } catch (const StoreError&) {
        return Ended::failed;
    }
    return script.interrupted() ? Ended::interrupted : Ended::done;
}

void harm(const fs::path& copy, Harm harm, std::optional<testing::HeldWithoutSharing>& held) {
    if (!fs::exists(copy)) {
        return;
    }
    switch (harm) {
    case Harm::none: break;
    case Harm::plan_damaged: testing::wipe_root_page(copy, "salvage_plan"); break;
    case Harm::rows_damaged: testing::wipe_root_page(copy, "network_flow"); break;
    case Harm::deleted: remove_database_files(copy); break;
    case Harm::held: held.emplace(copy); break;
    }
}

// What the agent does first at every start, before its storage thread opens the history: the
// coordinator restores the block and lists it, tried by this start.
void expect_block_enforced_at_start(const fs::path& database, std::uint64_t started) {
    testing::RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [started] { return started; }, &history);
    try {
        coordinator.restore();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the restore could not read the policies: " << error.what();
        return;
    }
    const std::vector<NetworkPolicy> listed = coordinator.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].policy_id, block().policy_id);
    EXPECT_EQ(listed[0].enforcement_state, EnforcementState::enforced);
    EXPECT_EQ(listed[0].last_attempt_utc_100ns, started);
}

std::int64_t query_int64(const fs::path& database, const std::string& sql) {
    HistoryStore store(database, StoreOpenMode::reader);
    return store.query_int64(sql);
}

// The damaged files set aside beside the history: its name, ".corrupt-" and digits.
std::vector<fs::path> damaged_files_beside(const fs::path& database) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(database.parent_path())) {
        const std::wstring name = entry.path().filename().wstring();
        const std::wstring prefix = L"vantrel.db.corrupt-";
        if (name.starts_with(prefix) && name.find_first_not_of(L"0123456789", prefix.size()) == std::wstring::npos) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// What an uninterrupted salvage of the fixture leaves.
struct Reference {
    std::map<std::string, std::multiset<std::string>> rows;
    std::uint64_t rows_carried = 0;
    std::uint64_t rows_left_out = 0;
};

// The salvage of the fixture interrupted at step `at_step` of a run whose first copy is harmed
// (see SalvageStepScript), `way` being the interruption and what befalls the copy; then starts
// until one ends its open, the first that reads the damaged file out again interrupted once more
// there. The block is checked at every start, and what the salvage promises at the end.
void sweep_one(const fs::path& database, const Way& way, std::size_t at_step, const Reference& reference) {
    std::uint64_t clock = t0 + 1000;
    expect_block_enforced_at_start(database, ++clock);
    std::optional<testing::HeldWithoutSharing> held;
    open_once(database, SalvageInterruption{way.interruption, at_step, 0}, true);
    harm(SalvageFiles(database).copy(), way.harm, held);

    bool interrupted_again = false;
    Ended ended = Ended::interrupted;
    for (int start = 0; start < 6 && ended != Ended::done; ++start) {
        expect_block_enforced_at_start(database, ++clock);
        const SalvageInterruption once_more{way.interruption, 0, interrupted_again ? 0 : 1 + at_step % 3};
        ended = open_once(database, once_more, false);
        if (ended == Ended::failed) {
            EXPECT_TRUE(held) << "only a copy another program holds may fail an open";
            held.reset();
        }
        interrupted_again = interrupted_again || ended == Ended::interrupted;
    }
    ASSERT_EQ(ended, Ended::done);

    EXPECT_TRUE(every_row(database) == reference.rows) << "every readable row, each once";
    EXPECT_EQ(query_int64(database, "SELECT count(*) FROM salvage_report;"), 1);
    EXPECT_EQ(query_int64(database,
                          "SELECT count(*) FROM salvage_report WHERE completed_utc_100ns IS NOT NULL AND "
                          "failure='' AND rows_carried=" +
                              std::to_string(reference.rows_carried) +
                              " AND rows_left_out=" + std::to_string(reference.rows_left_out) + ";"),
              1);
    const fs::path folder = database.parent_path();
    const std::vector<fs::path> damaged_files = damaged_files_beside(database);
    ASSERT_EQ(damaged_files.size(), 1u) << "one file set aside";
    EXPECT_TRUE(HistoryStore(database, StoreOpenMode::reader)
                    .query_text("SELECT IFNULL((SELECT backup_path FROM salvage_report LIMIT 1),'');")
                    .ends_with(sqlite_file_name(damaged_files[0].filename())))
        << "the file set aside is the one the salvage carried";
    EXPECT_FALSE(fs::exists(SalvageFiles(database).copy())) << "a copy left over";
    EXPECT_EQ(files_starting(folder, L"vantrel.db.salvage"), 0u) << "a record left over";
    EXPECT_EQ(query_int64(database, "SELECT count(*) FROM network_policy WHERE policy_id='" + block().policy_id +
                                        "' AND desired_state=1;"),
              1);
}

// What every way of interrupting a salvage is checked against: an uninterrupted salvage of the
// fixture, and the steps the seam tells of a salvage whose first copy is harmed, which reads the
// damaged file out again, so that its steps hold every kind a salvage makes.
class SalvageSweepTest : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        damaged_ = damaged_fixture(folder_.path());
        {
            const fs::path path = history_copy(damaged_, folder_.path() / L"uninterrupted");
            {
                testing::ToldSalvage told;
                const HistoryStore store(path, StoreOpenMode::writer, told.options());
                ASSERT_TRUE(told.salvage());
                ASSERT_EQ(told.salvage()->failure, "");
                reference_.rows_carried = told.salvage()->rows_carried;
                reference_.rows_left_out = told.salvage()->rows_left_out;
            }
            reference_.rows = every_row(path);
        }
        ASSERT_GT(reference_.rows_carried, 1000u);

        const fs::path path = history_copy(damaged_, folder_.path() / L"steps");
        SalvageStepScript counting(path, {}, true);
        {
            testing::ToldSalvage told;
            StoreOptions options = counting.options();
            options.preparation = &told;
            const HistoryStore store(path, StoreOpenMode::writer, options);
            ASSERT_TRUE(told.salvage());
            EXPECT_EQ(told.salvage()->rows_carried, reference_.rows_carried);
            EXPECT_EQ(told.salvage()->rows_left_out, reference_.rows_left_out);
        }
        EXPECT_TRUE(every_row(path) == reference_.rows);
        steps_ = counting.steps();
        std::set<SalvagePhase> phases;
        std::set<SalvageStep> kinds;
        for (const auto& [phase, step] : steps_) {
            phases.insert(phase);
            kinds.insert(step);
        }
        EXPECT_EQ(phases.size(), 3u) << "read out, carry over, read out again";
        EXPECT_EQ(kinds.size(), 12u) << "every kind of step";
    }

    testing::TemporaryFolder folder_;
    fs::path damaged_;
    Reference reference_;
    std::vector<testing::ToldStep> steps_;
};

TEST_P(SalvageSweepTest, EveryStepInterruptedLosesNoRowAndNoBlock) {
    const Way& way = GetParam();
    for (std::size_t at_step = 1; at_step <= steps_.size(); ++at_step) {
        SCOPED_TRACE(std::string(way.name) + " at step " + std::to_string(at_step) + " (" +
                     testing::step_name(steps_[at_step - 1]) + ")");
        const fs::path path = history_copy(damaged_, folder_.path() / std::to_wstring(at_step));
        sweep_one(path, way, at_step, reference_);
        if (HasFatalFailure()) {
            return;
        }
    }
    std::printf("[ swept    ] %zu steps, each interrupted by %s\n", steps_.size(), way.name);
}

INSTANTIATE_TEST_SUITE_P(Ways, SalvageSweepTest, ::testing::ValuesIn(ways),
                         [](const ::testing::TestParamInfo<Way>& way) { return std::string(way.param.label); });

}  // namespace
}  // namespace vantrel
