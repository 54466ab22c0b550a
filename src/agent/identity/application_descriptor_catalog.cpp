#include "agent/identity/application_descriptor_catalog.h"

#include <chrono>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "agent/identity/file_stamp.h"
#include "agent/identity/lexical_path.h"

namespace vantrel {
namespace {

constexpr std::int64_t service_refresh_interval_ns = 30'000'000'000;

// The process id inside "unknown-process:" + id and the provisional "process:" + id +
// ":unknown-start", when it is decimal and fits 32 bits.
std::optional<std::uint32_t> provisional_pid(std::wstring_view key) {
    std::wstring_view digits;
    if (key.starts_with(L"unknown-process:") && key.size() > 16) {
        digits = key.substr(16);
    } else if (key.starts_with(L"process:") && key.ends_with(L":unknown-start") && key.size() >= 8 + 14) {
        digits = key.substr(8, key.size() - 8 - 14);
    } else {
        return std::nullopt;
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const wchar_t digit : digits) {
        if (digit < L'0' || digit > L'9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(digit - L'0');
        if (value > 0xFFFFFFFFULL) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

void apply_system_rule(ApplicationDescriptor& descriptor) {
    if (descriptor.key.starts_with(L"system:")) {
        descriptor.publisher = L"Microsoft Windows";
        descriptor.metadata_resolved = true;
        descriptor.icon_resolved = true;
    }
}

void set_explanation(ApplicationDescriptor& descriptor, const wchar_t* name_prefix, std::uint32_t pid,
                     const wchar_t* publisher) {
    descriptor.display_name = name_prefix + std::to_wstring(pid) + L"\uff09";
    descriptor.publisher = publisher;
}

struct ProcessKeyHash {
    std::size_t operator()(const ProcessKey& key) const noexcept {
        return std::hash<std::uint64_t>{}(key.start_utc_100ns * 0x9E3779B97F4A7C15ULL ^ key.pid);
    }
};

// A snapshot's process records with the lookups describing them needs.
struct ProcessIndex {
    explicit ProcessIndex(std::span<const ProcessIdentity> records) : processes(records) {
        keys.reserve(processes.size());
        for (std::size_t i = 0; i < processes.size(); ++i) {
            const ProcessIdentity& record = processes[i];
            keys.push_back(make_application_key(record));
            // By id: a live record beats an ended one, a later instance an earlier one.
            if (const auto [chosen, inserted] = by_pid.try_emplace(record.pid, i); !inserted) {
                const ProcessIdentity& current = processes[chosen->second];
                if ((current.observed_exit_utc_100ns && !record.observed_exit_utc_100ns) ||
                    (current.key && record.key && current.key->start_utc_100ns < record.key->start_utc_100ns)) {
                    chosen->second = i;
                }
            }
            // By instance: the first record stays unless it ended and a later one did not.
            if (record.key) {
                if (const auto [chosen, inserted] = by_key.try_emplace(*record.key, i); !inserted) {
                    if (processes[chosen->second].observed_exit_utc_100ns && !record.observed_exit_utc_100ns) {
                        chosen->second = i;
                    }
                }
            }
        }
    }

    // The record a process id stands for, or null.
    const ProcessIdentity* record_of(std::uint32_t pid) const {
        const auto found = by_pid.find(pid);
        return found == by_pid.end() ? nullptr : &processes[found->second];
    }

    std::span<const ProcessIdentity> processes;
    std::vector<ApplicationKey> keys;  // each record's application key, computed once
    std::unordered_map<std::uint32_t, std::size_t> by_pid;
    std::unordered_map<ProcessKey, std::size_t, ProcessKeyHash> by_key;
};

// A flow's launchers are described too: the user knows the program by them.
void add_launchers(std::span<const ProcessKey> flow_processes, const ProcessIndex& index,
                   std::unordered_set<ApplicationKey>& wanted) {
    std::unordered_set<ProcessKey, ProcessKeyHash> visited;
    for (const ProcessKey& start : flow_processes) {
        for (std::optional<ProcessKey> current = start; current && visited.insert(*current).second;) {
            const auto found = index.by_key.find(*current);
            if (found == index.by_key.end()) {
                break;
            }
            wanted.insert(index.keys[found->second]);
            current = index.processes[found->second].parent;
        }
    }
}

}  // namespace

std::wstring descriptor_cache_key(std::wstring_view path) {
    const FileStamp stamp = read_file_stamp(path);
    constexpr wchar_t unit_separator = L'\x1f';
    std::wstring key = lower_ascii_letters(lexically_normal_path(path));
    key += unit_separator;
    key += stamp.size ? std::to_wstring(*stamp.size) : L"?";
    key += unit_separator;
    key += stamp.last_write_time ? std::to_wstring(*stamp.last_write_time) : L"?";
    return key;
}

ServiceIndexSource ServiceIndexSource::system() {
    return {&ServiceIndex::build, [] {
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
            }};
}

ApplicationDescriptorCatalog::ApplicationDescriptorCatalog(std::uint64_t metadata_queue_capacity,
                                                           std::uint64_t icon_queue_capacity,
                                                           MetadataReader metadata_reader, IconProvider icon_provider,
                                                           ServiceIndexSource services)
    : metadata_cache_(metadata_cache_capacity),
      icon_cache_(FileIconCache::default_directory(), icon_cache_capacity),
      services_(std::move(services)),
      metadata_(mutex_, metadata_queue_capacity, metadata_result_capacity,
                metadata_reader ? std::move(metadata_reader) : MetadataReader([this](const std::wstring& path) {
                    return metadata_cache_.get(path);
                })),
      icon_(mutex_, icon_queue_capacity, icon_result_capacity,
            icon_provider ? std::move(icon_provider)
                          : IconProvider([this](const std::wstring& path) { return icon_cache_.get(path); })) {
    metadata_worker_ = std::thread([this] { metadata_.run(); });
    try {
        icon_worker_ = std::thread([this] { icon_.run(); });
    } catch (...) {
        metadata_.request_stop();
        metadata_worker_.join();
        throw;
    }
}

ApplicationDescriptorCatalog::~ApplicationDescriptorCatalog() {
    // Both stops first, so neither worker starts another request while the other is joined.
    metadata_.request_stop();
    icon_.request_stop();
    metadata_worker_.join();
    icon_worker_.join();
}

EnrichmentAnswer<FileMetadata> ApplicationDescriptorCatalog::lookup_metadata(std::wstring_view path,
                                                                             const std::wstring& cache_key) {
    return metadata_.lookup(path, cache_key);
}

EnrichmentAnswer<std::optional<std::filesystem::path>> ApplicationDescriptorCatalog::lookup_icon(
    std::wstring_view path, const std::wstring& cache_key) {
    return icon_.lookup(path, cache_key);
}

void ApplicationDescriptorCatalog::refresh_services() {
    const std::int64_t now = services_.steady_now_ns();
    if (services_refreshed_at_ != 0 && now - services_refreshed_at_ < service_refresh_interval_ns) {
        return;
    }
    try {
        services_by_pid_ = services_.build();
    } catch (const std::system_error&) {
        // Hosted services only label the descriptors. A service manager that fails for a
        // moment (a list that grew between the two enumeration calls, a busy manager) must
        // not cost the live stream its connection, the agent its run or the history a
        // storage outage: the last index stays and the next call tries again.
        return;
    }
    services_refreshed_at_ = now;
}

std::vector<ApplicationDescriptor> ApplicationDescriptorCatalog::describe(const SnapshotApplications& snapshot) {
    refresh_services();
    std::unordered_set<ApplicationKey> wanted(snapshot.applications.begin(), snapshot.applications.end());
    if (wanted.empty()) {
        return {};
    }
    const ProcessIndex index(snapshot.processes);
    add_launchers(snapshot.flow_processes, index, wanted);

    std::map<ApplicationKey, ApplicationDescriptor> descriptors;  // ordered by UTF-16 code units
    for (std::size_t i = 0; i < index.processes.size(); ++i) {
        if (wanted.contains(index.keys[i]) && !descriptors.contains(index.keys[i])) {
            descriptors.emplace(index.keys[i], describe_process(index.keys[i], index.processes[i]));
        }
    }
    for (const ApplicationKey& key : wanted) {
        if (!descriptors.contains(key)) {
            const std::optional<std::uint32_t> pid = provisional_pid(key);
            descriptors.emplace(key, describe_without_record(key, pid, pid ? index.record_of(*pid) : nullptr));
        }
    }

    std::vector<ApplicationDescriptor> sorted;
    sorted.reserve(descriptors.size());
    for (auto& [key, descriptor] : descriptors) {
        sorted.push_back(std::move(descriptor));
    }
    return sorted;
}

ApplicationDescriptor ApplicationDescriptorCatalog::describe_process(const ApplicationKey& key,
                                                                     const ProcessIdentity& process) {
    ApplicationDescriptor descriptor;
    descriptor.key = key;
    fill_from_process(descriptor, process);
    apply_system_rule(descriptor);
    return descriptor;
}

ApplicationDescriptor ApplicationDescriptorCatalog::describe_without_record(const ApplicationKey& key,
                                                                            std::optional<std::uint32_t> pid,
                                                                            const ProcessIdentity* same_pid) {
    ApplicationDescriptor descriptor;
    descriptor.key = key;
    if (same_pid) {
        fill_from_process(descriptor, *same_pid);
    } else if (pid) {
        set_explanation(descriptor, L"\u65e0\u6cd5\u53d6\u5f97\u8eab\u4efd\u7684\u8fdb\u7a0b\uff08PID ", *pid,
                        L"\u8fdb\u7a0b\u53ef\u80fd\u5df2\u7ecf\u7ed3\u675f\u6216\u53d7 Windows \u4fdd\u62a4");
    }
    if (descriptor.display_name.empty()) {
        descriptor.display_name = display_name_for_key(descriptor, L"");
    }
    apply_system_rule(descriptor);
    return descriptor;
}

void ApplicationDescriptorCatalog::fill_from_process(ApplicationDescriptor& descriptor,
                                                     const ProcessIdentity& process) {
    if (process.image_path.value) {
        descriptor.image_path = *process.image_path.value;
        const std::wstring cache_key = descriptor_cache_key(descriptor.image_path);
        if (const EnrichmentAnswer<FileMetadata> metadata = lookup_metadata(descriptor.image_path, cache_key);
            metadata.found) {
            const FileMetadata& file = metadata.value;
            descriptor.metadata_resolved = true;
            descriptor.signature_status = file.signature_status;
            if (file.product_name && !file.product_name->empty()) {
                descriptor.display_name = *file.product_name;
            } else if (file.file_description && !file.file_description->empty()) {
                descriptor.display_name = *file.file_description;
            }
            if (file.signer) {
                descriptor.publisher = *file.signer;
            }
            if (file.product_version) {
                descriptor.product_version = *file.product_version;
            }
        }
        if (const auto icon = lookup_icon(descriptor.image_path, cache_key); icon.found) {
            descriptor.icon_resolved = true;
            if (icon.value) {
                descriptor.icon_path = icon.value->native();
            }
        }
    } else {
        descriptor.metadata_resolved = true;
        descriptor.icon_resolved = true;
    }
    for (const HostedService& service : services_by_pid_.services_of(process.pid)) {
        descriptor.services.push_back(service.display_name.empty() ? service.name : service.display_name);
    }
    if (descriptor.display_name.empty()) {
        descriptor.display_name = display_name_for_key(descriptor, descriptor.image_path);
    }
    identity_status_text(descriptor, process);
}

void ApplicationDescriptorCatalog::identity_status_text(ApplicationDescriptor& descriptor,
                                                        const ProcessIdentity& process) {
    if (!descriptor.display_name.empty()) {
        return;
    }
    IdentityStatus status = process.image_path.status;
    if (status == IdentityStatus::other) {
        status = process.start_status;
    }
    switch (status) {
    case IdentityStatus::ok:
    case IdentityStatus::other:
        set_explanation(descriptor, L"\u6682\u65f6\u65e0\u6cd5\u8bc6\u522b\u7684\u8fdb\u7a0b\uff08PID ", process.pid,
                        L"\u8fdb\u7a0b\u8eab\u4efd\u6682\u65f6\u4e0d\u53ef\u7528");
        break;
    case IdentityStatus::access_denied:
        set_explanation(descriptor, L"\u53d7 Windows \u4fdd\u62a4\u7684\u8fdb\u7a0b\uff08PID ", process.pid,
                        L"Windows \u9650\u5236\u4e86\u8eab\u4efd\u8bfb\u53d6");
        break;
    case IdentityStatus::not_found:
        set_explanation(descriptor, L"\u5df2\u7ed3\u675f\u7684\u8fdb\u7a0b\uff08PID ", process.pid,
                        L"\u8fdb\u7a0b\u5728\u8eab\u4efd\u8bc6\u522b\u524d\u5df2\u7ecf\u7ed3\u675f");
        break;
    }
}

}  // namespace vantrel
