#include "definitions.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>

#include "init.hpp"
#include "random.hpp"

namespace quorvel {

namespace {

/// The memory the program can have, in bytes: the machine's physical memory,
/// or less under an address-space limit (0 when neither can be told).
std::size_t usable_memory() {
  std::size_t memory = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0) memory = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto cap = static_cast<std::size_t>(limit.rlim_cur);
    memory = memory == 0 ? cap : std::min(memory, cap);
  }
  return memory;
}

}  // namespace

node::node(std::int64_t id, position p)
    : node_id(id),
      energy(parameters.initial_energy),
      aux_state_1(static_cast<std::uint8_t>(parameters.aux_state_1)),
      aux_state_2(static_cast<std::uint8_t>(parameters.aux_state_2)),
      aux_state_3(static_cast<std::uint8_t>(parameters.aux_state_3)),
      pos(p) {}

node make_node(std::int64_t id, position pos) { return node(id, pos); }

void sink_of_node(node& n) { n.energy = parameters.sink_energy; }

template <class Place>
void node_array::make(std::size_t count, Place place) {
  nodes_ = static_cast<node*>(::operator new(count * sizeof(node), std::align_val_t{alignof(node)}));
  try {
    for (; size_ < count; ++size_) new (&nodes_[size_]) node(make_node(static_cast<std::int64_t>(size_), place(size_)));
  } catch (...) {
    release();
    throw;
  }
}

node_array::node_array(std::int64_t count) {
  // A count that cannot fit is refused before anything is allocated: past the
  // array, the neighbour lists and the process trees would fill the memory
  // only after minutes of set-up, and end with the machine swapping or the
  // program killed rather than with a clear message.
  const std::size_t memory = usable_memory();
  if (count < 0 || (memory > 0 && static_cast<std::uint64_t>(count) > memory / least_bytes_per_node)) {
    throw std::bad_alloc();
  }
  make(static_cast<std::size_t>(count), [](std::size_t) { return random_pos(); });
}

node_array::node_array(std::span<const position> positions) {
  make(positions.size(), [&](std::size_t i) { return positions[i]; });
}

void node_array::release() noexcept {
  for (std::size_t i = size_; i > 0; --i) nodes_[i - 1].~node();
  ::operator delete(nodes_, std::align_val_t{alignof(node)});
}

node_array::~node_array() { release(); }

position random_pos() {
  const double y = random_float(parameters.size_y, random_stream::placement);
  const double x = random_float(parameters.size_x, random_stream::placement);
  return {x, y};
}

bool is_neighbors(const node& a, const node& b) { return distance2(a.pos, b.pos) < parameters.range2; }

namespace {

/// The exact definition: every pair tested once, in increasing order. Each
/// list is built by appending and reversed at the end, so that its
/// decreasing node_id order costs no front insertion.
void link_every_pair(node_array& nodes) {
  const std::size_t n = nodes.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (is_neighbors(nodes[i], nodes[j])) {
        nodes[i].neighbors.push_back(&nodes[j]);
        nodes[j].neighbors.push_back(&nodes[i]);
      }
    }
  }
  for (node& a : nodes) std::reverse(a.neighbors.begin(), a.neighbors.end());
}

