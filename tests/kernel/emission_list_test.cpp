// The list value of list signals: order, and element lifetimes across the
// inline room and the heap, through copies and moves.
#include "kernel/emission_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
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

long value_of(const tracked& t) { return t.value; }
long value_of(long v) { return v; }

/// The list of `n` emissions 1 to n, the most recent first.
template <class E = tracked>
emission_list<E> emitted(long n) {
  emission_list<E> l;
  for (long v = 1; v <= n; ++v) l.push_front(E(v));
  return l;
}

template <class E>
std::vector<long> values(const emission_list<E>& l) {
  std::vector<long> out;
  for (const E& e : l) out.push_back(value_of(e));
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

/// Copies and moves between lists of any two of `lengths` keep every element
/// and leave each list able to grow apart from the others; `alive (at, from)`
/// runs while the four lists of one pair are alive, `gone (at)` once they are
/// destroyed.
template <class E, class Alive, class Gone>
void copy_and_move_between_any_two_lengths(Alive alive, Gone gone) {
  using L = emission_list<E>;
  for (long from : lengths) {
    for (long onto : lengths) {
      const std::string at = std::to_string(from) + " onto " + std::to_string(onto);
      {
        const L source = emitted<E>(from);
        L copied = emitted<E>(onto);
        copied = source;
        EXPECT_EQ(values(copied), countdown(from)) << at;
        EXPECT_EQ(values(source), countdown(from)) << at;
        copied.push_front(E(from + 1));  // still has room to grow, apart from its source
        EXPECT_EQ(values(copied), countdown(from + 1)) << at;
        EXPECT_EQ(values(source), countdown(from)) << at;

        L moved = emitted<E>(onto);
        L taken = emitted<E>(from);
        moved = std::move(taken);
        EXPECT_EQ(values(moved), countdown(from)) << at;
        EXPECT_TRUE(taken.empty()) << at;
        taken.push_front(E(1));  // a moved-from list is an empty one
        EXPECT_EQ(values(taken), countdown(1)) << at;
        alive(at, from);
      }
      gone(at);
    }
    L built(emitted<E>(from));
    L constructed_copy(built);
    L constructed_move(std::move(built));
    EXPECT_EQ(values(constructed_copy), countdown(from));
    EXPECT_EQ(values(constructed_move), countdown(from));
    EXPECT_TRUE(built.empty());
    const L& same_copy = constructed_copy;
    constructed_copy = same_copy;
    L& same_move = constructed_move;
    constructed_move = std::move(same_move);
    EXPECT_EQ(values(constructed_copy), countdown(from));
    EXPECT_EQ(values(constructed_move), countdown(from));
  }
}

TEST(EmissionList, CopiesAndMovesBetweenAnyTwoLengthsKeepEveryElementOnce) {
  copy_and_move_between_any_two_lengths<tracked>(
      [](const std::string& at, long from) {
        EXPECT_EQ(tracked::live, 3 * from + 2) << at;  // source, copied, moved, taken
      },
      [](const std::string& at) { EXPECT_EQ(tracked::live, 0) << at; });
  EXPECT_EQ(tracked::live, 0);
}

// The same for elements copied as bytes (two longs fit inline), which a list
// within its inline room copies and moves as one copy of that room.
TEST(EmissionList, ListsOfPlainElementsCopyAndMoveBetweenAnyTwoLengths) {
  static_assert(std::is_trivially_copyable_v<long> && sizeof(emission_list<long>) == 2 * sizeof(long) + 8);
  copy_and_move_between_any_two_lengths<long>([](const std::string&, long) {}, [](const std::string&) {});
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
