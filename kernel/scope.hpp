#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "activity.hpp"
#include "loop.hpp"

namespace quorvel::kernel {

struct blocked_run;

namespace detail {

/// Records noted in the order in which an instant reaches them, which is
/// nearly the order of the next instant: the machine fetches them ahead of
/// time along the last instant's log (activities as they are filed, scopes as
/// the end of the instant visits them), with what a record said it reads
/// first elsewhere. Noting one is a test and three stores; past the log's
/// capacity nothing is kept, and `renew` grows it between instants, so that
/// noting never allocates. A `walk` along the log costs a few instructions
/// per record. Fetching ahead pays only when an instant's records overflow
/// the caches; below that the notes and the walk are pure cost, so a log
/// that notes fewer than `worth_keeping` records in an instant keeps none
/// from then on (the machine does not walk it). It then only counts what one
/// instant in `recount` notes (noting is one test at the others), and keeps
/// everything again from the instant after a counted one that noted as many.
template <class Record>
class order_log {
  struct entry {
    const void* record;
    const void* reads;
  };

 public:
  /// How far ahead a walk fetches records, and what they read (twice as far:
  /// it need not wait for the record).
  static constexpr std::size_t near = 16;
  static constexpr std::size_t far = 2 * near;
  /// A log below its mark counts the records of one instant in this many.
  static constexpr std::uint32_t recount = 64;

  explicit order_log(std::size_t worth_keeping = 0) : items_(padded, padding()), worth_keeping_(worth_keeping) {
    start_noting();
  }
  order_log(const order_log&) = delete;
  order_log& operator=(const order_log&) = delete;

  void note(Record& r, const void* reads = nullptr) noexcept {
    if (!noting_) return;
    if (next_ != end_) [[likely]] {
      *next_++ = {&r, reads};
    } else {
      ++missed_;
    }
  }
  /// Takes what `written` noted; `written` starts empty again, with room for
  /// twice as many if it ran out of room, or with none if it noted (or, not
  /// counting, might have noted) fewer than are worth keeping.
  void renew(order_log& written) {
    const std::size_t wanted = written.noted();
    std::swap(items_, written.items_);
    kept_ = static_cast<std::size_t>(written.next_ - items_.data());
    std::fill_n(items_.begin() + static_cast<std::ptrdiff_t>(kept_), padded, padding());
    const bool keeping = written.noting_ && wanted >= written.worth_keeping_;
    if (keeping && written.items_.size() < wanted + padded) written.items_.resize(2 * wanted + padded, padding());
    written.start_noting(keeping);
  }

  /// Whether this instant notes (or counts) records: what a note would say
  /// need not be worked out when it does not.
  bool noting() const noexcept { return noting_; }

  /// How many entries the last `renew` kept: those a walk fetches ahead.
  std::size_t kept() const noexcept { return kept_; }

  /// Steps along the log as the instant reaches its records, one `step` per
  /// record, fetching ahead; it stops at the log's end, when the instant
  /// reaches more records than the log holds.
  class walk {
   public:
    explicit walk(const order_log& log) noexcept
        : at_(log.items_.data()), last_(log.items_.data() + log.kept_) {
      for (std::size_t k = 0; k < near; ++k) __builtin_prefetch(at_[k].record);
    }
    void step() noexcept {
      __builtin_prefetch(at_[near].record);
      if (const void* reads = at_[far].reads) __builtin_prefetch(reads);
      if (at_ != last_) ++at_;
    }

   private:
    const entry* at_;
    const entry* last_;
  };

 private:
  /// What lies past the noted records: fetching it costs nothing.
  static entry padding() noexcept {
    static const char nothing = 0;
    return {&nothing, nullptr};
  }
  /// Entries past the last noted one, as far as a walk that has stopped there reads.
  static constexpr std::size_t padded = far + 1;
  /// A log that is not keeping counts (notes with no room) one instant in
  /// `recount`, and does not note at the others.
  void start_noting(bool keeping = true) noexcept {
    next_ = items_.data();
    end_ = keeping ? items_.data() + (items_.size() - padded) : next_;
    missed_ = 0;
    idle_instants_ = keeping ? 0 : idle_instants_ + 1;
    noting_ = keeping || idle_instants_ % recount == 0;
  }
  std::size_t noted() const noexcept { return static_cast<std::size_t>(next_ - items_.data()) + missed_; }

