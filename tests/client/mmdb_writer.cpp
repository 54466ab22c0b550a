// The MMDB writer: search tree, data section encoding and metadata.
#include "client/mmdb_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace vantrel::testing {
namespace {

// Data section type numbers; those above 7 are written as "extended" with a second byte.
enum : std::uint32_t {
    type_string = 2,
    type_uint16 = 5,
    type_uint32 = 6,
    type_map = 7,
    type_uint64 = 9,
    type_array = 11,
};

constexpr std::uint32_t max_record = 0xFFFFFF;  // 24-bit records
constexpr std::uint32_t data_section_separator = 16;
constexpr std::string_view metadata_marker = "\xAB\xCD\xEFMaxMind.com";

void append_control(std::string& out, std::uint32_t type, std::size_t size) {
    std::string tail;
    std::uint32_t size_code = 0;
    if (size < 29) {
        size_code = static_cast<std::uint32_t>(size);
    } else if (size < 29 + 256) {
        size_code = 29;
        tail.push_back(static_cast<char>(size - 29));
    } else if (size < 285 + 65536) {
        size_code = 30;
        const std::size_t rest = size - 285;
        tail = {static_cast<char>(rest >> 8), static_cast<char>(rest & 0xFF)};
    } else {
        size_code = 31;
        const std::size_t rest = size - 65821;
        tail = {static_cast<char>(rest >> 16), static_cast<char>((rest >> 8) & 0xFF), static_cast<char>(rest & 0xFF)};
    }
    if (type <= 7) {
        out.push_back(static_cast<char>((type << 5) | size_code));
    } else {
        out.push_back(static_cast<char>(size_code));
        out.push_back(static_cast<char>(type - 7));
    }
    out += tail;
}

// Big-endian with no leading zero bytes; the size is the number of bytes.
void append_unsigned(std::string& out, std::uint32_t type, std::uint64_t value) {
    std::string bytes;
    for (; value != 0; value >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
    }
    append_control(out, type, bytes.size());
    out += bytes;
}

void append_string(std::string& out, const std::string& text) {
    append_control(out, type_string, text.size());
    out += text;
}

void encode(std::string& out, const MmdbValue& value) {
    struct Encoder {
        std::string& out;
        void operator()(const std::string& text) const { append_string(out, text); }
        void operator()(MmdbValue::Uint16 number) const { append_unsigned(out, type_uint16, number.value); }
        void operator()(MmdbValue::Uint32 number) const { append_unsigned(out, type_uint32, number.value); }
        void operator()(MmdbValue::Uint64 number) const { append_unsigned(out, type_uint64, number.value); }
        void operator()(const MmdbValue::Map& entries) const {
            append_control(out, type_map, entries.size());
            for (const auto& [key, item] : entries) {
                append_string(out, key);
                encode(out, item);
            }
        }
        void operator()(const MmdbValue::Array& items) const {
            append_control(out, type_array, items.size());
            for (const MmdbValue& item : items) {
                encode(out, item);
            }
        }
    };
    std::visit(Encoder{out}, value.value);
}

void append_record(std::string& out, std::uint32_t record) {
    out.push_back(static_cast<char>(record >> 16));
    out.push_back(static_cast<char>((record >> 8) & 0xFF));
    out.push_back(static_cast<char>(record & 0xFF));
}

int bit_at(const std::array<std::uint8_t, 16>& address, int index) {
    return (address[index / 8] >> (7 - index % 8)) & 1;
}

}  // namespace

MmdbValue mmdb_text(std::string utf8) {
    return {std::move(utf8)};
}
MmdbValue mmdb_uint16(std::uint16_t value) {
    return {MmdbValue::Uint16{value}};
}
MmdbValue mmdb_uint32(std::uint32_t value) {
    return {MmdbValue::Uint32{value}};
}
MmdbValue mmdb_uint64(std::uint64_t value) {
    return {MmdbValue::Uint64{value}};
}
MmdbValue mmdb_map(MmdbValue::Map entries) {
    return {std::move(entries)};
}
MmdbValue mmdb_array(MmdbValue::Array items) {
    return {std::move(items)};
}

MmdbValue mmdb_place_names(MmdbValue::Map by_language) {
    return mmdb_map({{"names", mmdb_map(std::move(by_language))}});
}

