// The memory of frames and instant records: size classes, reuse, accounting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/pooled_memory.hpp"
#include "kernel/kernel.hpp"

namespace quorvel::kernel {
namespace {

using detail::pooled_memory;

TEST(PooledMemory, BlocksAreAlignedApartAndReusedByTheirClass) {
  // The granules in use: the frames' 16 bytes, the instant records' 8 and the scopes' 64.
  for (const unsigned bits : {4u, 3u, 6u}) {
    const std::size_t granule = std::size_t{1} << bits;
    const auto rounded = [granule](std::size_t size) { return (size + granule - 1) / granule * granule; };
    pooled_memory memory{bits};
    const std::size_t sizes[] = {1, 16, 17, 100, 512, pooled_memory::largest, pooled_memory::largest + 1, 5000};
    std::vector<char*> blocks;
    for (std::size_t size : sizes) {
      auto* b = static_cast<char*>(memory.take(size));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % granule, 0u) << size << " in " << granule;
      std::memset(b, static_cast<int>(size & 0xff), size);  // the whole block is writable
      blocks.push_back(b);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {  // no block was overwritten by another
      const std::size_t size = sizes[i];
      EXPECT_EQ(static_cast<unsigned char>(blocks[i][size - 1]), size & 0xff) << size << " in " << granule;
    }
    if (pooled_memory::pools) {
      // Each rounds up to its class (1 to 16, 8 or 64, 17 to 32, 24 or 64, 100
      // to 112, 104 or 128); 2049 goes to the ordinary heap.
      EXPECT_EQ(memory.bytes_in_use(),
                rounded(1) + rounded(16) + rounded(17) + rounded(100) + 512 + pooled_memory::largest)
          << granule;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) memory.give_back(blocks[i], sizes[i]);
    EXPECT_EQ(memory.bytes_in_use(), 0u);
    if (!pooled_memory::pools) continue;
    const std::uint64_t fresh = memory.fresh_takes();
    EXPECT_EQ(memory.take(100), blocks[3]) << "a freed block is reused by one of its class, in " << granule;
    EXPECT_EQ(memory.fresh_takes(), fresh);
    void* another = memory.take(97);  // of the same class, none freed: fresh memory
    EXPECT_EQ(memory.fresh_takes(), fresh + 1);
    memory.give_back(another, 97);
    EXPECT_EQ(memory.take(rounded(100)), another) << granule;
    EXPECT_NE(memory.take(rounded(100) + 1), another) << "the next class is another, in " << granule;
  }
}

TEST(PooledMemory, AProcessTreeGivesBackAllItsFrames) {
  const std::size_t before = frame_bytes();
  {
    auto never = new_signal();
    auto body = [&]() -> process<> { co_await until(never, par(pause(), repeat(3, pause))); };
    auto react = make_machine(body());
    react();
    if (detail::pooled_memory::pools) {
      EXPECT_GT(frame_bytes(), before);
    }
  }
  EXPECT_EQ(frame_bytes(), before);
}

// What a sleeping scope's step reads lies at the start of its record: the
// record starts a cache line, whatever the records made before it.
TEST(PooledMemory, ScopesStartCacheLines) {
  if (!detail::pooled_memory::pools) GTEST_SKIP() << "records come from the ordinary heap";
  auto never = new_signal();
  auto pausing = []() -> process<> {
    for (;;) co_await pause();
  };
  auto paused = [&]() -> process<> { co_await until(never, pausing()); };
  auto react = make_machine(par(paused(), par(paused(), paused())));
  react();
  ASSERT_EQ(detail::rt.root.child_count, 3u);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(detail::rt.root.children[k].child) % 64, 0u) << "scope " << k;
  }
}

}  // namespace
}  // namespace quorvel::kernel
