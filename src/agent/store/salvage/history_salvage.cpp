// The salvage of a damaged history database, one decision and one change of a file at a time.
#include "agent/store/salvage/history_salvage.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "agent/identity/agent_log.h"
#include "agent/identity/pinned_folder_chain.h"
#include "agent/identity/system_time.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/salvage/salvage_carry_over.h"
#include "agent/store/salvage/store_preparation.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/stop_look.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_transaction.h"
#include "agent/store/sqlite/write_ahead_log.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf.h"
#include "base/win32_error.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

const PolicyFileKind salvage_record_kind = {
    .suffix = L".salvage",
    .subject = "The salvage record",
    .subject_is_plural = false,
    .name = "salvage record",
    .policies_may_be_unknown = true,
};

// The files SQLite keeps of a database that move with it when it is set aside.
constexpr const wchar_t* moved_suffixes[] = {L"", L"-wal", L"-shm"};

void rename_file(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        throw fs::filesystem_error("rename", from, to, in_win32_category(error));
    }
}

// Whether a file is there; a failure to tell is a failure of the work that asks.
bool file_exists(const fs::path& file) {
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (error) {
        throw fs::filesystem_error("exists", file, in_win32_category(error));
    }
    return exists;
}

// A file that cannot be told apart from a missing one counts as there: reading it says why.
bool may_exist(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error) || error;
}

// Renames each pair in order, all or none: the files of a database move together, as its log
// alone would be played into whatever database came to its name. Each rename is told.
void rename_together(const std::vector<std::pair<fs::path, fs::path>>& renames, const SalvageStepTeller& steps) {
    std::vector<std::pair<fs::path, fs::path>> moved;
    try {
        for (const auto& [from, to] : renames) {
            rename_file(from, to);
            moved.emplace_back(from, to);
            steps.passed(SalvageStep::renamed);
        }
    } catch (...) {
        for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry) {
            std::error_code ignored;
            fs::rename(entry->second, entry->first, ignored);
        }
        throw;
    }
}

// Deletes a file of a salvage that ended or never began (its copy, its record). Another program
// (an antivirus, a backup tool) may hold it without sharing its deletion, for hours: every open
// tries again, and the log says so once. True when there was one and it is gone.
bool remove_leftover(const fs::path& file, const std::function<std::error_code()>& remove) {
    static std::atomic<bool> logged{false};
    if (!file_exists(file)) {
        return false;
    }
    const std::error_code error = remove();
    if (error && !logged.exchange(true)) {
        log_agent_event("The salvage's " + sqlite_file_name(file) + " could not be deleted (" +
                        std::string(error.category().name()) + " " + std::to_string(error.value()) +
                        "); every open of the history tries again");
    }
    return !error;
}

// The policies of the database file `file` as SQLite can read them; none when it finds the file
// damaged where they are, or there is no such file. A failure that may pass is thrown.
std::optional<std::vector<NetworkPolicy>> readable_policies(const fs::path& file) {
    if (!file_exists(file)) {
        return std::nullopt;
    }
    try {
        return read_policies_read_only(file);
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        return std::nullopt;
    }
}

// Tells the preparation, when there is one, of a stage without a share done.
void report(StorePreparation* preparation, PreparationStage stage) {
    if (preparation != nullptr) {
        preparation->progress(stage, std::nullopt, true);
    }
}

// The FILETIME in a damaged file's name ("<name>.corrupt-" and its decimal digits): the moment the
// damage was found, which orders the salvages of one history.
std::uint64_t found_at(const fs::path& damaged_file) {
    const std::wstring name = damaged_file.filename().native();
    try {
        return std::stoull(name.substr(name.rfind(L'-') + 1));
    } catch (const std::exception&) {
        return 0;  // more digits than an instant: no salvage of ours gave it
    }
}

// Reads a record's own member, the damaged file it names.
class RecordMembers {
public:
    explicit RecordMembers(const SalvageFiles& files) : files_(files) {}

    PolicyFileMemberReader reader() {
        return [this](std::string_view key, JsonReader& reader) {
            if (key != "damagedFile" || damaged_file_) {
                return false;
            }
            damaged_file_ = reader.read_string();
            return true;
        };
    }
    // Once the text is read: the damaged file of the history it names.
    const fs::path& named() {
        if (!damaged_file_) {
            throw std::runtime_error("Incomplete salvage record");
        }
        const fs::path name(utf8_to_utf16(*damaged_file_));
        if (!name.has_parent_path()) {
            named_ = files_.damaged_file(name);
        }
        if (!named_) {
            throw std::runtime_error("The salvage record names no damaged file of the history");
        }
        return *named_;
    }

private:
    const SalvageFiles& files_;
    std::optional<std::string> damaged_file_;
    std::optional<fs::path> named_;
};

}  // namespace

