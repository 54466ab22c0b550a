#include "agent/store/policies/network_policy_store.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <sqlite3.h>

#include "agent/store/sqlite/history_connection.h"
#include "agent/store/sqlite/sqlite_connection.h"
#include "agent/store/sqlite/store_error.h"
#include "agent/store/sqlite/store_statement.h"
#include "agent/store/sqlite/store_transaction.h"

namespace vantrel {
namespace {

constexpr std::size_t max_name_bytes = 4096;
constexpr std::size_t max_source_surface_bytes = 64;
constexpr std::size_t max_path_bytes = 32768;

// SQLite integers are signed: a larger instant would come back negative.
std::int64_t stored_instant(std::uint64_t utc_100ns) {
    if (utc_100ns > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw std::out_of_range("Network policy timestamp exceeds SQLite INTEGER range");
    }
    return static_cast<std::int64_t>(utc_100ns);
}

}  // namespace

void check_storable(const NetworkPolicy& policy) {
    if (policy.policy_id.empty() || policy.policy_id.size() > max_policy_id_bytes ||
        policy.display_name.size() > max_name_bytes || policy.application_key.size() > max_name_bytes ||
        policy.source_surface.size() > max_source_surface_bytes || policy.subjects.empty()) {
        throw std::invalid_argument("Invalid network policy");
    }
    if (policy.scope == PolicyScope::target) {
        const std::size_t bytes = policy.target_address.size();
        if (!(policy.target_family == 4 && bytes == 4) && !(policy.target_family == 6 && bytes == 16)) {
            throw std::invalid_argument("Invalid network policy target");
        }
    } else if (policy.target_family != 0 || !policy.target_address.empty()) {
        throw std::invalid_argument("A non-target policy contains a remote address");
    }
    const auto valid_subject = [](const NetworkPolicySubject& subject) {
        return !subject.canonical_image_path.empty() && subject.canonical_image_path.size() <= max_path_bytes &&
               subject.display_path.size() <= max_path_bytes;
    };
    if (!std::ranges::all_of(policy.subjects, valid_subject)) {
        throw std::invalid_argument("Invalid network policy subject");
    }
}

namespace {

// The policies with their subjects, read through statements that `prepare` makes on one
// connection: a store's, or one of its own that only reads.
template <typename Prepare>
std::vector<NetworkPolicySubject> read_subjects(Prepare& prepare, std::string_view policy_id) {
    StoreStatement select = prepare(
        "SELECT subject_type,canonical_image_path,display_path FROM network_policy_subject WHERE policy_id=? "
        "ORDER BY canonical_image_path;");
    select.bind_text(1, policy_id);
    std::vector<NetworkPolicySubject> subjects;
    while (select.step()) {
        subjects.push_back(
            {static_cast<std::uint8_t>(select.column_int64(0)), select.column_text(1), select.column_text(2)});
    }
    return subjects;
}

template <typename Prepare>
std::vector<NetworkPolicy> read_policies(Prepare& prepare, bool enabled_only) {
    StoreStatement select = prepare(
        "SELECT policy_id,scope,application_key,display_name,target_family,target_address,desired_state,"
        "created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state,last_error_code,last_error_message,"
        "last_attempt_utc_100ns,filter_count FROM network_policy WHERE (?=0 OR desired_state=1) "
        "ORDER BY created_utc_100ns,policy_id;");
    select.bind_int64(1, enabled_only ? 1 : 0);
    std::vector<NetworkPolicy> policies;
    while (select.step()) {
        NetworkPolicy& policy = policies.emplace_back();
        policy.policy_id = select.column_text(0);
        policy.scope = static_cast<PolicyScope>(static_cast<std::uint8_t>(select.column_int64(1)));
        policy.application_key = select.column_text(2);
        policy.display_name = select.column_text(3);
        policy.target_family = static_cast<std::uint8_t>(select.column_int64(4));
        policy.target_address = select.column_blob(5);
        policy.desired_state = select.column_int64(6) != 0;
        policy.created_utc_100ns = static_cast<std::uint64_t>(select.column_int64(7));
        policy.updated_utc_100ns = static_cast<std::uint64_t>(select.column_int64(8));
        policy.source_surface = select.column_text(9);
        policy.enforcement_state = static_cast<EnforcementState>(static_cast<std::uint8_t>(select.column_int64(10)));
        policy.last_error_code = static_cast<std::uint32_t>(select.column_int64(11));
        policy.last_error_message = select.column_text(12);
        policy.last_attempt_utc_100ns = static_cast<std::uint64_t>(select.column_int64(13));
        policy.filter_count = static_cast<std::uint32_t>(select.column_int64(14));
        policy.subjects = read_subjects(prepare, policy.policy_id);
    }
    return policies;
}

}  // namespace

std::vector<NetworkPolicy> NetworkPolicyStore::list(bool enabled_only) {
    const auto prepare = [this](const char* sql) { return store_->prepare(sql); };
    return read_policies(prepare, enabled_only);
}

std::vector<NetworkPolicySubject> NetworkPolicyStore::subjects(std::string_view policy_id) {
    const auto prepare = [this](const char* sql) { return store_->prepare(sql); };
    return read_subjects(prepare, policy_id);
}

std::optional<NetworkPolicy> NetworkPolicyStore::find(std::string_view policy_id) {
    for (NetworkPolicy& policy : list(false)) {
        if (policy.policy_id == policy_id) {
            return std::move(policy);
        }
    }
    return std::nullopt;
}

namespace {

constexpr const char* insert_policy_sql =
    "INSERT INTO network_policy(policy_id,scope,application_key,display_name,target_family,target_address,"
    "desired_state,created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state,last_error_code,"
    "last_error_message,last_attempt_utc_100ns,filter_count) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ";

// The fifteen fields of the record in column order, its instants checked first.
void bind_policy_row(StoreStatement& statement, const NetworkPolicy& policy) {
    statement.bind_text(1, policy.policy_id);
    statement.bind_int64(2, static_cast<std::uint8_t>(policy.scope));
    statement.bind_text(3, policy.application_key);
    statement.bind_text(4, policy.display_name);
    statement.bind_int64(5, policy.target_family);
    statement.bind_blob(6, policy.target_address);
    statement.bind_int64(7, policy.desired_state ? 1 : 0);
    statement.bind_int64(8, stored_instant(policy.created_utc_100ns));
    statement.bind_int64(9, stored_instant(policy.updated_utc_100ns));
    statement.bind_text(10, policy.source_surface);
    statement.bind_int64(11, static_cast<std::uint8_t>(policy.enforcement_state));
    statement.bind_int64(12, policy.last_error_code);
    statement.bind_text(13, policy.last_error_message);
    statement.bind_int64(14, stored_instant(policy.last_attempt_utc_100ns));
    statement.bind_int64(15, policy.filter_count);
}

void insert_subjects(HistoryConnection& store, const NetworkPolicy& policy) {
    StoreStatement insert = store.prepare(
        "INSERT INTO network_policy_subject(policy_id,subject_type,canonical_image_path,display_path) "
        "VALUES(?,?,?,?);");
    for (const NetworkPolicySubject& subject : policy.subjects) {
        insert.bind_text(1, policy.policy_id);
        insert.bind_int64(2, subject.subject_type);
        insert.bind_text(3, subject.canonical_image_path);
        insert.bind_text(4, subject.display_path);
        insert.step();
        insert.reset();
    }
}

}  // namespace

void NetworkPolicyStore::save(const NetworkPolicy& policy) {
    check_storable(policy);
    StoreTransaction transaction(*store_);

    StoreStatement upsert = store_->prepare(
        std::string(insert_policy_sql) +
        "ON CONFLICT(policy_id) DO UPDATE SET scope=excluded.scope,application_key=excluded.application_key,"
        "display_name=excluded.display_name,target_family=excluded.target_family,"
        "target_address=excluded.target_address,desired_state=excluded.desired_state,"
        "updated_utc_100ns=excluded.updated_utc_100ns,source_surface=excluded.source_surface,"
        "enforcement_state=excluded.enforcement_state,last_error_code=excluded.last_error_code,"
        "last_error_message=excluded.last_error_message,last_attempt_utc_100ns=excluded.last_attempt_utc_100ns,"
        "filter_count=excluded.filter_count;");
    bind_policy_row(upsert, policy);
    upsert.step();

    StoreStatement clear = store_->prepare("DELETE FROM network_policy_subject WHERE policy_id=?;");
    clear.bind_text(1, policy.policy_id);
    clear.step();
    insert_subjects(*store_, policy);
    transaction.commit();
}

void NetworkPolicyStore::add_if_missing(const NetworkPolicy& policy) {
    try {
        check_storable(policy);
        StoreStatement insert = store_->prepare(std::string(insert_policy_sql) + "ON CONFLICT(policy_id) DO NOTHING;");
        bind_policy_row(insert, policy);
        insert.step();
    } catch (const std::logic_error&) {
        return;  // no row can hold it
    }
    if (store_->changes() != 0) {
        insert_subjects(*store_, policy);
    }
}

void NetworkPolicyStore::set_desired_state(std::string_view policy_id, bool desired_state,
                                           std::uint64_t now_utc_100ns) {
    const std::int64_t now = stored_instant(now_utc_100ns);
    StoreStatement update = store_->prepare(
        "UPDATE network_policy SET desired_state=?,updated_utc_100ns=?,enforcement_state=?,last_error_code=0,"
        "last_error_message='' WHERE policy_id=?;");
    update.bind_int64(1, desired_state ? 1 : 0);
    update.bind_int64(2, now);
    update.bind_int64(
        3, static_cast<std::uint8_t>(desired_state ? EnforcementState::applying : EnforcementState::removing));
    update.bind_text(4, policy_id);
    update.step();
}

bool NetworkPolicyStore::record_enforcement(std::string_view policy_id, EnforcementState state,
                                            std::uint32_t error_code, std::string_view error_message,
                                            std::uint64_t attempt_utc_100ns, std::uint32_t filter_count) {
    const std::int64_t attempt = stored_instant(attempt_utc_100ns);
    StoreStatement update = store_->prepare(
        "UPDATE network_policy SET enforcement_state=?,last_error_code=?,last_error_message=?,"
        "last_attempt_utc_100ns=?,filter_count=? WHERE policy_id=?;");
    update.bind_int64(1, static_cast<std::uint8_t>(state));
    update.bind_int64(2, error_code);
    update.bind_text(3, error_message);
    update.bind_int64(4, attempt);
    update.bind_int64(5, filter_count);
    update.bind_text(6, policy_id);
    update.step();
    return store_->changes() != 0;
}

namespace {

std::vector<NetworkPolicy> read_policies_through(const SqliteConnection& connection) {
    // The file may be a damaged one, and such a file is often cut short, which the defensive
    // flag refuses as a whole: this connection only reads, with statements of its own.
    if (sqlite3_db_config(connection.get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr) != SQLITE_OK) {
        throw make_sqlite_error(connection.get(), "sqlite3_db_config failed");
    }
    const auto prepare = [&connection](const char* sql) { return StoreStatement::prepare(connection.get(), sql); };
    StoreStatement policy_table =
        prepare("SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='network_policy';");
    if (!policy_table.step() || policy_table.column_int64(0) == 0) {
        return {};  // a history of a build before policies were kept
    }
    return read_policies(prepare, false);
}

}  // namespace

std::vector<NetworkPolicy> read_policies_read_only(const std::filesystem::path& file, const BareLockWaits& lock_waits) {
    const SqliteConnection connection = open_hardened_connection(file, {.flags = SQLITE_OPEN_READONLY});
    wait_for_locks(connection.get(), lock_waits);
    return read_policies_through(connection);
}

std::vector<NetworkPolicy> read_policies_from_file_alone(const std::filesystem::path& file) {
    return read_policies_through(open_hardened_connection(file, {.file_alone = true}));
}

}  // namespace vantrel
