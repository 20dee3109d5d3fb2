#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::kernel {

namespace detail {

/// Memory for the records a run makes by the million and visits every
/// instant (process frames, loops, runs of blocked processes, scopes): size
/// classes of a granule (8, 16 or 64 bytes: the alignment that every block gets)
/// up to `largest` bytes, each with a list of freed blocks, carved one after
/// the other out of large chunks that ask the system for
/// huge pages past the first few megabytes. Packed this way the blocks carry
/// no allocator header, the blocks made one after the other lie together,
/// and the visit misses the address translation caches far less often.
/// Larger blocks come from the ordinary heap. Taking and giving back are
/// O(1); a chunk is mapped only when the current one is full, and chunks are
/// kept until the program ends (freed blocks are reused by later ones of
/// their class). Used by one thread only, as machines run.
class pooled_memory {
 public:
  static constexpr std::size_t largest = 2048;
  /// A granule of `1 << granule_bits` bytes.
  explicit constexpr pooled_memory(unsigned granule_bits) noexcept : granule_bits_(granule_bits) {}
  /// Under the address sanitizer every block comes from the ordinary heap, so
  /// that a use of a destroyed one is still caught.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool pools = false;
#else
  static constexpr bool pools = true;
#endif

  void* take(std::size_t size);
  void give_back(void* block, std::size_t size) noexcept;

  /// Bytes of the pooled blocks in use (rounded up to their class).
  std::size_t bytes_in_use() const noexcept { return in_use_; }
  /// How many blocks were taken from memory that no block had used before,
  /// or from the ordinary heap: the allocations they cost.
  std::uint64_t fresh_takes() const noexcept { return fresh_takes_; }

 private:
  /// Size classes for the smallest granule.
  static constexpr std::size_t classes = largest / 8;

  struct freed {
    freed* next;
  };

  /// A block from the ordinary heap, on the granule's alignment.
  void* take_from_heap(std::size_t size) const;
  void give_back_to_heap(void* block, std::size_t size) const noexcept;
  void* carve(std::size_t bytes);
  /// A freed block of `list` (counted in use), or null when there is none
  /// (then a fresh take is counted and the caller carves one).
  void* reuse(freed*& list, std::size_t bytes) noexcept;
  void keep(freed*& list, void* block, std::size_t bytes) noexcept;

  /// The class of a size, from 1, and its bytes.
  std::size_t class_of(std::size_t size) const noexcept {
    return (size + (std::size_t{1} << granule_bits_) - 1) >> granule_bits_;
  }
  std::size_t bytes_of(std::size_t c) const noexcept { return c << granule_bits_; }

  unsigned granule_bits_;
  freed* free_[classes] = {};
  char* bump_ = nullptr;
  char* chunk_end_ = nullptr;
  std::size_t chunks_ = 0;
  std::size_t in_use_ = 0;
  std::uint64_t fresh_takes_ = 0;
};

/// The frames of processes, on the alignment that `operator new` gives.
inline pooled_memory frame_heap{4};
/// The records that the instant loop reads at every instant, apart from the
/// frames and the scopes: the loops of `every_instant` and the runs of
/// blocked processes.
/// Those of the processes of a node, made one after the other, lie side by
/// side, and the instant loop reads them one after the other. Blocks of 8
/// bytes, which is all that these records need: a node's four loops of 48 to
/// 64 bytes and its run then take 304 bytes, where blocks of 16 would take 320.
inline pooled_memory instant_heap{3};
inline constexpr std::size_t instant_heap_alignment = 8;
/// The scopes, on whole cache lines: what a resting scope's turn reads, at
/// the start of the record, lies in its first two lines, and the scopes of
/// a network's nodes, opened one after the other, lie side by side in the
/// order of their slots, three lines apart instead of among their nodes'
/// other records.
inline pooled_memory scope_heap{6};

}  // namespace detail

/// Bytes held by the frames, loops and runs alive now, and how many of them
/// were made from fresh memory so far (what a benchmark counts as allocations).
inline std::size_t frame_bytes() noexcept {
  return detail::frame_heap.bytes_in_use() + detail::instant_heap.bytes_in_use() + detail::scope_heap.bytes_in_use();
}
inline std::uint64_t frame_allocations() noexcept {
  return detail::frame_heap.fresh_takes() + detail::instant_heap.fresh_takes() + detail::scope_heap.fresh_takes();
}

}  // namespace quorvel::kernel
