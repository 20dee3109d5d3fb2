// The X11 window layer.
#include "window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <deque>
#include <map>
#include <optional>

#include "draw_batch.hpp"
#include "raster.hpp"
#include "sim/fatal.hpp"

namespace quorvel {

namespace {

constexpr rgb white = 0xFFFFFF;
// Window sides and drawing coordinates travel as 16-bit numbers in the X protocol.
constexpr int largest_side = 32767;

std::string display_name(Display* d) { return d ? XDisplayString(d) : XDisplayName(nullptr); }

// Xlib calls these from C; they end the program without returning or throwing.
int on_x_error(Display* d, XErrorEvent* e) {
  char text[256];
  XGetErrorText(d, e->error_code, text, sizeof text);
  fatal_failure("X error on display " + display_name(d) + ": " + text + " (request code " +
                std::to_string(e->request_code) + ")");
}

int on_lost_connection(Display* d) { fatal_failure("lost the connection to the X display " + display_name(d)); }

struct window_size {
  long long width, height;
};

/// " WxH": blanks, the width, "x", the height.
window_size parse_size(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && *p == ' ') ++p;
  window_size size{};
  auto [after_width, e1] = std::from_chars(p, end, size.width);
  if (e1 == std::errc() && after_width != end && *after_width == 'x') {
    auto [after_height, e2] = std::from_chars(after_width + 1, end, size.height);
    if (e2 == std::errc() && after_height == end) return size;
  }
  throw failure("bad window size \"" + std::string(text) + "\": expected \" WIDTHxHEIGHT\"");
}

/// How a TrueColor visual packs one of red, green and blue into a pixel.
struct channel {
  int shift = 0;
  unsigned long max = 0;  // the channel's largest value

  explicit channel(unsigned long mask = 0)
      : shift(mask ? std::countr_zero(mask) : 0), max(mask >> shift) {}
  unsigned long pack(rgb component) const { return ((component * max + 127) / 255) << shift; }
  rgb unpack(unsigned long pixel) const {
    return max ? static_cast<rgb>((((pixel >> shift) & max) * 255 + max / 2) / max) : 0;
  }
};

}  // namespace

struct window::state {
  Display* display = nullptr;
  Window win = 0;
  Pixmap off_screen = 0;
  GC gc = nullptr;
  int width = 0, height = 0;
  XFontStruct* font = nullptr;
  bool font_loaded = false;  // else only the metrics of the server's default font
  Atom wm_protocols = 0, wm_delete_window = 0;

  Colormap colormap = 0;
  bool true_color = false;
  channel red, green, blue;
  struct known_color {
    rgb color;
    unsigned long pixel;
  };
  std::vector<known_color> colors;  // a program uses a handful, so a short list beats a map

  unsigned long pixel = 0;  // of the current colour
  int x = 0, y = 0;         // the current point
  bool auto_refresh = true;
  bool drawn_since_shown = false;
  std::deque<char> keys;
  std::optional<draw_batch> batch;

  int x_row(int y_up) const { return height - 1 - y_up; }

  unsigned long pixel_of(rgb color) {
    for (const known_color& k : colors) {
      if (k.color == color) return k.pixel;
    }
    const rgb r = color >> 16 & 0xFF, g = color >> 8 & 0xFF, b = color & 0xFF;
    unsigned long value;
    if (true_color) {
      value = red.pack(r) | green.pack(g) | blue.pack(b);
    } else {
      XColor c{};
      c.red = static_cast<unsigned short>(r * 257);
      c.green = static_cast<unsigned short>(g * 257);
      c.blue = static_cast<unsigned short>(b * 257);
      // A full colormap leaves black or white, whichever is nearer.
      const bool light = r + g + b > 3 * 127;
      const int screen = DefaultScreen(display);
      value = XAllocColor(display, colormap, &c) ? c.pixel
              : light                            ? WhitePixel(display, screen)
                                                 : BlackPixel(display, screen);
    }
    colors.push_back({color, value});
    return value;
  }

  /// After a drawing call: the picture is no longer the one on the screen.
  void drawn() {
    drawn_since_shown = true;
    if (auto_refresh) show();
  }

  void show() {
    batch->send();
    XCopyArea(display, off_screen, win, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);
    XFlush(display);
    drawn_since_shown = false;
  }