HistorySalvage::HistorySalvage(fs::path database, SalvageContext context)
    : files_(std::move(database)),
      context_(context),
      steps_(context.steps),
      record_(files_.database(), salvage_record_kind) {}

std::vector<fs::path> HistorySalvage::owned_files() {
    std::vector<fs::path> owned = {record_.path(), files_.copy()};
    if (const std::optional<SalvageUnderWay> salvage = under_way(true); salvage && salvage->moved) {
        owned.push_back(files_.database());
    }
    return owned;
}

std::optional<std::vector<NetworkPolicy>> HistorySalvage::recordable_policies() const {
    std::optional<std::vector<NetworkPolicy>> policies = recorded_policies_;
    if (policies) {
        // Rows planted by hand, which the carry-over takes as the rows they are.
        std::erase_if(*policies, [](const NetworkPolicy& policy) { return policy_record_refusal(policy).has_value(); });
    }
    return policies;
}

PolicyFileMemberWriter HistorySalvage::record_members() const {
    return [this](JsonObjectWriter& object) { object.string("damagedFile", plan_->damaged_file.filename().wstring()); };
}

std::optional<SalvageUnderWay> HistorySalvage::read_record() const {
    RecordMembers members(files_);
    std::optional<fs::path> named;
    std::optional<PolicyFileText> text =
        record_.read(precise_system_time_utc_100ns(), members.reader(), [&] { named = members.named(); });
    if (!text) {
        return std::nullopt;
    }
    return SalvageUnderWay{std::move(*named), std::move(text->policies)};
}

std::optional<SalvageUnderWay> HistorySalvage::decode_record(const std::string& text) const {
    if (text.empty()) {
        return std::nullopt;  // a copy of an earlier build, which kept no record
    }
    try {
        RecordMembers members(files_);
        PolicyFileText decoded =
            decode_policy_file(text, salvage_record_kind, precise_system_time_utc_100ns(), members.reader());
        return SalvageUnderWay{members.named(), std::move(decoded.policies)};
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void HistorySalvage::write_record() {
    static std::atomic<bool> logged{false};
    try {
        record_.write(recordable_policies(), record_members());
        steps_.passed(SalvageStep::record_written);
        logged = false;
    } catch (const std::exception& error) {
        if (!logged.exchange(true)) {
            log_agent_event("The salvage record " + sqlite_file_name(record_.path()) + " could not be written (" +
                            error.what() + "); its copy and the new history keep what it would");
        }
    }
}

void HistorySalvage::set_aside_folder(const fs::path& file) const {
    if (!is_folder(file)) {
        return;
    }
    const bool moved = move_aside(file);
    log_agent_event(
        "A folder lies where the salvage keeps " + sqlite_file_name(file) +
        (moved ? "; it is set aside as " + sqlite_file_name(file) + ".unreadable" : "; it could not be set aside"));
}

void HistorySalvage::refuse_links() const {
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(files_.copy(), suffix));
    }
}

std::optional<SalvageUnderWay> HistorySalvage::under_way(bool lenient) {
    // A record another program holds says nothing: the copy, the new history and the check tell
    // the rest, as they do for a lost one.
    static std::atomic<bool> held_logged{false};
    recorded_.reset();
    try {
        recorded_ = read_record();
        held_logged = false;
    } catch (const std::system_error& error) {
        if (!held_logged.exchange(true)) {
            log_agent_event(std::string("The salvage record cannot be read for now (") + error.what() +
                            "); its copy and the new history tell the salvage meanwhile");
        }
    }
    const std::optional<SalvageUnderWay> copied = read_copy_plan();
    try {
        latest_report_ = latest_report(files_.database(), context_.lock_waits);
    } catch (const StoreError&) {
        if (!lenient) {
            throw;
        }
        latest_report_.reset();
    }
    found_ = decide(copied);
    return found_;
}

