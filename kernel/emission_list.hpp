#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "unit.hpp"

namespace quorvel::kernel {

namespace detail {

/// Walks a list by position, most recent emission first.
template <class List>
class index_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = typename List::value_type;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = const value_type&;

  index_iterator() = default;
  index_iterator(const List* list, std::size_t index) : list_(list), index_(index) {}
  reference operator*() const { return (*list_)[index_]; }
  pointer operator->() const { return &(*list_)[index_]; }
  index_iterator& operator++() {
    ++index_;
    return *this;
  }
  index_iterator operator++(int) {
    index_iterator before = *this;
    ++index_;
    return before;
  }
  friend bool operator==(const index_iterator& a, const index_iterator& b) { return a.index_ == b.index_; }

 private:
  const List* list_ = nullptr;
  std::size_t index_ = 0;
};

}  // namespace detail

/// The combined value of a list-valued signal: every value emitted in one
/// instant, the most recent emission first.
///
/// Adding to the front is O(1); the first `Inline` elements (32 bytes' worth,
/// at least one) live in the object itself, so the short lists that signals
/// carry in practice never touch the heap when they are built, copied or
/// moved, and a signal stays small.
template <class E, std::size_t Inline = (sizeof(E) >= 32 ? 1 : 32 / sizeof(E))>
class emission_list {
 public:
  using value_type = E;

  using iterator = detail::index_iterator<emission_list>;

  emission_list() = default;
  /// The list written most recent first, as it reads.
  emission_list(std::initializer_list<E> most_recent_first) {
    for (auto it = std::rbegin(most_recent_first); it != std::rend(most_recent_first); ++it) push_front(*it);
  }
  emission_list(const emission_list&) = default;
  emission_list& operator=(const emission_list&) = default;
  emission_list(emission_list&& other) noexcept { take(other); }
  emission_list& operator=(emission_list&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  /// The element at position `i`, counting from the most recent emission.
  const E& operator[](std::size_t i) const noexcept { return by_emission(count_ - 1 - i); }
  const E& front() const noexcept { return by_emission(count_ - 1); }
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, count_}; }

  void push_front(E e) {
    if (count_ < Inline) {
      first_[count_] = std::move(e);
    } else {
      rest_.push_back(std::move(e));
    }
    ++count_;
  }

  friend bool operator==(const emission_list& a, const emission_list& b) {
    if (a.count_ != b.count_) return false;
    for (std::size_t i = 0; i < a.count_; ++i) {
      if (!(a[i] == b[i])) return false;
    }
    return true;
  }

 private:
  const E& by_emission(std::size_t k) const noexcept { return k < Inline ? first_[k] : rest_[k - Inline]; }

  void take(emission_list& other) noexcept {
    first_ = std::move(other.first_);
    rest_ = std::move(other.rest_);
    count_ = other.count_;
    other.count_ = 0;
    other.rest_.clear();
  }

  std::size_t count_ = 0;
  std::array<E, Inline> first_{};  // the oldest emissions, in emission order
  std::vector<E> rest_;            // emissions beyond the first Inline
};

/// The value of a pure signal: a list of unit values carries nothing but its
/// length, so that is all it keeps.
template <std::size_t Inline>
class emission_list<unit, Inline> {
 public:
  using value_type = unit;

  using iterator = detail::index_iterator<emission_list>;

  emission_list() = default;
  emission_list(std::initializer_list<unit> units) : count_(units.size()) {}

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const unit& operator[](std::size_t) const noexcept { return the_unit; }
  const unit& front() const noexcept { return the_unit; }
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, count_}; }
  void push_front(unit) noexcept { ++count_; }

  friend bool operator==(const emission_list& a, const emission_list& b) { return a.count_ == b.count_; }

 private:
  static constexpr unit the_unit{};
  std::size_t count_ = 0;
};

}  // namespace quorvel::kernel