  void read_events() {
    bool restored = false;
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      switch (e.type) {
        case Expose:
          // A picture being drawn is not shown: the next `synchronize` shows it whole.
          if (!drawn_since_shown) {
            XCopyArea(display, off_screen, win, gc, e.xexpose.x, e.xexpose.y, static_cast<unsigned>(e.xexpose.width),
                      static_cast<unsigned>(e.xexpose.height), e.xexpose.x, e.xexpose.y);
            restored = true;
          }
          break;
        case ClientMessage:
          if (e.xclient.message_type == wm_protocols &&
              static_cast<Atom>(e.xclient.data.l[0]) == wm_delete_window) {
            end_program(0);
          }
          break;
        case KeyPress: {
          char text[8];
          KeySym sym;
          // Keys that type no character (Shift, the arrows) are not keys to the simulator.
          if (XLookupString(&e.xkey, text, sizeof text, &sym, nullptr) > 0) keys.push_back(text[0]);
          break;
        }
        case MappingNotify:
          XRefreshKeyboardMapping(&e.xmapping);
          break;
        default:
          break;
      }
    }
    if (restored) XFlush(display);
  }

  /// A whole ellipse too large for the protocol's coordinates, filled row by
  /// row over the part that falls in the window.
  void fill_large_ellipse(long long cx, long long cy, long long rx, long long ry) {
    std::vector<XRectangle> rows;
    raster::large_ellipse(cx, cy, rx, ry, width, height, [&rows](int x, int row, int length) {
      rows.push_back({static_cast<short>(x), static_cast<short>(row), static_cast<unsigned short>(length), 1});
    });
    if (rows.empty()) return;
    batch->fill_rectangles(pixel, rows, {0, rows.front().y, width - 1, rows.back().y});
  }
};

window::window(std::string_view window_size) : state_(std::make_unique<state>()) {
  const auto [w, h] = parse_size(window_size);
  if (w < 1 || h < 1 || w > largest_side || h > largest_side) {
    throw failure("cannot open a window of " + std::to_string(w) + "x" + std::to_string(h) +
                  " pixels: each side must be 1 to " + std::to_string(largest_side) + " pixels");
  }
  const std::string name = display_name(nullptr);
  // Most who meet these errors only want the numbers: say how to get them.
  const std::string way_out = " (-nox runs without a window)";
  if (name.empty()) throw failure("cannot open the X display: DISPLAY is not set" + way_out);
  state& s = *state_;
  s.display = XOpenDisplay(nullptr);
  if (!s.display) throw failure("cannot open the X display " + name + way_out);
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_lost_connection);
  // A server that goes away shows as a lost connection, not as a silent SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  Display* d = s.display;
  const int screen = DefaultScreen(d);
  s.width = static_cast<int>(w);
  s.height = static_cast<int>(h);
  s.colormap = DefaultColormap(d, screen);
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(DefaultVisual(d, screen));
  int count = 0;
  if (XVisualInfo* info = XGetVisualInfo(d, VisualIDMask, &wanted, &count)) {
    s.true_color = info->c_class == TrueColor;
    s.red = channel(info->red_mask);
    s.green = channel(info->green_mask);
    s.blue = channel(info->blue_mask);
    XFree(info);
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = s.pixel_of(white);
  attributes.border_pixel = s.pixel_of(0x000000);
  attributes.backing_store = WhenMapped;
  attributes.event_mask = KeyPressMask | ExposureMask;
  s.win = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                        CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixel | CWBorderPixel | CWBackingStore | CWEventMask, &attributes);
  s.off_screen = XCreatePixmap(d, s.win, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            static_cast<unsigned>(DefaultDepth(d, screen)));
  XGCValues values{};
  values.graphics_exposures = False;  // else every copy to the window sends back an event
  s.gc = XCreateGC(d, s.off_screen, GCGraphicsExposures, &values);
  s.font = XLoadQueryFont(d, "fixed");
  s.font_loaded = s.font != nullptr;
  if (s.font_loaded) {
    XSetFont(d, s.gc, s.font->fid);
  } else {
    s.font = XQueryFont(d, XGContextFromGC(s.gc));
  }
  s.batch.emplace(d, s.off_screen, s.gc, s.width, s.height);

  // The picture has one size: the window manager may not resize it.
  XSizeHints* size_hints = XAllocSizeHints();
  size_hints->flags = PMinSize | PMaxSize;
  size_hints->min_width = size_hints->max_width = s.width;
  size_hints->min_height = size_hints->max_height = s.height;
  XWMHints* wm_hints = XAllocWMHints();
  wm_hints->flags = InputHint;
  wm_hints->input = True;
  XSetWMProperties(d, s.win, nullptr, nullptr, nullptr, 0, size_hints, wm_hints, nullptr);
  XFree(size_hints);
  XFree(wm_hints);
  s.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  s.wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, s.win, &s.wm_delete_window, 1);

  clear();
  XMapWindow(d, s.win);
  // Errors of creation (a picture too large for the server's memory) show here, not later.
  XSync(d, False);
}

