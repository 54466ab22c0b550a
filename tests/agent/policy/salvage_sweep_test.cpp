// Interrupts the salvage of a damaged history at every step at which it changes a file, by a
// stop and a kill, and harms there each file the salvage keeps, in each way a disk or another
// program may (damaged, deleted, held sharing nothing, a folder in its place); then checks after
// every start what the salvage promises: the block the history kept is enforced and listed
// before the history is ready, and in the end every readable row is carried exactly once, with
// one report and nothing left over.
#include <algorithm>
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
#include "agent/store/salvage/history_salvage.h"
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

// What befalls a file the salvage keeps as its run is interrupted, as a disk or another program
// may harm it.
enum class Harm { none, damaged, deleted, held, folder };

struct Way {
    const char* label;  // of the test
    const char* name;
    SalvageInterruption::Way interruption;
    Harm harm;  // of each file the salvage keeps, in turn
    // The part of the steps this test sweeps, of as many parts: the harms of three files at every
    // step are minutes of work, which CTest's shards run side by side.
    std::size_t part = 0;
    std::size_t parts = 1;
};

constexpr Way ways[] = {
    {"Stop", "a stop", SalvageInterruption::Way::stop, Harm::none},
    {"Kill", "a kill", SalvageInterruption::Way::kill, Harm::none},
    {"FileDamagedEarly", "its content damaged", SalvageInterruption::Way::stop, Harm::damaged, 0, 2},
    {"FileDamagedLate", "its content damaged", SalvageInterruption::Way::stop, Harm::damaged, 1, 2},
    {"FileDeletedEarly", "the file deleted", SalvageInterruption::Way::stop, Harm::deleted, 0, 2},
    {"FileDeletedLate", "the file deleted", SalvageInterruption::Way::stop, Harm::deleted, 1, 2},
    {"FileHeldEarly", "the file held sharing nothing", SalvageInterruption::Way::stop, Harm::held, 0, 2},
    {"FileHeldLate", "the file held sharing nothing", SalvageInterruption::Way::stop, Harm::held, 1, 2},
    {"FolderInItsPlaceEarly", "a folder in its place", SalvageInterruption::Way::stop, Harm::folder, 0, 2},
    {"FolderInItsPlaceLate", "a folder in its place", SalvageInterruption::Way::stop, Harm::folder, 1, 2},
};

// How one writer's open ended, and whether it read the damaged file out again (told only by an
// open in this process).
enum class Ended { done, interrupted, failed };
struct Opened {
    Ended ended;
    bool read_out_again = false;
};

// One writer's open of the history, interrupted as `interruption` asks: in this process for a
// stop, in a child process that ends itself on the spot for a kill.
Opened open_once(const fs::path& database, const SalvageInterruption& interruption, bool harm_first_copy) {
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
            return {Ended::failed};
        }
        const UniqueHandle child(process.hProcess);
        const UniqueHandle thread(process.hThread);
        EXPECT_EQ(WaitForSingleObject(child.get(), child_patience_ms), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.get(), &code);
        return {code == 0 ? Ended::done : code == 3 ? Ended::interrupted : Ended::failed};
    }
    SalvageStepScript script(database, interruption, harm_first_copy);
    Ended ended = Ended::done;
    try {
        const HistoryStore store(database, StoreOpenMode::writer, script.options());
    } catch (const StoreWorkStopped&) {
        ended = Ended::interrupted;
    } catch (const StoreError&) {
        ended = Ended::failed;
    }
    const bool read_out_again = std::ranges::any_of(
        script.steps(), [](const testing::ToldStep& step) { return step.first == SalvagePhase::read_out_again; });
    return {ended == Ended::done && script.interrupted() ? Ended::interrupted : ended, read_out_again};
}

bool is_sqlite_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string header(16, '\0');
    in.read(header.data(), 16);
    return header == std::string("SQLite format 3\0", 16);
}

