// Sorting of large rows: the comparisons run over row numbers and each row is moved about
// once, instead of the many moves an in-place sort makes of rows that own a dozen texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace vantrel::client {

// Orders `rows` by `less`, which must be a strict total order on them (as an unstable
// sort requires for a defined result).
template <typename Row, typename Less>
void sort_rows(std::vector<Row>& rows, Less less) {
    // order[i]: the row that belongs at position i.
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t left, std::uint32_t right) { return less(rows[left], rows[right]); });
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

}  // namespace vantrel::client
