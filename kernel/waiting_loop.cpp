#include "waiting_loop.hpp"

namespace quorvel::kernel::detail {

void go_on_in_record(activity& a) {
  auto& loop = *static_cast<waiting_loop_base*>(a.record);
  loop.go_on(loop);
}

}  // namespace quorvel::kernel::detail