  std::vector<entry> items_;
  /// Whether this instant notes (or counts) at all, and for how many
  /// instants in a row the log has not kept.
  bool noting_ = true;
  std::uint32_t idle_instants_ = 0;
  /// Where the next record is noted, and the end of the room for them.
  entry* next_ = nullptr;
  entry* end_ = nullptr;
  /// Records noted past the room.
  std::size_t missed_ = 0;
  /// Records kept of those that the last instant noted (read by walks).
  std::size_t kept_ = 0;
  /// An instant that notes fewer records than this has the next keep none.
  std::size_t worth_keeping_;
};

/// Stands for a walk along a log that kept nothing: steps cost nothing.
struct no_walk {
  void step() noexcept {}
};

/// What the current instant files. An instant of fewer activities than this
/// (some 1700 nodes) finds its records still in the first two levels of the
/// caches at the next one; above it, fetching them ahead pays.
inline order_log<activity> filings{2048};

}  // namespace detail

namespace detail {
/// Ends the run: something was filed in a resting scope before its train
/// ran, which its processes cannot do (see `scope::wake_up`).
[[noreturn, gnu::cold]] void filed_before_train();
/// The step of a resting scope's entry in the ready list (see
/// `scope::rest_entry`), which stands there for a *stretch*: the quiet
/// children of one scope in the slots from the entry's scope's to its
/// `stretch_last`, as the end of the last instant found them. Each member
/// takes its turn in the order of the slots; a member that is not due (see
/// `scope::dues`) only tests its run, and a pass over such members takes
/// their numbers in the count of tests without reading or writing them (see
/// `stretch_passes`). A member that is due takes its turn:
/// it runs the train and tests the run, leaving the scope's lists as they
/// are when the bodies wake or fire nothing. When a turn puts something on
/// the ready stack, the rest of the stretch goes on beneath it, as the next
/// member's entry.
void run_stretch(activity& entry);
}  // namespace detail

/// A leaf scope whose instant was one train of loops and then one run of
/// blocked processes, nothing else, *rests*: the end of the instant keeps its
/// lists as they are and its turn, at the train's place, comes in the
/// stretch of quiet scopes it belongs to (see `run_stretch`): the turn runs
/// the train's bodies and tests the run in one step,
/// leaving the lists as the two would have left them. A body that wakes a
/// process or fires a member of the run, or anything filed in the scope
/// afterwards, wakes it up: the train and the run then go on exactly as if
/// they had been filed and linked one by one. (A process that blocks in the
/// scope right after the run's test joins the run, as it would anyway.)
enum class rest_state : std::uint8_t {
  /// Filed as every scope is.
  awake,
  /// The lists hold the train and the run of the last instant; the ready list
  /// holds, for them, the entry of the scope's stretch. Once the train has
  /// run in an instant without waking anything (its turn then records the
  /// run's test), the lists are that instant's.
  resting,
};

struct scope;

/// What opened a scope (an `until`), which the scope tells of the two events
/// that its owner handles: the machine aborts the scope, or the scope's
/// signal is destroyed first. One pointer in the scope's record, which is
/// read at every instant; the calls are rare.
class scope_owner {
 public:
  /// Drops the body and files the continuation in the scope's parent.
  virtual void abort(scope& s) = 0;
  /// The scope's signal is being destroyed.
  virtual void signal_gone(scope& s) = 0;

