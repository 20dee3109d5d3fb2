// The list value of list signals: order, and element lifetimes across the
// inline room and the heap, through copies and moves.
#include "kernel/emission_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::kernel {
namespace {

/// An element that counts the live ones, so that a leaked, doubly destroyed
/// or never-built element shows, and that is 16 bytes (one fits inline).
struct tracked {
  static inline int live = 0;
  long value;
  long check;
  explicit tracked(long v) : value(v), check(~v) { ++live; }
  tracked(const tracked& o) : value(o.value), check(o.check) { ++live; }
  tracked(tracked&& o) noexcept : value(o.value), check(o.check) { ++live; }
  tracked& operator=(const tracked&) = default;
  ~tracked() {
    EXPECT_EQ(check, ~value) << "destroyed twice, or never built";
    check = 0;
    --live;
  }
  bool operator==(const tracked& o) const { return value == o.value; }
};
using list = emission_list<tracked>;
static_assert(sizeof(list) == sizeof(tracked) + 8);

/// The list of `n` emissions 1 to n, the most recent first.
list emitted(long n) {
  list l;
  for (long v = 1; v <= n; ++v) l.push_front(tracked(v));
  return l;
}

std::vector<long> values(const list& l) {
  std::vector<long> out;
  for (const tracked& t : l) out.push_back(t.value);
  return out;
}

std::vector<long> countdown(long n) {
  std::vector<long> out;
  for (long v = n; v >= 1; --v) out.push_back(v);
  return out;
}

// Empty, inline (just full), just past the inline room, further, and long.
constexpr long lengths[] = {0, 1, 2, 3, 9};

TEST(EmissionList, KeepsTheMostRecentFirstAtEveryLength) {
  for (long n : lengths) {
    const list l = emitted(n);
    EXPECT_EQ(values(l), countdown(n)) << n;
    EXPECT_EQ(l.size(), static_cast<std::size_t>(n));
    if (n > 0) {
      EXPECT_EQ(l.front().value, n);
    }
    for (long i = 0; i < n; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)].value, n - i);
  }
  EXPECT_EQ(tracked::live, 0);
  EXPECT_EQ(values(list{tracked(3), tracked(2), tracked(1)}), countdown(3));
  EXPECT_EQ(tracked::live, 0);
}

TEST(EmissionList, CopiesAndMovesBetweenAnyTwoLengthsKeepEveryElementOnce) {
  for (long from : lengths) {
    for (long onto : lengths) {
      const std::string at = std::to_string(from) + " onto " + std::to_string(onto);
      {
        const list source = emitted(from);
        list copied = emitted(onto);
        copied = source;
        EXPECT_EQ(values(copied), countdown(from)) << at;
        EXPECT_EQ(values(source), countdown(from)) << at;
        copied.push_front(tracked(from + 1));  // still has room to grow, apart from its source
        EXPECT_EQ(values(copied), countdown(from + 1)) << at;
        EXPECT_EQ(values(source), countdown(from)) << at;

        list moved = emitted(onto);
        list taken = emitted(from);
        moved = std::move(taken);
        EXPECT_EQ(values(moved), countdown(from)) << at;
        EXPECT_TRUE(taken.empty()) << at;
        taken.push_front(tracked(1));  // a moved-from list is an empty one
        EXPECT_EQ(values(taken), countdown(1)) << at;
        EXPECT_EQ(tracked::live, 3 * from + 2) << at;  // source, copied, moved, taken
      }
      EXPECT_EQ(tracked::live, 0) << at;
    }
    list built(emitted(from));
    list constructed_copy(built);
    list constructed_move(std::move(built));
    EXPECT_EQ(values(constructed_copy), countdown(from));
    EXPECT_EQ(values(constructed_move), countdown(from));
    EXPECT_TRUE(built.empty());
    const list& same_copy = constructed_copy;
    constructed_copy = same_copy;
    list& same_move = constructed_move;
    constructed_move = std::move(same_move);
    EXPECT_EQ(values(constructed_copy), countdown(from));
    EXPECT_EQ(values(constructed_move), countdown(from));
  }
  EXPECT_EQ(tracked::live, 0);
}

// The same for elements copied as bytes (four ints fit inline), which a
// list within its inline room copies and moves as one copy of that room.
TEST(EmissionList, ListsOfPlainElementsCopyAndMoveBetweenAnyTwoLengths) {
  using ints = emission_list<int>;
  const auto made = [](int n) {
    ints l;
    for (int v = 1; v <= n; ++v) l.push_front(v);
    return l;
  };
  const auto read = [](const ints& l) { return std::vector<int>(l.begin(), l.end()); };
  const auto down = [](int n) {
    std::vector<int> out;
    for (int v = n; v >= 1; --v) out.push_back(v);
    return out;
  };
  for (const int from : {0, 1, 4, 5, 9}) {
    for (const int onto : {0, 1, 4, 5, 9}) {
      const std::string at = std::to_string(from) + " onto " + std::to_string(onto);
      const ints source = made(from);
      ints copied = made(onto);
      copied = source;
      EXPECT_EQ(read(copied), down(from)) << at;
      copied.push_front(from + 1);
      EXPECT_EQ(read(copied), down(from + 1)) << at;
      EXPECT_EQ(read(source), down(from)) << at;

      ints moved = made(onto);
      ints taken = made(from);
      moved = std::move(taken);
      EXPECT_EQ(read(moved), down(from)) << at;
      EXPECT_TRUE(taken.empty()) << at;
      taken.push_front(1);
      EXPECT_EQ(read(taken), down(1)) << at;
    }
    const ints source = made(from);
    ints constructed_copy(source);
    ints constructed_move(std::move(constructed_copy));
    EXPECT_EQ(read(constructed_move), down(from)) << from;
    EXPECT_TRUE(constructed_copy.empty()) << from;
  }
}

TEST(EmissionList, ListsAreEqualWhenTheyHoldTheSameElementsInTheSameOrder) {
  EXPECT_EQ(emitted(3), emitted(3));
  EXPECT_FALSE(emitted(3) == emitted(2));
  list other;
  for (long v : {1L, 3L, 2L}) other.push_front(tracked(v));
  EXPECT_FALSE(emitted(3) == other);
  EXPECT_EQ(emission_list<unit>({unit{}, unit{}}), emission_list<unit>({unit{}, unit{}}));
  EXPECT_FALSE(emission_list<unit>({unit{}}) == emission_list<unit>{});
}

}  // namespace
}  // namespace quorvel::kernel
