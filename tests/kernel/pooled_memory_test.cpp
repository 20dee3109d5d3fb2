// The memory of frames and loop records: size classes, reuse, accounting.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/pooled_memory.hpp"
#include "kernel/kernel.hpp"

namespace quorvel::kernel {
namespace {

using detail::pooled_memory;

TEST(PooledMemory, FramesAreAlignedApartAndReusedByTheirClass) {
  pooled_memory memory;
  const std::size_t sizes[] = {1, 16, 17, 100, 512, pooled_memory::largest, pooled_memory::largest + 1, 5000};
  std::vector<char*> frames;
  for (std::size_t size : sizes) {
    auto* f = static_cast<char*>(memory.take(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f) % 16, 0u) << size;
    std::memset(f, static_cast<int>(size & 0xff), size);  // the whole frame is writable
    frames.push_back(f);
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {  // no frame was overwritten by another
    const std::size_t size = sizes[i];
    EXPECT_EQ(static_cast<unsigned char>(frames[i][size - 1]), size & 0xff) << size;
  }
  if (pooled_memory::pools) {
    // 100 rounds up to 112 bytes, 17 to 32, 2049 goes to the ordinary heap.
    EXPECT_EQ(memory.bytes_in_use(), 16u + 16 + 32 + 112 + 512 + pooled_memory::largest);
  }
  for (std::size_t i = 0; i < frames.size(); ++i) memory.give_back(frames[i], sizes[i]);
  EXPECT_EQ(memory.bytes_in_use(), 0u);
  if (!pooled_memory::pools) return;
  const std::uint64_t fresh = memory.fresh_takes();
  EXPECT_EQ(memory.take(100), frames[3]) << "a freed frame is reused by one of its class";
  EXPECT_EQ(memory.fresh_takes(), fresh);
  void* another = memory.take(97);  // of the same class, none freed: fresh memory
  EXPECT_EQ(memory.fresh_takes(), fresh + 1);
  memory.give_back(another, 97);
  EXPECT_EQ(memory.take(112), another);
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