MmdbNetwork mmdb_ipv4_network(std::array<std::uint8_t, 4> address, int prefix_length) {
    MmdbNetwork network;
    std::copy(address.begin(), address.end(), network.address.begin() + 12);
    network.prefix_length = 96 + prefix_length;
    return network;
}

MmdbNetwork mmdb_ipv6_network(std::array<std::uint8_t, 16> address, int prefix_length) {
    return {address, prefix_length};
}

MmdbWriter::MmdbWriter(std::string database_type) : database_type_(std::move(database_type)), nodes_(1) {}

void MmdbWriter::insert(const MmdbNetwork& network, const MmdbValue& value) {
    std::string encoded;
    encode(encoded, value);
    const auto [stored, added] = stored_.try_emplace(encoded, static_cast<std::uint32_t>(data_.size()));
    if (added) {
        data_ += encoded;
    }
    insert_link(network, {Link::Kind::data, stored->second});
}

void MmdbWriter::insert_raw_record(const MmdbNetwork& network, std::uint32_t record) {
    if (record > max_record) {
        throw std::invalid_argument("MMDB records have 24 bits");
    }
    insert_link(network, {Link::Kind::raw, record});
}

void MmdbWriter::insert_link(const MmdbNetwork& network, Link leaf) {
    if (network.prefix_length < 1 || network.prefix_length > 128) {
        throw std::invalid_argument("MMDB network prefix must be 1 to 128 bits");
    }
    std::uint32_t node = 0;
    for (int bit = 0; bit + 1 < network.prefix_length; ++bit) {
        Link& side = nodes_[node].sides[bit_at(network.address, bit)];
        if (side.kind == Link::Kind::empty) {
            side = {Link::Kind::node, static_cast<std::uint32_t>(nodes_.size())};
            nodes_.emplace_back();  // `side` is not used after this
        } else if (side.kind != Link::Kind::node) {
            throw std::invalid_argument("MMDB networks must not overlap");
        }
        node = nodes_[node].sides[bit_at(network.address, bit)].value;
    }
    Link& last = nodes_[node].sides[bit_at(network.address, network.prefix_length - 1)];
    if (last.kind != Link::Kind::empty) {
        throw std::invalid_argument("MMDB networks must not overlap");
    }
    last = leaf;
}

std::uint32_t MmdbWriter::record_value(const Link& link) const {
    const auto node_count = static_cast<std::uint32_t>(nodes_.size());
    switch (link.kind) {
    case Link::Kind::empty: return node_count;
    case Link::Kind::node: return link.value;
    case Link::Kind::data: return node_count + data_section_separator + link.value;
    case Link::Kind::raw: return link.value;
    }
    return node_count;
}

std::string MmdbWriter::bytes() const {
    const auto node_count = static_cast<std::uint32_t>(nodes_.size());
    if (node_count + data_section_separator + data_.size() > max_record) {
        throw std::length_error("MMDB data does not fit 24-bit records");
    }
    std::string out;
    out.reserve(nodes_.size() * 6 + data_section_separator + data_.size() + 512);
    for (const Node& node : nodes_) {
        append_record(out, record_value(node.sides[0]));
        append_record(out, record_value(node.sides[1]));
    }
    out.append(data_section_separator, '\0');
    out += data_;
    out += metadata_marker;
    encode(out, mmdb_map({
                    {"binary_format_major_version", mmdb_uint16(2)},
                    {"binary_format_minor_version", mmdb_uint16(0)},
                    {"build_epoch", mmdb_uint64(1700000000)},
                    {"database_type", mmdb_text(database_type_)},
                    {"description", mmdb_map({{"en", mmdb_text("Vantrel test fixture")}})},
                    {"ip_version", mmdb_uint16(6)},
                    {"languages", mmdb_array({mmdb_text("en"), mmdb_text("zh-CN")})},
                    {"node_count", mmdb_uint32(node_count)},
                    {"record_size", mmdb_uint16(24)},
                }));
    return out;
}

void MmdbWriter::write(const std::filesystem::path& file) const {
    write_file_bytes(file, bytes());
}

void write_file_bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) {
        throw std::runtime_error("Cannot write an MMDB file");
    }
}

}  // namespace vantrel::testing