// What the copy's plan says of the salvage: a damaged copy says nothing, and one another program
// holds says nothing for now; should the record or the report name a salvage, the writer waits
// for the copy as it carries it.
std::optional<SalvageUnderWay> HistorySalvage::read_copy_plan() const {
    try {
        if (const std::optional<SalvagePlan> plan = read_salvage_plan(files_.copy())) {
            if (std::optional<SalvageUnderWay> recorded = decode_record(plan->record)) {
                return recorded;
            }
            return SalvageUnderWay{plan->damaged_file, std::nullopt};
        }
    } catch (const StoreError&) {
    }
    return std::nullopt;
}

// Where the record, the copy's plan and the new history's report say different things, the one
// SQLite checks wins: the report, then the plan, then the record.
std::optional<SalvageUnderWay> HistorySalvage::decide(const std::optional<SalvageUnderWay>& copied) const {
    const std::optional<SalvageReport>& report = latest_report_;
    const std::optional<SalvageUnderWay>* const witnesses[] = {&copied, &recorded_};
    const auto policies_of = [&](const fs::path& damaged_file) -> std::optional<std::vector<NetworkPolicy>> {
        for (const std::optional<SalvageUnderWay>* told : witnesses) {
            if (*told && (*told)->policies && SalvageFiles::same_damaged_file((*told)->damaged_file, damaged_file)) {
                return (*told)->policies;
            }
        }
        return std::nullopt;
    };
    // A salvage the new history's report says goes on, goes on.
    if (report && !report->ended()) {
        if (std::optional<fs::path> damaged_file = files_.damaged_file(report->backup.filename())) {
            return SalvageUnderWay{*damaged_file, policies_of(*damaged_file), true};
        }
    }
    std::optional<SalvageUnderWay> found;
    for (const std::optional<SalvageUnderWay>* told : witnesses) {
        const std::optional<fs::path> damaged_file =
            *told ? files_.damaged_file((*told)->damaged_file.filename()) : std::nullopt;
        // The history in place keeps the end of this salvage, or is the new history of one that
        // came later: this one is over.
        if (!damaged_file || (report && (SalvageFiles::same_damaged_file(report->backup, *damaged_file) ||
                                         found_at(*damaged_file) <= found_at(report->backup)))) {
            continue;
        }
        // A damaged file that is there was moved aside; one that is not may still be in place.
        const bool moved = !report && file_exists(*damaged_file);
        found = SalvageUnderWay{*damaged_file, policies_of(*damaged_file), moved};
        if (moved) {
            break;
        }
    }
    return found;
}

PoliciesAtStart HistorySalvage::policies_at_start() {
    const fs::path& database = files_.database();
    // As a store does: the agent may run as LocalSystem on folders the user can change.
    const std::optional<PinnedFolderChain> pinned =
        PinnedFolderChain::pin(folders_to_pin(fs::absolute(database).parent_path()), false);
    if (!pinned) {
        if (may_exist(database.parent_path())) {
            throw std::runtime_error("Database path contains a junction or symbolic link");
        }
        return {};  // no history yet
    }
    const std::optional<SalvageUnderWay> salvage = under_way(true);
    if (salvage && salvage->moved) {
        if (salvage->policies) {
            return {*salvage->policies};
        }
        // Wherever the damaged file is now, it holds them.
        if (may_exist(salvage->damaged_file)) {
            refuse_link_at(salvage->damaged_file);
            return {read_policies_read_only(salvage->damaged_file, context_.lock_waits)};
        }
    }
    if (!may_exist(database)) {
        return {};
    }
    refuse_link_at(database);
    try {
        // A long log left by a kill takes another connection seconds to read into its index, and
        // every read waits for that: the file alone holds the policies as its last copy left them.
        std::error_code unknown;
        const std::uintmax_t log_bytes = fs::file_size(with_suffix(database, L"-wal"), unknown);
        if (!salvage && !unknown && log_bytes > long_log_bytes) {
            return {read_policies_from_file_alone(database), true};
        }
        return {read_policies_read_only(database, context_.lock_waits)};
    } catch (const StoreError& error) {
        // A damaged file still in place, whose salvage's record knows what it held.
        if (salvage && salvage->policies && means_damaged_file(error)) {
            return {*salvage->policies};
        }
        throw;
    }
}

void HistorySalvage::refuse_while_under_way() {
    refuse_links();
    if (under_way(false)) {
        throw StoreError("A salvage of the damaged history is under way", SQLITE_BUSY);
    }
    remove_leftovers();
}

