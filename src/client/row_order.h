// Sorting of large rows: the comparisons run over row numbers and each row is moved about
// once, instead of the many moves an in-place sort makes of rows that own a dozen texts;
// and the byte order of their texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::client {

// Plain byte order of two texts, a prefix first (-1, 0 or 1), eight bytes at a time: the
// C runtime's memcmp, which std::string's comparisons call, goes byte by byte in some
// runtimes, and a sort compares the same long prefixes over and over.
inline int compare_text(std::string_view left, std::string_view right) {
    const std::size_t common = std::min(left.size(), right.size());
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= common; i += sizeof(std::uint64_t)) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, left.data() + i, sizeof a);
        std::memcpy(&b, right.data() + i, sizeof b);
        if (a != b) {
            return __builtin_bswap64(a) < __builtin_bswap64(b) ? -1 : 1;
        }
    }
    for (; i < common; ++i) {
        const auto a = static_cast<unsigned char>(left[i]);
        const auto b = static_cast<unsigned char>(right[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
}

// Orders `rows` by `less_at`, which compares two rows by their positions before the sort
// (so it may read values the caller gathered per position) and must be a strict total
// order on them, as an unstable sort requires for a defined result.
template <typename Row, typename LessAt>
void sort_rows_by_position(std::span<Row> rows, LessAt less_at) {
    // order[i]: the row that belongs at position i.
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), less_at);
    // Each cycle of the permutation is rotated through one held row; a placed position is
    // marked by pointing at itself.
    for (std::uint32_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) {
            continue;
        }
        Row held = std::move(rows[start]);
        std::uint32_t at = start;
        for (std::uint32_t from = order[at]; from != start; from = order[at]) {
            rows[at] = std::move(rows[from]);
            order[at] = at;
            at = from;
        }
        rows[at] = std::move(held);
        order[at] = at;
    }
}

// Orders `rows` by `less`, a strict total order on them.
template <typename Row, typename Less>
void sort_rows(std::vector<Row>& rows, Less less) {
    sort_rows_by_position(std::span<Row>(rows),
                          [&](std::uint32_t left, std::uint32_t right) { return less(rows[left], rows[right]); });
}

}  // namespace vantrel::client