 protected:
  ~scope_owner() = default;
};

/// A child of a scope, as the end of the instant reads it: the children of a
/// scope lie in one array, in the order in which they were opened, so that
/// the visit reads one stream of slots instead of every child's record.
struct child_slot {
  /// Null for a child that has closed since the array was last compacted.
  scope* child;
  /// The child's entry (`scope::rest_entry`) while the child is *quiet*: it
  /// rests, has no children and is not doomed, and nothing has been filed in
  /// it since the visit that saw it begin to rest or go on resting. The visit
  /// then has nothing to do for it but to count it in its stretch: the
  /// children quiet one after the other stand in the ready list as the first
  /// one's entry (see `run_stretch`). Whatever ends that clears the slot
  /// (`scope::unquiet`).
  activity* quiet_entry;
};

namespace detail {
/// The tests that the stretches of a scope's quiet children made in one
/// instant without writing them (see `run_stretch`): in each pass, the
/// members of slots `first` to `end` (excluded) tested one after the other,
/// with the numbers that follow `base`. In the order of the slots, which is
/// the order in which the stretches run.
struct stretch_pass {
  std::uint32_t first;
  std::uint32_t end;
  std::uint64_t base;
};
/// A scope's passes of one instant (`instant`), made and read by slot.
struct stretch_passes {
  std::int64_t instant = -1;
  std::vector<stretch_pass> list;