bool HistorySalvage::resume() {
    refuse_links();
    set_aside_folder(files_.copy());
    if (!under_way(false) || !found_->moved) {
        return false;
    }
    const fs::path damaged_file = found_->damaged_file;
    // The history that keeps this salvage's report is the new one, whatever became of the
    // damaged file since: it stays.
    damaged_file_moved_ = latest_report_ && SalvageFiles::same_damaged_file(latest_report_->backup, damaged_file);
    recorded_policies_ = found_->policies;
    std::string copy_failure;
    plan_ = copy_plan_for(damaged_file, copy_failure);
    if (!plan_) {
        plan_ = SalvagePlan{damaged_file};
        read_out_again(copy_failure);
    } else {
        complete_policies();
        // What the record should say, again: it may have been lost, harmed, or never written.
        if (!recorded_ || !SalvageFiles::same_damaged_file(recorded_->damaged_file, damaged_file) ||
            recorded_->policies != recorded_policies_) {
            write_record();
        }
    }
    // No connection of this program may keep the damaged file from being renamed.
    report(context_.preparation, PreparationStage::setting_aside);
    return true;
}

// What a read-out that stopped or failed left, or a salvage that ended did not delete: a copy
// (whatever its plan says) and a record are meaningless without a salvage under way.
void HistorySalvage::remove_leftovers() {
    steps_.entering(SalvagePhase::carry_over);
    const fs::path copy = files_.copy();
    if (remove_leftover(copy, [&] { return remove_database_files(copy); })) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    if (remove_leftover(record_.path(), [&] { return record_.remove(); })) {
        steps_.passed(SalvageStep::record_deleted);
    }
}

// The plan of the copy when it holds the rows of `damaged_file`: its read-out was complete. None
// when the copy is gone, was left by a read-out that stopped, holds the rows of another file, or
// is damaged (`copy_failure` then says how). A copy that cannot be read for now (another program
// holds it) fails the open: it may be the one that holds the rows.
std::optional<SalvagePlan> HistorySalvage::copy_plan_for(const fs::path& damaged_file, std::string& copy_failure) {
    std::optional<SalvagePlan> plan;
    try {
        plan = read_salvage_plan(files_.copy());
    } catch (const StoreError& error) {
        if (!means_damaged_file(error)) {
            throw;
        }
        copy_failure = error.what();
        return std::nullopt;
    }
    if (!plan || !SalvageFiles::same_damaged_file(plan->damaged_file, damaged_file)) {
        return std::nullopt;
    }
    plan->damaged_file = damaged_file;
    return plan;
}