window::~window() {
  state& s = *state_;
  if (s.font_loaded) {
    XFreeFont(s.display, s.font);
  } else if (s.font) {
    XFreeFontInfo(nullptr, s.font, 1);
  }
  XFreeGC(s.display, s.gc);  // the server's resources go with the connection, not Xlib's copy of the GC
  XCloseDisplay(s.display);
}

int window::width() const noexcept { return state_->width; }
int window::height() const noexcept { return state_->height; }
unsigned long window::x_id() const noexcept { return state_->win; }

void window::set_title(const std::string& title) {
  XStoreName(state_->display, state_->win, title.c_str());
  XFlush(state_->display);
}

void window::set_auto_refresh(bool on) { state_->auto_refresh = on; }

void window::synchronize() { state_->show(); }

void window::clear() {
  state& s = *state_;
  s.batch->discard();
  XSetForeground(s.display, s.gc, s.pixel_of(white));
  XFillRectangle(s.display, s.off_screen, s.gc, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
  s.drawn();
}

void window::set_color(rgb color) { state_->pixel = state_->pixel_of(color); }

void window::moveto(int x, int y) {
  state_->x = x;
  state_->y = y;
}

void window::lineto(int x, int y) {
  state& s = *state_;
  s.batch->line(s.pixel, XSegment{static_cast<short>(s.x), static_cast<short>(s.x_row(s.y)), static_cast<short>(x),
                                  static_cast<short>(s.x_row(y))});
  s.x = x;
  s.y = y;
  s.drawn();
}

void window::draw_string(std::string_view text) {
  state& s = *state_;
  const int baseline = s.x_row(s.y) + 1 - s.font->descent;
  int direction, ascent, descent;
  XCharStruct ink;
  XTextExtents(s.font, text.data(), static_cast<int>(text.size()), &direction, &ascent, &descent, &ink);
  // One pixel of margin all round keeps the box an upper bound whatever the rasteriser.
  const pixel_box box{s.x + ink.lbearing - 1, baseline - ink.ascent - 1, s.x + ink.rbearing, baseline + ink.descent};
  s.batch->text(s.pixel, s.x, baseline, text, box);
  s.drawn();
}

void window::fill_arc(int x, int y, int rx, int ry, int a1, int a2) {
  state& s = *state_;
  if (rx <= 0 || ry <= 0) return;
  const long long cx = x, cy = s.x_row(y), wx = rx, wy = ry;
  const bool fits = cx - wx >= -32768 && cx + wx <= 32767 && cy - wy >= -32768 && cy + wy <= 32767;
  if (fits) {
    s.batch->fill_arc(s.pixel, XArc{static_cast<short>(cx - wx), static_cast<short>(cy - wy),
                                    static_cast<unsigned short>(2 * wx), static_cast<unsigned short>(2 * wy),
                                    static_cast<short>(a1 % 360 * 64),
                                    static_cast<short>(std::clamp(a2 - a1, -360, 360) * 64)});
  } else if (std::abs(static_cast<long long>(a2) - a1) >= 360) {
    s.fill_large_ellipse(cx, cy, wx, wy);
  } else {
    throw failure("fill_arc: a part of an ellipse this large cannot be drawn");
  }
  s.drawn();
}

bool window::key_pressed() {
  state_->read_events();
  return !state_->keys.empty();
}

char window::read_key() {
  if (state_->keys.empty()) throw failure("read_key: no key press is waiting");
  const char key = state_->keys.front();
  state_->keys.pop_front();
  return key;
}

picture window::capture() {
  state& s = *state_;
  XImage* image = XGetImage(s.display, s.win, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
                            AllPlanes, ZPixmap);
  picture shot{s.width, s.height, {}};
  shot.rows.reserve(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
  std::map<unsigned long, rgb> looked_up;  // colormap entries, read once each
  for (int row = 0; row < s.height; ++row) {
    for (int column = 0; column < s.width; ++column) {
      const unsigned long p = XGetPixel(image, column, row);
      if (s.true_color) {
        shot.rows.push_back(s.red.unpack(p) << 16 | s.green.unpack(p) << 8 | s.blue.unpack(p));
        continue;
      }
      auto [it, fresh] = looked_up.try_emplace(p, 0);
      if (fresh) {
        XColor c{};
        c.pixel = p;
        XQueryColor(s.display, s.colormap, &c);
        it->second = static_cast<rgb>((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
      }
      shot.rows.push_back(it->second);
    }
  }
  XDestroyImage(image);
  return shot;
}

std::uint64_t window::requests_sent() { return XNextRequest(state_->display); }

namespace {
std::unique_ptr<window> the_window;
}

window& open_main_window(std::string_view window_size) {
  the_window.reset();
  the_window = std::make_unique<window>(window_size);
  return *the_window;
}

window& main_window() {
  if (!the_window) throw failure("the window is not open");
  return *the_window;
}

}  // namespace quorvel
