#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"

namespace quorvel::kernel::testing {

/// What a test program did, one line per event, each prefixed with the
/// instant in which it happened: "3 b saw [2 1]".
class journal {
 public:
  void operator()(const std::string& what) { lines_.push_back(std::to_string(instant()) + " " + what); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

/// Runs `main` for at most `instants` instants; gives the number of instants
/// that ran to the end (the instant in which main terminated does not count).
template <class T>
std::int64_t run_for(std::int64_t instants, process<T> main) {
  auto react = make_machine(std::move(main));
  for (std::int64_t i = 0; i < instants; ++i) {
    if (react()) return i;
  }
  return instants;
}

template <class List>
std::string show(const List& l) {
  std::string text = "[";
  for (const auto& e : l) {
    if (text.size() > 1) text += ' ';
    text += std::to_string(e);
  }
  return text + "]";
}

}  // namespace quorvel::kernel::testing
