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

TEST(PooledMemory, LineBlocksStartACacheLineAmongOrdinaryBlocks) {
  // Ordinary blocks of 16-byte classes shift the carving point; every block
  // of lines must still start a line, overlap nothing, and be reused.
  struct request {
    std::size_t size;
    bool lines;
  };
  const request requests[] = {{16, false}, {128, true}, {48, false}, {64, true}, {80, false}, {128, true}, {192, true}};
  pooled_memory memory;
  std::vector<char*> blocks;
  for (const request& r : requests) {
    auto* b = static_cast<char*>(r.lines ? memory.take_lines(r.size) : memory.take(r.size));
    if (r.lines) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % pooled_memory::line, 0u) << r.size;
    }
    std::memset(b, static_cast<int>(blocks.size()), r.size);
    blocks.push_back(b);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {  // none overwrote another
    EXPECT_EQ(blocks[i][0], static_cast<char>(i));
    EXPECT_EQ(blocks[i][requests[i].size - 1], static_cast<char>(i));
  }
  memory.give_back_lines(blocks[1], 128);
  blocks[1] = static_cast<char*>(memory.take_lines(128));
  if (pooled_memory::pools) {
    EXPECT_EQ(memory.fresh_takes(), blocks.size()) << "a freed block of lines is reused by one of its size";
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const request& r = requests[i];
    if (r.lines) {
      memory.give_back_lines(blocks[i], r.size);
    } else {
      memory.give_back(blocks[i], r.size);
    }
  }
  EXPECT_EQ(memory.bytes_in_use(), 0u);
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