std::string quick_check(const fs::path& database) {
    sqlite3* connection = nullptr;
    std::string answer = "unreadable";
    if (sqlite3_open_v2(sqlite_file_name(database).c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "PRAGMA quick_check;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return answer;
}

// Harms `file` as `harm` says; false when there was no file to harm. A database file is damaged
// where SQLite reads it first (the root pages of its plan and its flows), its log copied back
// before, and deleted with the files SQLite keeps beside it; any other file is overwritten.
bool harm_file(const fs::path& file, Harm harm, std::optional<testing::HeldWithoutSharing>& held) {
    if (!fs::exists(file)) {
        return false;
    }
    const bool database = is_sqlite_file(file);
    switch (harm) {
    case Harm::none: break;
    case Harm::damaged:
        if (database) {
            exec(file, "PRAGMA wal_checkpoint(TRUNCATE);");
            const bool plan = testing::wipe_root_page(file, "salvage_plan");
            const bool flows = testing::wipe_root_page(file, "network_flow");
            if (!plan && !flows) {
                // A read-out a stop ended early left no table yet: its first page goes.
                std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
                out << std::string(4096, '\0');
            }
            EXPECT_NE(quick_check(file), "ok") << "the harm took no effect";
        } else {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
        }
        break;
    case Harm::deleted:
        remove_database_files(file);
        EXPECT_FALSE(fs::exists(file)) << "the harm took no effect";
        break;
    case Harm::held:
        held.emplace(file);
        EXPECT_TRUE(held->held()) << "the harm took no effect";
        break;
    case Harm::folder:
        remove_database_files(file);
        fs::create_directory(file);
        EXPECT_TRUE(fs::is_directory(file)) << "the harm took no effect";
        break;
    }
    return true;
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

// What one sweep of a step did.
struct Swept {
    std::size_t owned = 0;           // files the salvage kept as it was interrupted
    bool harmed = false;             // the file to harm was there (or none was to be harmed)
    bool interrupted_again = false;  // a later start was interrupted where it read out again
};

// The salvage of the fixture interrupted at step `at_step` of a run whose first copy is harmed
// (see SalvageStepScript), `way` being the interruption and the harm of the `file`-th file the
// salvage keeps then (`HistorySalvage::owned_files`); then starts until one ends its open, the
// first that reads the damaged file out again interrupted once more there. The block is checked
// at every start, and what the salvage promises at the end.
Swept sweep_one(const fs::path& database, const Way& way, std::size_t at_step, std::size_t file,
                const Reference& reference) {
    Swept swept;
    std::uint64_t clock = t0 + 1000;
    expect_block_enforced_at_start(database, ++clock);
    std::optional<testing::HeldWithoutSharing> held;
    open_once(database, SalvageInterruption{way.interruption, at_step, 0}, true);
    // A new history found damaged before the salvage ended is set aside beside it in turn, and
    // holds nothing the copy did not.
    std::size_t most_set_aside = 1;
    if (way.harm != Harm::none) {
        const std::vector<fs::path> owned = HistorySalvage(database).owned_files();
        swept.owned = owned.size();
        if (file >= owned.size() || !harm_file(owned[file], way.harm, held)) {
            return swept;
        }
        most_set_aside = way.harm == Harm::damaged && owned[file] == database ? 2 : 1;
    }
    swept.harmed = true;

    Ended ended = Ended::interrupted;
    for (int start = 0; start < 6 && ended != Ended::done; ++start) {
        expect_block_enforced_at_start(database, ++clock);
        const SalvageInterruption once_more{way.interruption, 0, swept.interrupted_again ? 0 : 1 + at_step % 3};
        const Opened opened = open_once(database, once_more, false);
        ended = opened.ended;
        if (ended == Ended::failed) {
            EXPECT_TRUE(held) << "only a file another program holds may fail an open";
            held.reset();
        }
        if (once_more.at_read_out_again != 0 && opened.read_out_again) {
            EXPECT_EQ(ended, Ended::interrupted) << "the start that read out again was not interrupted there";
        }
        swept.interrupted_again = swept.interrupted_again || ended == Ended::interrupted;
    }
    EXPECT_EQ(ended, Ended::done);
    if (ended != Ended::done) {
        return swept;
    }
    if (held) {
        // What another program held through the salvage's end goes at the first open after.
        held.reset();
        EXPECT_EQ(open_once(database, {}, false).ended, Ended::done);
    }

    EXPECT_TRUE(every_row(database) == reference.rows) << "every readable row, each once";
    EXPECT_EQ(query_int64(database, "SELECT count(*) FROM salvage_report;"), 1);
    EXPECT_EQ(query_int64(database,
                          "SELECT count(*) FROM salvage_report WHERE completed_utc_100ns IS NOT NULL AND "
                          "failure='' AND rows_carried=" +
                              std::to_string(reference.rows_carried) +
                              " AND rows_left_out=" + std::to_string(reference.rows_left_out) + ";"),
              1);
    const std::string carried = HistoryStore(database, StoreOpenMode::reader)
                                    .query_text("SELECT IFNULL((SELECT backup_path FROM salvage_report LIMIT 1),'');");
    const std::vector<fs::path> damaged_files = damaged_files_beside(database);
    EXPECT_EQ(std::ranges::count_if(
                  damaged_files,
                  [&](const fs::path& damaged) { return carried.ends_with(sqlite_file_name(damaged.filename())); }),
              1)
        << "the file set aside is the one the salvage carried";
    EXPECT_LE(damaged_files.size(), most_set_aside) << "files set aside";
    const HistorySalvage salvage(database);
    EXPECT_FALSE(fs::exists(salvage.files().copy())) << "a copy left over";
    EXPECT_FALSE(fs::exists(fs::path(database) += L".salvage")) << "a record left over";
    EXPECT_EQ(query_int64(database, "SELECT count(*) FROM network_policy WHERE policy_id='" + block().policy_id +
                                        "' AND desired_state=1;"),
              1);
    return swept;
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
    std::size_t swept = 0;
    std::size_t found_no_file = 0;
    std::size_t interrupted_again = 0;
    std::size_t most_files = 0;
    const std::size_t first_step = steps_.size() * way.part / way.parts + 1;
    const std::size_t last_step = steps_.size() * (way.part + 1) / way.parts;
    for (std::size_t at_step = first_step; at_step <= last_step; ++at_step) {
        // Each file the salvage keeps at this step, as its owner tells them, in turn: a file it
        // keeps from a later build on is harmed too.
        for (std::size_t file = 0;; ++file) {
            SCOPED_TRACE(std::string(way.name) + " at step " + std::to_string(at_step) + " (" +
                         testing::step_name(steps_[at_step - 1]) + "), file " + std::to_string(file));
            const fs::path path =
                history_copy(damaged_, folder_.path() / (std::to_wstring(at_step) + L"-" + std::to_wstring(file)));
            const Swept one = sweep_one(path, way, at_step, file, reference_);
            if (HasFatalFailure() || HasNonfatalFailure()) {
                return;
            }
            swept += one.harmed ? 1 : 0;
            found_no_file += one.harmed ? 0 : 1;
            interrupted_again += one.interrupted_again ? 1 : 0;
            most_files = std::max(most_files, one.owned);
            if (file + 1 >= one.owned) {
                break;
            }
        }
    }
    if (way.harm == Harm::none) {
        std::printf(
            "[ swept    ] steps %zu to %zu of %zu, each interrupted by %s; a later start interrupted where "
            "it read out again %zu times\n",
            first_step, last_step, steps_.size(), way.name, interrupted_again);
    } else {
        std::printf(
            "[ swept    ] steps %zu to %zu of %zu x %zu files the salvage keeps, %s: %zu swept, %zu found no "
            "file; a later start interrupted where it read out again %zu times\n",
            first_step, last_step, steps_.size(), most_files, way.name, swept, found_no_file, interrupted_again);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SalvageSweepTest, ::testing::ValuesIn(ways),
                         [](const ::testing::TestParamInfo<Way>& way) { return std::string(way.param.label); });

}  // namespace
}  // namespace vantrel
