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
  // Both granules in use: the frames' 16 bytes and the instant records' 8.
  for (const unsigned bits : {4u, 3u}) {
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
      // Each rounds up to its class (1 to 16 or 8, 17 to 32 or 24, 100 to 112
      // or 104); 2049 goes to the ordinary heap.
      EXPECT_EQ(memory.bytes_in_use(), rounded(1) + 16 + rounded(17) + rounded(100) + 512 + pooled_memory::largest)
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

}  // namespace
}  // namespace quorvel::kernel