  /// The number of the test that the member of `slot` made in a pass, or `otherwise`.
  std::uint64_t stamp_of(std::uint32_t slot, std::uint64_t otherwise) const noexcept {
    auto after = std::upper_bound(list.begin(), list.end(), slot,
                                  [](std::uint32_t k, const stretch_pass& p) { return k < p.first; });
    if (after == list.begin()) return otherwise;
    const stretch_pass& p = *(after - 1);
    return slot < p.end ? p.base + (slot - p.first) + 1 : otherwise;
  }
};
}  // namespace detail

/// A preemption scope: the region of a running process governed by one
/// `until` or `until_handler` (or the root scope, which is never preempted).
///
/// Scopes form a tree in which the children of a scope are kept in the order
/// in which they were opened (an array of slots); the end of every instant
/// visits the tree from the root down, skipping the children that are quiet
/// (see `child_slot`). Each scope holds, in filing order, the activities that
/// resume in it at the next instant. Its signal keeps the list of the scopes
/// it preempts and marks them `doomed` when it is present, so that the visit
/// reads one flag instead of every signal. The record is owned by the
/// awaiter of the `until` that opened it and starts a cache line, beside the
/// scopes opened before it (`detail::scope_heap`); what a resting scope's
/// turn reads comes first, in the first two lines, with what the end of the
/// instant reads. Opening a scope is O(1) (amortised: the arrays of children
/// grow by doubling), closing one is O(1), and the visit drops closed
/// children from the arrays once they are a quarter of them.
struct scope {
  /// What stands in the ready list for the stretch of quiet scopes that
  /// begins with this one (see `detail::run_stretch`). Its `where` is the
  /// scope itself; its `reads`, while the train sleeps, the train's subject.
  /// First, so that a resting scope's turn reads first what lies beside it:
  /// the entry, the stamp, the instant and the flags.
  activity rest_entry;
  /// While the scope rests, its run's stamp (see `blocked_run::stamp`), kept
  /// here rather than in the run, unless a pass of its stretch made the test
  /// without writing it (see `detail::resting_stamp`).
  std::uint64_t rest_stamp = 0;
  /// While the scope rests, the instant before which its train sleeps: the
  /// bodies ran at `bodies_ran_at` without waking anything, and each said
  /// that its next call could wait until this instant or be replayed later
  /// (see `every_instant`). The scope's turn then only tests the run. 0 when
  /// the train does not sleep.
  std::int64_t asleep_until = 0;
  std::uint32_t child_count = 0;
  /// Set when the scope's signal is present in this instant: the scope is
  /// aborted at its end.
  bool doomed = false;
  /// Whether the scope rests: see `rest_state`.
  rest_state rest = rest_state::awake;
  /// Set when a member of the scope's resting run fires, or its last member
  /// leaves: the scope's turn then leaves the test to the run itself. So the
  /// step reads nothing of the run as it tests it, and writes nothing to it
  /// either: it records the test in `rest_stamp`.
  bool run_unsettled = false;
  /// Whether more than one loop of the sleeping train may be replayed (see `replayed`).
  bool replays_several = false;
  /// While `rest_entry` stands in the ready list for a stretch: the slot of its last member.
  std::uint32_t stretch_last = 0;
  // What the end of every instant reads of a scope that does not rest, next:
  // the filed activities and the late ones. The two lists are
  // kept linked one to the other (the last filed activity links to the first
  // late one) while the lines are hot, so that the end of the instant links
  // the scope's activities behind the last scope's with one write, into that
  // scope's last activity, and none into this one's last filed activity.
  activity* filed_first = nullptr;
  activity* filed_last = nullptr;
  /// What resumes after them: the value readers of `await_all` and the runs
  /// of blocked processes, in the order in which they registered or tested
  /// during the instant; `readers` of them read their value at its end.
  activity* late_first = nullptr;
  activity* late_last = nullptr;
  scope* parent = nullptr;
  /// The instant of the last calls of a sleeping train's bodies.
  std::int64_t bodies_ran_at = 0;
  /// The first loop of the sleeping train whose calls may be replayed, found
  /// as it falls asleep (null if none may be): the calls it owes are made to
  /// that loop alone, or to it and the loops behind it when
  /// `replays_several`, so that catching up reads no other loop.
  activity* replayed = nullptr;
  /// Where this scope's slot lies in its parent's array (`closed` once it has closed).
  std::uint32_t slot = 0;
  static constexpr std::uint32_t closed = ~std::uint32_t{0};
  /// How many of the late activities are value readers (see `late_first`).
  std::uint32_t readers = 0;
  // What only the visit of a scope with children reads.
  child_slot* children = nullptr;
  /// Beside each child's slot, while the child is quiet: the instant from
  /// which its turn in its stretch is due (see `detail::run_stretch`), at the
  /// latest when its sleeping train is (0: at every instant, as when its
  /// train does not sleep or its run is to test on its own). Never later
  /// than that; earlier costs a turn that only tests. Apart from the slots,
  /// so that a stretch reads eight bytes a member.
  std::int64_t* dues = nullptr;
  /// Slots of children closed since the array was last compacted, and the room of the array (for as many children,
  /// and the slot past the last).
  std::uint32_t closed_children = 0;
  std::uint32_t child_room = 0;
  /// Among the scopes that the same signal preempts.
  scope* earlier_watcher = nullptr;
  scope* later_watcher = nullptr;
  /// What opened the scope (the `until` awaiter); none for the root.
  scope_owner* owner = nullptr;
  /// The runs of processes blocked in this scope (see blocked_run.hpp).
  blocked_run* runs = nullptr;
  /// What the stretches of the children tested in the current instant, made
  /// at the first stretch's turn.
  detail::stretch_passes* passes = nullptr;

  scope() noexcept {
    rest_entry.step = &detail::run_stretch;
    rest_entry.where = this;
  }
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;
  ~scope() {
    delete[] children;
    delete[] dues;
    delete passes;
  }

  /// Files an activity to resume at the next instant, after those filed
  /// before; `reads`, if any, is what it will read first elsewhere.
  void file(activity& a, const void* reads = nullptr) noexcept {
    if (rest != rest_state::awake) [[unlikely]] wake_up();
    detail::filings.note(a, reads);
    a.next = late_first;
    if (filed_last) {
      filed_last->next = &a;
    } else {
      filed_first = &a;
    }
    filed_last = &a;
  }

  /// Adds a value reader or a run to the activities that resume after the filed ones.
  void file_late(activity& a) noexcept {
    if (rest != rest_state::awake) [[unlikely]] wake_up();
    detail::filings.note(a);
    a.next = nullptr;
    if (late_last) {
      late_last->next = &a;
    } else {
      late_first = &a;
      if (filed_last) filed_last->next = &a;
    }
    late_last = &a;
  }

