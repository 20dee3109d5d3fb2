#include "pooled_memory.hpp"

#include <sys/mman.h>

#include <new>

namespace quorvel::kernel::detail {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;
/// Address space reserved at a time; the system backs it only as it is used.
constexpr std::size_t chunk_bytes = 64 * huge_page;

/// What a pool uses first stays on small pages: a small run would otherwise
/// hold a few huge pages that it fills only in part.
constexpr std::size_t small_start = 2 * huge_page;

/// A chunk aligned on a huge page, so that the system can back it with them
/// from `unhinted` bytes on.
char* map_chunk(std::size_t unhinted) {
  const std::size_t mapped = chunk_bytes + huge_page;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
  if (aligned != start) munmap(p, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end != aligned + chunk_bytes) munmap(reinterpret_cast<void*>(aligned + chunk_bytes), end - (aligned + chunk_bytes));
  // A hint: without it, small pages.
  madvise(reinterpret_cast<void*>(aligned + unhinted), chunk_bytes - unhinted, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

void* pooled_memory::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(chunk_end_ - bump_) < bytes) {
    bump_ = map_chunk(chunks_++ == 0 ? small_start : 0);
    chunk_end_ = bump_ + chunk_bytes;
  }
  void* block = bump_;
  bump_ += bytes;
  return block;
}

void* pooled_memory::reuse(freed*& list, std::size_t bytes) noexcept {
  in_use_ += bytes;
  freed* f = list;
  if (f) {
    list = f->next;
  } else {
    ++fresh_takes_;
  }
  return f;
}

void pooled_memory::keep(freed*& list, void* block, std::size_t bytes) noexcept {
  in_use_ -= bytes;
  auto* f = static_cast<freed*>(block);
  f->next = list;
  list = f;
}

void* pooled_memory::take_from_heap(std::size_t size) const {
  const std::size_t granule = std::size_t{1} << granule_bits_;
  if (granule > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(size, std::align_val_t{granule});
  return ::operator new(size);
}

void pooled_memory::give_back_to_heap(void* block, std::size_t size) const noexcept {
  const std::size_t granule = std::size_t{1} << granule_bits_;
  if (granule > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator delete(block, size, std::align_val_t{granule});
  ::operator delete(block, size);
}

void* pooled_memory::take(std::size_t size) {
  if (!pools || size > largest) {
    ++fresh_takes_;
    return take_from_heap(size);
  }
  const std::size_t c = class_of(size);
  const std::size_t bytes = bytes_of(c);
  if (void* f = reuse(free_[c - 1], bytes)) return f;
  return carve(bytes);
}

void pooled_memory::give_back(void* block, std::size_t size) noexcept {
  if (!pools || size > largest) return give_back_to_heap(block, size);
  const std::size_t c = class_of(size);
  keep(free_[c - 1], block, bytes_of(c));
}

}  // namespace quorvel::kernel::detail