// The salvage's copy is gone, damaged, or of another file: the damaged file is read out again
// into a new copy (each round carries rows by their ids, which the read-out keeps), wherever that
// file is (moved aside, or still in place when the copy went before the move); or, when that
// cannot be, the salvage ends with what its rounds carried. The record names the file before the
// copy goes, so a stop or a kill at any moment of this leaves it to the next open.
void HistorySalvage::read_out_again(const std::string& copy_failure) {
    steps_.entering(SalvagePhase::read_out_again);
    report(context_.preparation, PreparationStage::setting_aside);
    const fs::path damaged_file = plan_->damaged_file;
    write_record();
    const fs::path copy = files_.copy();
    const bool copy_left = file_exists(copy);
    if (const std::error_code error = remove_database_files(copy)) {
        throw fs::filesystem_error("remove", copy, in_win32_category(error));
    }
    if (copy_left) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    const std::string lost = copy_failure.empty()
                                 ? "The copy of the damaged file's rows is gone"
                                 : "The copy of the damaged file's rows is damaged (" + copy_failure + ")";
    // The damaged file is moved aside only once a copy of it is complete: until then it is the
    // database in place; once the new history keeps its report, it was moved and is gone.
    const fs::path source = file_exists(damaged_file) || damaged_file_moved_ ? damaged_file : files_.database();
    SalvagePlan plan{damaged_file};
    try {
        if (!file_exists(source)) {
            throw std::runtime_error("the damaged file is gone (" + sqlite_file_name(source) + ")");
        }
        const SqliteConnection damaged = open_hardened_connection(source, {.flags = SQLITE_OPEN_READWRITE});
        sqlite3_db_config(damaged.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        recover_readable_rows(damaged.get(), copy, context_.lock_waits.stop);
        steps_.passed(SalvageStep::copy_read_out);
        log_agent_event(lost + "; read out again from " + sqlite_file_name(source));
    } catch (const StoreError& error) {
        if (means_passing_failure(error)) {
            throw;
        }
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure =
            lost + " and the damaged file " + sqlite_file_name(source) + " could not be read again: " + error.what();
    } catch (const std::runtime_error& error) {
        remove_database_files(copy);
        plan.rows_unreadable = true;
        plan.failure = lost + " and " + error.what();
    }
    plan_ = std::move(plan);
    complete_policies();
    plan_->record = encode_policy_file(recordable_policies(), record_members());
    write_salvage_plan(copy, *plan_);
    steps_.passed(SalvageStep::plan_written);
}

void HistorySalvage::begin(HistoryConnection& history) {
    refuse_links();
    set_aside_folder(files_.copy());
    // However the open ends from here, closing must not checkpoint the log into the damaged
    // file and delete it: both go aside, or stay, as they were found.
    history.leave_log_on_close();
    report(context_.preparation, PreparationStage::setting_aside);
    // The damaged file is named beside the history before anything else of the salvage is done,
    // with the policies it holds as far as SQLite can read them in place (else as a record of an
    // earlier start for it kept them): from here every start takes this file, and nothing writes
    // into it while it is in place. A salvage an earlier start recorded for it goes on with the
    // name and the complete copy it left.
    steps_.entering(SalvagePhase::read_out);
    const std::optional<SalvageUnderWay> recorded = found_;
    plan_ = SalvagePlan{recorded ? recorded->damaged_file : files_.new_damaged_file()};
    recorded_policies_ = readable_policies(files_.database());
    if (!recorded_policies_ && recorded) {
        recorded_policies_ = recorded->policies;
    }
    write_record();
    const bool policies_known = recorded_policies_.has_value();
    std::string copy_failure;
    if (std::optional<SalvagePlan> complete =
            recorded ? copy_plan_for(plan_->damaged_file, copy_failure) : std::nullopt) {
        plan_ = std::move(complete);
        complete_policies();
    } else {
        read_out(history);
    }
    if (!policies_known) {
        write_record();
    }
}

void HistorySalvage::read_out(HistoryConnection& damaged) {
    const fs::path copy = files_.copy();
    if (remove_leftover(copy, [&] { return remove_database_files(copy); })) {
        steps_.passed(SalvageStep::copy_deleted);
    }
    try {
        // Read while the file and its log are still in place, through the connection that
        // found the damage.
        recover_readable_rows(damaged.handle(), copy, context_.lock_waits.stop);
        steps_.passed(SalvageStep::copy_read_out);
    } catch (const StoreError& error) {
        // Only SQLite's verdict that the file is damaged makes its rows unreadable: any other
        // failure leaves the file in place, to be read out again, as a passing one does.
        if (!means_damaged_file(error)) {
            throw;
        }
        remove_database_files(copy);
        plan_->rows_unreadable = true;
        plan_->failure = error.what();
    }
    complete_policies();
    plan_->record = encode_policy_file(recordable_policies(), record_members());
    write_salvage_plan(copy, *plan_);
    steps_.passed(SalvageStep::plan_written);
}

// Before the damaged file moves aside, the salvage knows the policies it held, whatever becomes
// of the copy: as SQLite read them in place, else as the copy keeps them, else as the damaged
// file, wherever it is, still gives them.
void HistorySalvage::complete_policies() {
    if (recorded_policies_) {
        return;
    }
    if (!plan_->rows_unreadable) {
        recorded_policies_ = readable_policies(files_.copy());
    }
    if (!recorded_policies_) {
        recorded_policies_ = readable_policies(plan_->damaged_file);
    }
    if (!recorded_policies_) {
        recorded_policies_.emplace();
    }
}

void HistorySalvage::no_damage() {
    if (found_ && !found_->moved && file_exists(record_.path())) {
        // A record no salvage of this history wrote, or one whose damaged file was never moved:
        // nothing of it is taken.
        const bool moved = move_aside(record_.path());
        log_agent_event("The salvage record " + sqlite_file_name(record_.path()) + " names " +
                        sqlite_file_name(found_->damaged_file.filename()) +
                        ", which is not there, beside a history the check finds sound: no salvage is made" +
                        (moved ? "; the record is kept as " + sqlite_file_name(record_.path()) + ".unreadable" : ""));
    }
    remove_leftovers();
}

void HistorySalvage::set_aside(HistoryConnection& history) {
    throw_if_stopped(context_.lock_waits.stop);
    history.close();
    if (!damaged_file_moved_) {
        move_database_aside();
        damaged_file_moved_ = true;
    }
    set_aside_folder(files_.database());
    const bool made_before = file_exists(files_.database());
    history.open(true);
    // Nothing but the salvage writes into its new history before the salvage ends: one found
    // damaged holds nothing the copy does not, and is set aside in turn.
    if (made_before && !history.database_is_sound()) {
        set_damaged_history_aside(history);
    }
}

void HistorySalvage::move_database_aside() {
    const fs::path& path = files_.database();
    const fs::path& damaged_file = plan_->damaged_file;
    for (const wchar_t* suffix : database_file_suffixes) {
        refuse_link_at(with_suffix(path, suffix));
    }
    refuse_links();
    // After a stop or a crash between the renames, the database went first: a file still
    // beside its path is its own until a new database is made there.
    const bool database_moved = file_exists(damaged_file);
    const bool new_database = database_moved && file_exists(path);
    std::vector<std::pair<fs::path, fs::path>> renames;
    for (const wchar_t* suffix : moved_suffixes) {
        const fs::path from = with_suffix(path, suffix);
        if ((database_moved && (*suffix == L'\0' || new_database)) || !file_exists(from)) {
            continue;
        }
        renames.emplace_back(from, with_suffix(damaged_file, suffix));
    }
    rename_together(renames, steps_);
}

void HistorySalvage::set_damaged_history_aside(HistoryConnection& history) {
    history.leave_log_on_close();
    history.close();
    const fs::path& path = files_.database();
    const fs::path aside = files_.new_damaged_file();
    std::vector<std::pair<fs::path, fs::path>> renames;
    for (const wchar_t* suffix : moved_suffixes) {
        if (const fs::path from = with_suffix(path, suffix); file_exists(from)) {
            renames.emplace_back(from, with_suffix(aside, suffix));
        }
    }
    rename_together(renames, steps_);
    log_agent_event("The new history of the salvage of " + sqlite_file_name(plan_->damaged_file) +
                    " is damaged; set aside as " + sqlite_file_name(aside) + ", its rows carried again from " +
                    sqlite_file_name(files_.copy()));
    history.open(true);
}

void HistorySalvage::carry_over(HistoryConnection& history) {
    steps_.entering(SalvagePhase::carry_over);
    steps_.passed(SalvageStep::history_created);
    tell_carrying();
    CarryOver carrying(history, plan_->damaged_file, steps_);
    if (!carrying.ended()) {
        CarryOutcome outcome;
        try {
            outcome = carrying.carry(files_.copy(), *plan_, CopyDamage::read_out_again);
        } catch (const StoreError& error) {
            if (means_passing_failure(error)) {
                throw;
            }
            // The damaged file may still give every row the copy lost: it is read out again once,
            // and the rounds go on after the last one committed, the new copy keeping the rows' ids.
            read_out_again(error.what());
            steps_.entering(SalvagePhase::carry_over);
            tell_carrying();
            outcome = carrying.carry(files_.copy(), *plan_, CopyDamage::ends_the_salvage);
        }
        end(history, carrying, outcome);
    }
    remove_leftovers();
    tell(carrying.report());
}

// Ends the salvage as `outcome` says, in a transaction of its own: the policies it kept are in
// the history with the report's end, whatever the copy held of them, as the record goes once the
// salvage has ended.
void HistorySalvage::end(HistoryConnection& history, CarryOver& carrying, const CarryOutcome& outcome) {
    carrying.restore_indexes();
    StoreTransaction transaction(history);
    carrying.end(outcome);
    NetworkPolicyStore policies(history);
    for (const NetworkPolicy& policy : recorded_policies_.value_or(std::vector<NetworkPolicy>{})) {
        policies.add_if_missing(policy);
    }
    transaction.commit();
    steps_.passed(SalvageStep::report_ended);
}

void HistorySalvage::tell_carrying() {
    if (!plan_->rows_unreadable) {
        report(context_.preparation, PreparationStage::carrying_over);
    }
}

void HistorySalvage::tell(const SalvageReport& report) {
    // Told before the rollups are summed: a stop may end the open during that long work.
    log_agent_event(salvage_log_line(report));
    if (context_.preparation != nullptr) {
        context_.preparation->salvage_ended(report);
    }
}

}  // namespace vantrel
