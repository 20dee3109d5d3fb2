#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::kernel {

namespace detail {

/// Where process frames live: size classes of 16 bytes up to `largest`
/// bytes, each with a list of freed frames, carved one after the other out of
/// large chunks that ask the system for huge pages. A run's frames number in
/// the millions and are visited every instant: packed this way they carry no
/// allocator header, the frames a node makes together lie together, and the
/// visit misses the address translation caches far less often. Larger frames
/// come from the ordinary heap. Taking and giving back are O(1); a chunk is
/// mapped only when the current one is full, and chunks are kept until the
/// program ends (freed frames are reused by later ones of their class).
/// Frames are made and destroyed by one thread only, as machines run.
class frame_memory {
 public:
  static constexpr std::size_t largest = 2048;
  /// Under the address sanitizer every frame comes from the ordinary heap, so
  /// that a use of a destroyed frame is still caught.
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool pools = false;
#else
  static constexpr bool pools = true;
#endif

  void* take(std::size_t size);
  void give_back(void* frame, std::size_t size) noexcept;

  /// Bytes of the pooled frames in use (rounded up to their class).
  std::size_t bytes_in_use() const noexcept { return in_use_; }
  /// How many frames were made with memory that no frame had used before, or
  /// from the ordinary heap: the allocations the frames cost.
  std::uint64_t fresh_takes() const noexcept { return fresh_takes_; }

 private:
  static constexpr std::size_t granule = 16;
  static constexpr std::size_t classes = largest / granule;

  struct freed {
    freed* next;
  };

  void* carve(std::size_t bytes);

  freed* free_[classes] = {};
  char* bump_ = nullptr;
  char* chunk_end_ = nullptr;
  std::size_t in_use_ = 0;
  std::uint64_t fresh_takes_ = 0;
};

inline frame_memory frame_heap;

}  // namespace detail

/// Bytes held by the frames of processes now alive, and how many frames were
/// made from fresh memory so far (what a benchmark counts as allocations).
inline std::size_t frame_bytes() noexcept { return detail::frame_heap.bytes_in_use(); }
inline std::uint64_t frame_allocations() noexcept { return detail::frame_heap.fresh_takes(); }

}  // namespace quorvel::kernel
