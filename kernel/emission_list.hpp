#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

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
/// Adding to the front is O(1) amortised. Up to `Inline` elements (16 bytes'
/// worth, at least one) live in the object itself, so the short lists that
/// signals carry in practice (one packet, a few activations) never touch the
/// heap when they are built, copied or moved; a longer list moves all of its
/// elements to one heap block, whose pointer takes the place of the inline
/// ones. The object is the inline room plus 8 bytes (24 bytes for most
/// element types), since every signal holds two and the processes that wait
/// for one a copy. A list of trivially copyable elements within its inline
/// room is copied and moved as the room's bytes, one fixed copy, rather than
/// element by element (which the compiler makes a call of `memcpy`).
template <class E, std::size_t Inline = (sizeof(E) >= 16 ? 1 : 16 / sizeof(E))>
class emission_list {
 public:
  using value_type = E;

  using iterator = detail::index_iterator<emission_list>;

  /// The inline room of plain elements starts zeroed, so that the fixed copy
  /// of an empty list copies determinate bytes.
  emission_list() noexcept {
    if constexpr (std::is_trivially_copyable_v<E>) std::memset(static_cast<void*>(inline_), 0, sizeof inline_);
  }
  /// The list written most recent first, as it reads.
  emission_list(std::initializer_list<E> most_recent_first) {
    reserve(most_recent_first.size());
    for (auto it = std::rbegin(most_recent_first); it != std::rend(most_recent_first); ++it) push_front(*it);
  }
  emission_list(const emission_list& other) { copy_from(other); }
  emission_list& operator=(const emission_list& other) {
    if (this != &other) {
      destroy_elements();
      copy_from(other);
    }
    return *this;
  }
  emission_list(emission_list&& other) noexcept { take(other); }
  emission_list& operator=(emission_list&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~emission_list() { release(); }

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  /// The element at position `i`, counting from the most recent emission.
  const E& operator[](std::size_t i) const noexcept { return data()[count_ - 1 - i]; }
  const E& front() const noexcept { return data()[count_ - 1]; }
  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, count_}; }

  void push_front(E e) {
    if (count_ == capacity_) reserve(2 * static_cast<std::size_t>(capacity_));
    ::new (static_cast<void*>(data() + count_)) E(std::move(e));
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
  bool on_heap() const noexcept { return capacity_ > Inline; }
  // The elements, oldest emission first.
  E* data() noexcept { return on_heap() ? heap_ : inline_; }
  const E* data() const noexcept { return on_heap() ? heap_ : inline_; }

  /// Room for at least `wanted` elements, on the heap if they do not fit inline.
  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    E* moved = static_cast<E*>(::operator new(wanted * sizeof(E), std::align_val_t{alignof(E)}));
    E* old = data();
    for (std::uint32_t k = 0; k < count_; ++k) {
      ::new (static_cast<void*>(moved + k)) E(std::move(old[k]));
      old[k].~E();
    }
    free_heap();
    heap_ = moved;
    capacity_ = static_cast<std::uint32_t>(wanted);
  }

  void copy_from(const emission_list& other) {
    if constexpr (std::is_trivially_copyable_v<E>) {
      if (!on_heap() && !other.on_heap()) {  // one fixed copy rather than a call for the count
        std::memcpy(inline_, other.inline_, sizeof inline_);
        count_ = other.count_;
        return;
      }
    }
    reserve(other.count_);
    const E* from = other.data();
    E* to = data();
    for (; count_ < other.count_; ++count_) ::new (static_cast<void*>(to + count_)) E(from[count_]);
  }

  /// Takes the elements of `other`, which is left empty; this list is empty and inline.
  void take(emission_list& other) noexcept {
    if (other.on_heap()) {
      heap_ = other.heap_;
      capacity_ = std::exchange(other.capacity_, Inline);
    } else if constexpr (std::is_trivially_copyable_v<E>) {
      std::memcpy(inline_, other.inline_, sizeof inline_);
    } else {
      for (std::uint32_t k = 0; k < other.count_; ++k) {
        ::new (static_cast<void*>(inline_ + k)) E(std::move(other.inline_[k]));
        other.inline_[k].~E();
      }
    }
    count_ = std::exchange(other.count_, 0);
  }

  void destroy_elements() noexcept {
    E* elements = data();
    for (std::uint32_t k = 0; k < count_; ++k) elements[k].~E();
    count_ = 0;
  }
  void free_heap() noexcept {
    if (on_heap()) ::operator delete(heap_, std::align_val_t{alignof(E)});
  }
  /// Back to the empty inline list.
  void release() noexcept {
    destroy_elements();
    free_heap();
    capacity_ = Inline;
  }

  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = Inline;  // more than Inline: the elements are on the heap
  union {
    E inline_[Inline];
    E* heap_;
  };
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
