// A writer of small MMDB files, the format libmaxminddb reads, so that tests, the network
// information tool and the benchmark build their GeoIP databases at run time instead of
// shipping real GeoIP data.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::testing {

// One value of the data section: a UTF-8 string, an unsigned integer of 16, 32 or 64 bits,
// a map with string keys, or an array. Build them with the functions below.
struct MmdbValue {
    using Map = std::vector<std::pair<std::string, MmdbValue>>;
    using Array = std::vector<MmdbValue>;
    struct Uint16 {
        std::uint16_t value;
    };
    struct Uint32 {
        std::uint32_t value;
    };
    struct Uint64 {
        std::uint64_t value;
    };

    std::variant<std::string, Uint16, Uint32, Uint64, Map, Array> value;
};

MmdbValue mmdb_text(std::string utf8);
MmdbValue mmdb_uint16(std::uint16_t value);
MmdbValue mmdb_uint32(std::uint32_t value);
MmdbValue mmdb_uint64(std::uint64_t value);
MmdbValue mmdb_map(MmdbValue::Map entries);
MmdbValue mmdb_array(MmdbValue::Array items);

// {"names": by_language}: how places name themselves in GeoIP location databases.
MmdbValue mmdb_place_names(MmdbValue::Map by_language);

// A network of the IPv6 search tree: the address's leading `prefix_length` bits.
struct MmdbNetwork {
    std::array<std::uint8_t, 16> address{};
    int prefix_length = 0;
};

// An IPv4 network, placed under ::/96 where libmaxminddb looks IPv4 addresses up.
MmdbNetwork mmdb_ipv4_network(std::array<std::uint8_t, 4> address, int prefix_length);
MmdbNetwork mmdb_ipv6_network(std::array<std::uint8_t, 16> address, int prefix_length);

// Builds one IPv6 database with 24-bit records: networks, the values they lead to (equal
// values are stored once) and the metadata. Networks must not overlap. Single-threaded.
class MmdbWriter {
public:
    explicit MmdbWriter(std::string database_type);

    void insert(const MmdbNetwork& network, const MmdbValue& value);

    // Lets lookups in `network` end on `record` exactly as given, for broken files: a record
    // beyond the file points past the data.
    void insert_raw_record(const MmdbNetwork& network, std::uint32_t record);

    std::string bytes() const;
    void write(const std::filesystem::path& file) const;  // throws std::runtime_error when it cannot

private:
    // Where one side of a node leads: no data, a node, a data offset, or a raw record.
    struct Link {
        enum class Kind { empty, node, data, raw } kind = Kind::empty;
        std::uint32_t value = 0;
    };
    struct Node {
        std::array<Link, 2> sides;
    };

    void insert_link(const MmdbNetwork& network, Link leaf);
    std::uint32_t record_value(const Link& link) const;

    std::string database_type_;
    std::vector<Node> nodes_;
    std::string data_;                             // the data section
    std::map<std::string, std::uint32_t> stored_;  // encoded value -> its offset in `data_`
};

// Writes `bytes` as the whole content of `file`; throws std::runtime_error when it cannot.
void write_file_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vantrel::testing