/// The nodes sorted into square cells of a side at least `range`, so that
/// any two neighbours lie in the same cell or in adjacent ones. Each cell
/// lists its nodes in increasing node_id order.
class cell_grid {
 public:
  /// Fails (`usable` false) when a position or the field's extent is not finite.
  cell_grid(const node_array& nodes, double range) {
    double x0 = nodes[0].pos.x, x1 = x0, y0 = nodes[0].pos.y, y1 = y0;
    for (const node& a : nodes) {
      if (!std::isfinite(a.pos.x) || !std::isfinite(a.pos.y)) return;
      x0 = std::min(x0, a.pos.x), x1 = std::max(x1, a.pos.x);
      y0 = std::min(y0, a.pos.y), y1 = std::max(y1, a.pos.y);
    }
    if (!std::isfinite(x1 - x0) || !std::isfinite(y1 - y0)) return;
    x0_ = x0, y0_ = y0;
    // A margin over `range` keeps rounding in the cell arithmetic from ever
    // splitting two neighbours by more than one cell; the side is doubled
    // until the grid has no more cells than twice the nodes.
    side_ = range * (1.0 + 1e-7);
    const double most_cells = 2.0 * static_cast<double>(nodes.size()) + 16.0;
    while ((std::floor((x1 - x0) / side_) + 1.0) * (std::floor((y1 - y0) / side_) + 1.0) > most_cells) side_ *= 2.0;
    columns_ = static_cast<std::size_t>((x1 - x0) / side_) + 1;
    rows_ = static_cast<std::size_t>((y1 - y0) / side_) + 1;

    start_.assign(columns_ * rows_ + 1, 0);
    for (const node& a : nodes) ++start_[cell_of(a.pos) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    members_.resize(nodes.size());
    std::vector<std::size_t> filled(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      members_[filled[cell_of(nodes[i].pos)]++] = member{nodes[i].pos, static_cast<std::uint32_t>(i)};
    }
    usable_ = true;
  }

  bool usable() const noexcept { return usable_; }

  /// A node and a copy of its position, so that the cells are read in one sweep.
  struct member {
    position pos;
    std::uint32_t index;
  };

  /// Calls f (m) for every member m in the cell of p and in the eight around it.
  template <class F>
  void around(position p, F f) const {
    const std::size_t column = column_of(p.x), row = row_of(p.y);
    for (std::size_t r = row == 0 ? 0 : row - 1; r <= std::min(row + 1, rows_ - 1); ++r) {
      for (std::size_t c = column == 0 ? 0 : column - 1; c <= std::min(column + 1, columns_ - 1); ++c) {
        const std::size_t cell = r * columns_ + c;
        for (std::size_t k = start_[cell]; k < start_[cell + 1]; ++k) f(members_[k]);
      }
    }
  }

 private:
  std::size_t column_of(double x) const noexcept {
    return std::min(static_cast<std::size_t>((x - x0_) / side_), columns_ - 1);
  }
  std::size_t row_of(double y) const noexcept { return std::min(static_cast<std::size_t>((y - y0_) / side_), rows_ - 1); }
  std::size_t cell_of(position p) const noexcept { return row_of(p.y) * columns_ + column_of(p.x); }

  bool usable_ = false;
  double x0_ = 0.0, y0_ = 0.0, side_ = 0.0;
  std::size_t columns_ = 0, rows_ = 0;
  std::vector<std::size_t> start_;  // cell c holds members_[start_[c]] .. members_[start_[c + 1] - 1]
  std::vector<member> members_;  // cell by cell
};

}  // namespace

void compute_neighbors(node_array& nodes) {
  const std::size_t n = nodes.size();
  if (n < 2 || !(parameters.range2 > 0.0)) return;  // a zero or NaN range: no pair is strictly within it
  const double range = parameters.range;
  if (!std::isfinite(range) || !std::isfinite(parameters.range2) || n > std::numeric_limits<std::uint32_t>::max()) {
    return link_every_pair(nodes);
  }
  const cell_grid grid(nodes, std::fabs(range));
  if (!grid.usable()) return link_every_pair(nodes);

  // The same test on the same pairs as the exact definition (the lower
  // node_id first), restricted to the cells around each node.
  std::vector<std::uint32_t> found;
  for (std::size_t i = 0; i < n; ++i) {
    found.clear();
    const position p = nodes[i].pos;
    grid.around(p, [&](const cell_grid::member& m) {
      // `is_neighbors` on the copies of the positions
      const std::uint32_t j = m.index;
      if (j != i && (j < i ? distance2(m.pos, p) : distance2(p, m.pos)) < parameters.range2) found.push_back(j);
    });
    std::sort(found.begin(), found.end(), std::greater<>());
    auto& list = nodes[i].neighbors;
    list.reserve(found.size());
    for (const std::uint32_t j : found) list.push_back(&nodes[j]);
  }
}

std::vector<const node*> which_nodes(const node_array& nodes) {
  std::vector<const node*> concerned;
  for (const node& n : nodes) {
    if (n.pos.x < parameters.interest_x_max && n.pos.y > parameters.interest_y_min) concerned.push_back(&n);
  }
  return concerned;
}

}  // namespace quorvel
