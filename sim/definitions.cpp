#include "definitions.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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

/// What one node needs for the whole run, at the least: its record, and its
/// process tree once the run starts (some 4.5 KiB; 3 KiB is a floor, so that
/// a count that could run is never refused).
constexpr std::size_t least_bytes_per_node = sizeof(node) + 3072;

}  // namespace

node::node(std::int64_t id, position p)
    : node_id(id),
      energy(parameters.initial_energy),
      pos(p),
      aux_state_1(static_cast<std::uint8_t>(parameters.aux_state_1)),
      aux_state_2(static_cast<std::uint8_t>(parameters.aux_state_2)),
      aux_state_3(static_cast<std::uint8_t>(parameters.aux_state_3)) {}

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

double distance2(position a, position b) { return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y); }

bool is_neighbors(const node& a, const node& b) { return distance2(a.pos, b.pos) < parameters.range2; }

void compute_neighbors(node_array& nodes) {
  const std::size_t n = nodes.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (is_neighbors(nodes[i], nodes[j])) {
        nodes[i].neighbors.insert(nodes[i].neighbors.begin(), &nodes[j]);
        nodes[j].neighbors.insert(nodes[j].neighbors.begin(), &nodes[i]);
      }
    }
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
