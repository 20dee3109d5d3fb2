/*
 * Runs an X server as a child process and plays its user and window manager through Xlib. The
 * forked server reports its display number through a pipe, and that number becomes the name that
 * clients connect by. A client first finds a window by title; the id it gets back is what the
 * calls that measure, type, close or spoil take. Calls that send something end in XSync, so the
 * server has handled it when they return.
 */
#include "x_support.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvel::testing {

namespace {

std::string find_xvfb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // With "/a:/b" the first pass tries /a/Xvfb and moves start to 3; the second finds no colon, so
  // end is clamped to the size, 5, and start becomes 6, which ends the loop.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  throw std::runtime_error("Xvfb is not installed: the display tests need a virtual X server (Debian package xvfb)");
}

}  // namespace

virtual_display::virtual_display(int depth) {
  const std::string xvfb = find_xvfb();
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  // Both argument strings are built before the fork, so that the child need not allocate memory:
  // another thread may have held the heap's lock at the fork.
  const std::string fd = std::to_string(ready[1]);
  const std::string screen = "1280x1024x" + std::to_string(depth);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The server goes with the test program, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(ready[0]);
    const int null = open("/dev/null", 0);
    dup2(null, 1);
    dup2(null, 2);
    // Without -noreset the server resets when its last client leaves, and refuses
    // the connections that come meanwhile.
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copy of the write end, or read would not see end of file when the
  // server dies before reporting.
  close(ready[1]);
  // With -displayfd the server writes its display number once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (number.empty() || number.back() != '\n') {
    pollfd p{ready[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    // The short poll brings the loop back to the deadline check while the server is silent.
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  close(ready[0]);
  if (number.empty() || number.back() != '\n') {
    // The destructor does not run for a constructor that throws, so the child is killed and reaped
    // here.
    kill_server();
    throw std::runtime_error("Xvfb did not start");
  }
  number.pop_back();
  name_ = ":" + number;
}

virtual_display::~virtual_display() { kill_server(); }

void virtual_display::kill_server() {
  // Makes a second call harmless, as when a test kills the server and the destructor follows. It
  // also keeps -1 from kill, which would signal every process it may.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

virtual_display& shared_display() {
  // Never destroyed: the program's window closes at exit, after the tests,
  // and the server must outlive it. The server dies with the test program.
  static virtual_display* display = [] {
    auto* d = new virtual_display();
    setenv("DISPLAY", d->name().c_str(), 1);
    return d;
  }();
  return *display;
}

x_client::x_client(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {
  if (!display_) throw std::runtime_error("cannot connect to " + display_name);
}

x_client::~x_client() { XCloseDisplay(display_); }

std::string x_client::title_of(x_window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display_, w, &name) && name) title = name;
  XFree(name);
  return title;
}

x_window x_client::find_window(const std::string& title, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    x_window found = 0;
    // Looks only at direct children of the root, so a window reparented into a window manager's
    // frame would not be found.
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        if (title_of(children[i]) == title) found = children[i];
      }
      XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

x_client::size x_client::size_of(x_window w) {
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  return {a.width, a.height};
}

void x_client::type(x_window w, std::string_view keys) {
  for (const char c : keys) {
    const char name[2] = {c, 0};
    XKeyEvent e{};
    e.display = display_;
    e.window = w;
    e.root = DefaultRootWindow(display_);
    e.same_screen = True;
    // The character serves as its own keysym name, which holds for letters and digits but not for
    // a space or punctuation. The state stays 0, so no Shift is sent and "Q" arrives as the key of
    // "q".
    e.keycode = XKeysymToKeycode(display_, XStringToKeysym(name));
    for (const int type : {KeyPress, KeyRelease}) {
      e.type = type;
      XSendEvent(display_, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                 reinterpret_cast<XEvent*>(&e));
    }
  }
  XSync(display_, False);
}

void x_client::ask_to_close(x_window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window,
  // whatever events it selected.
  XSendEvent(display_, w, False, NoEventMask, &e);
  XSync(display_, False);
}

void x_client::spoil(x_window w) {
  // Zero width and height stretch the area to the window's right and bottom edges; the final True
  // asks for the Expose events.
  XClearArea(display_, w, 0, 0, 0, 0, True);
  XSync(display_, False);
}

void settle(window& w) { (void)w.capture(); }

}  // namespace quorvel::testing
