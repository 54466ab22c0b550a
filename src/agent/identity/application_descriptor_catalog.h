// Describes the applications a collector snapshot mentions: names, publisher, version,
// signature, icon and hosted services, with slow lookups done in the background.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/identity/application_descriptor.h"
#include "agent/identity/application_key.h"
#include "agent/identity/enrichment_queue.h"
#include "agent/identity/file_icon_cache.h"
#include "agent/identity/file_metadata.h"
#include "agent/identity/file_metadata_cache.h"
#include "agent/identity/process_identity.h"
#include "agent/identity/service_index.h"

namespace vantrel {

// The key of an executable version in the catalogue's tables: the lexically normal path
// with only "A" to "Z" lowered, U+001F, the size in decimal, U+001F, the last-write time
// in signed decimal; "?" for a size or time that cannot be read.
std::wstring descriptor_cache_key(std::wstring_view path);

// What describing needs of a collector snapshot.
struct SnapshotApplications {
    std::vector<ApplicationKey> applications;    // of every flow, session and application aggregate
    std::vector<ProcessKey> flow_processes;      // every flow's process, where the ancestry walks start
    std::span<const ProcessIdentity> processes;  // the snapshot's identities, in its order
};

// Where the catalogue's service index and the time of its refresh come from; tests drive both.
struct ServiceIndexSource {
    std::function<ServiceIndex()> build;
    std::function<std::int64_t()> steady_now_ns;  // monotonic, nanoseconds

    static ServiceIndexSource system();  // ServiceIndex::build and the steady clock
};

using MetadataReader = std::function<FileMetadata(const std::wstring& path)>;
using IconProvider = std::function<std::optional<std::filesystem::path>(const std::wstring& path)>;

// Produces the descriptors of a snapshot's applications. File metadata and icons come
// from two background lanes (a bounded queue and worker each, answers kept in bounded
// tables), so a description never waits for the disk: an executable seen for the first
// time is described with its file stem and both resolved flags false, and completely
// once the workers have answered.
//
// Owned by whoever describes (the storage step, the live stream, a one-shot mode).
// One thread at a time may describe; the workers run on two threads of the catalogue's
// own, started by the constructor and stopped by the destructor, which leaves queued
// requests undone.
class ApplicationDescriptorCatalog {
public:
    // An empty reader or provider stands for the catalogue's own metadata cache (1024
    // files) or icon cache (512 files in FileIconCache::default_directory). Throws
    // "LOCALAPPDATA is unavailable" (std::runtime_error) and then "Descriptor
    // enrichment queue capacity must be positive" (std::invalid_argument).
    ApplicationDescriptorCatalog(std::uint64_t metadata_queue_capacity, std::uint64_t icon_queue_capacity,
                                 MetadataReader metadata_reader, IconProvider icon_provider,
                                 ServiceIndexSource services = ServiceIndexSource::system());
    ~ApplicationDescriptorCatalog();
    ApplicationDescriptorCatalog(const ApplicationDescriptorCatalog&) = delete;
    ApplicationDescriptorCatalog& operator=(const ApplicationDescriptorCatalog&) = delete;

    // One descriptor per application of `snapshot` (anything with the collector
    // snapshot's `flows`, `sessions`, `processes` and `applicationAggregates`), sorted by key.
    template <typename Snapshot>
    std::vector<ApplicationDescriptor> describe_snapshot(const Snapshot& snapshot) {
        SnapshotApplications applications;
        applications.processes = snapshot.processes;
        for (const auto& flow : snapshot.flows) {
            applications.applications.push_back(flow.application);
            applications.flow_processes.push_back(flow.process);
        }
        for (const auto& session : snapshot.sessions) {
            applications.applications.push_back(session.application);
        }
        for (const auto& aggregate : snapshot.applicationAggregates) {
            applications.applications.push_back(aggregate.application);
        }
        return describe(applications);
    }

    // The applications, those of the flows' ancestor processes too, described and
    // sorted by key (UTF-16 code units).
    std::vector<ApplicationDescriptor> describe(const SnapshotApplications& snapshot);

    // Rebuilds the service index when it is older than 30 s (or was never built). When
    // the rebuild fails, the index built last (empty at first) is kept and the next call
    // tries again.
    void refresh_services();

    // The descriptor of an application the snapshot has a process record of.
    ApplicationDescriptor describe_process(const ApplicationKey& key, const ProcessIdentity& process);

    // The descriptor of an application without a record of its own: from the record of the
    // process id its provisional key names (same_pid), else an explanation of that id, else
    // the key's fallback name.
    ApplicationDescriptor describe_without_record(const ApplicationKey& key, std::optional<std::uint32_t> pid,
                                                  const ProcessIdentity* same_pid);

    // Fills `descriptor` from one process: executable, metadata and icon as far as
    // known, hosted services, fallback name and identity explanations.
    void fill_from_process(ApplicationDescriptor& descriptor, const ProcessIdentity& process);

    // The explanation texts of an unidentified process; only while the name is empty.
    static void identity_status_text(ApplicationDescriptor& descriptor, const ProcessIdentity& process);

    EnrichmentAnswer<FileMetadata> lookup_metadata(std::wstring_view path, const std::wstring& cache_key);
    EnrichmentAnswer<std::optional<std::filesystem::path>> lookup_icon(std::wstring_view path,
                                                                       const std::wstring& cache_key);

private:
    static constexpr std::size_t metadata_cache_capacity = 1024;
    static constexpr std::size_t icon_cache_capacity = 512;
    static constexpr std::size_t metadata_result_capacity = 1024;
    static constexpr std::size_t icon_result_capacity = 512;

    FileMetadataCache metadata_cache_;        // used only by the metadata worker
    FileIconCache icon_cache_;                // used only by the icon worker
    ServiceIndex services_by_pid_;            // caller's thread only
    std::int64_t services_refreshed_at_ = 0;  // steady ns of the last rebuild; 0 means never
    const ServiceIndexSource services_;

    std::mutex mutex_;  // guards both lanes
    EnrichmentQueue<FileMetadata> metadata_;
    EnrichmentQueue<std::optional<std::filesystem::path>> icon_;
    // Started last and joined by the destructor, before the lanes they work on go.
    std::thread metadata_worker_;
    std::thread icon_worker_;
};

}  // namespace vantrel