  /// Stops resting before something else is filed in the scope. Nothing of
  /// a resting scope runs before its train (its other processes are the
  /// run's members, which an emission only fires), so its train has run:
  /// its lists are this instant's, and the run ends them again, as filing
  /// leaves them (its link was the ready list's).
  void wake_up() noexcept;

  /// The instant from which the scope's turn in its stretch is due (see `dues`).
  std::int64_t due_instant() const noexcept { return run_unsettled ? 0 : asleep_until; }
  /// Tells the slot what `due_instant` is now.
  void note_due() noexcept {
    if (parent && slot != closed) parent->dues[slot] = due_instant();
  }

  /// The end of the instant is to visit this scope again: it stopped
  /// resting, was doomed, or opened a child.
  void unquiet() noexcept {
    if (parent && slot != closed) parent->children[slot].quiet_entry = nullptr;
  }

  /// Forgets the activities filed for the next instant (taken by the end of
  /// the instant, or resting ones that the ready list now holds).
  void forget_filed() noexcept {
    filed_first = filed_last = nullptr;
    late_first = late_last = nullptr;
  }

  /// Makes room for one more child (the only step of opening a scope that can fail).
  void make_room_for_a_child() {
    if (child_count == child_room) grow_children();
  }

  /// Opens this scope as the last child of `enclosing`, which has room for it.
  void open_in(scope& enclosing) noexcept {
    parent = &enclosing;
    slot = enclosing.child_count++;
    enclosing.children[slot] = {this, nullptr};
    enclosing.end_children();
    enclosing.unquiet();  // it has a child now
  }

  /// Forgets the filed activities and children (when a run is torn down).
  void clear() noexcept {
    forget_children();
    forget_filed();
    readers = 0;
    rest = rest_state::awake;
    asleep_until = 0;
    if (passes) passes->instant = -1;
  }

  /// Removes this scope from its parent's children.
  void close() noexcept {
    parent->children[slot] = {nullptr, nullptr};
    ++parent->closed_children;
    slot = closed;
  }

  /// Forgets the children, whose processes are gone (when the scope is
  /// aborted). A child whose record outlives them for a while (its frame
  /// put aside to be destroyed later) no longer names this scope.
  void forget_children() noexcept {
    for (std::uint32_t k = 0; k < child_count; ++k) {
      if (scope* child = children[k].child) {
        child->parent = nullptr;
        child->slot = closed;
      }
    }
    child_count = closed_children = 0;
    if (children) end_children();
  }

  /// Drops the slots of closed children, keeping the others' order. The
  /// passes of the instant name slots: the stamps they hold are to be
  /// written into the children first (see `detail::compact`).
  void compact_children() noexcept {
    std::uint32_t kept = 0;
    for (std::uint32_t k = 0; k < child_count; ++k) {
      if (!children[k].child) continue;
      children[k].child->slot = kept;
      dues[kept] = dues[k];
      children[kept++] = children[k];
    }
    child_count = kept;
    closed_children = 0;
    end_children();
    if (passes) passes->instant = -1;
  }

 private:
  /// The slot past the last child is never quiet, so that the visit finds
  /// the end of a stretch of quiet children without testing for the end of
  /// the array (which has room for that slot).
  void end_children() noexcept { children[child_count] = {nullptr, nullptr}; }

  void grow_children() {
    const std::uint32_t room = child_room == 0 ? 1 : 2 * child_room;
    auto grown = std::make_unique<child_slot[]>(room + 1);
    auto grown_dues = std::make_unique<std::int64_t[]>(room + 1);
    std::copy_n(children, child_count, grown.get());
    if (dues) std::copy_n(dues, child_count, grown_dues.get());
    delete[] children;
    delete[] dues;
    children = grown.release();
    dues = grown_dues.release();
    child_room = room;
  }
};

}  // namespace quorvel::kernel
