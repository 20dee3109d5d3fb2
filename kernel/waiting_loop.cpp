/*
 * Hands a woken activity on to the loop stored in its `record`.
 */
#include "waiting_loop.hpp"

namespace quorvel::kernel::detail {

void go_on_in_record(activity& a) {
  static_cast<waiting_loop_base*>(a.record)->go_on();
}

}  // namespace quorvel::kernel::detail
