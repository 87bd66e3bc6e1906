// A mapped top-level X window for video tests, through libX11 loaded at run time (the tests
// need no X11 headers). `PixelAt` reads back what was drawn into it.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace strimora::test {

class XWindow {
 public:
  // Construction stops early when libX11, a required symbol or the display cannot be had; display_
  // then stays null, id() gives 0 and PixelAt gives 0. The image functions are optional and only
  // PixelAt checks them.
  explicit XWindow(const std::string& display, unsigned width = 320, unsigned height = 240) {
    lib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(lib_, "XOpenDisplay"));
    auto screen = reinterpret_cast<int (*)(void*)>(::dlsym(lib_, "XDefaultScreen"));
    auto root = reinterpret_cast<unsigned long (*)(void*, int)>(::dlsym(lib_, "XRootWindow"));
    auto create =
        reinterpret_cast<unsigned long (*)(void*, unsigned long, int, int, unsigned, unsigned,
                                           unsigned, unsigned long, unsigned long)>(
            ::dlsym(lib_, "XCreateSimpleWindow"));
    auto map = reinterpret_cast<int (*)(void*, unsigned long)>(::dlsym(lib_, "XMapWindow"));
    sync_ = reinterpret_cast<int (*)(void*, int)>(::dlsym(lib_, "XSync"));
    close_ = reinterpret_cast<int (*)(void*)>(::dlsym(lib_, "XCloseDisplay"));
    getImage_ = reinterpret_cast<void* (*)(void*, unsigned long, int, int, unsigned, unsigned,
                                           unsigned long, int)>(::dlsym(lib_, "XGetImage"));
    getPixel_ = reinterpret_cast<unsigned long (*)(void*, int, int)>(::dlsym(lib_, "XGetPixel"));
    destroyImage_ = reinterpret_cast<int (*)(void*)>(::dlsym(lib_, "XDestroyImage"));
    if (!open || !screen || !root || !create || !map || !sync_ || !close_) return;
    display_ = open(display.c_str());
    if (!display_) return;
    // A child of the default screen's root window at (0, 0), with border width 0 and border and
    // background pixel values 0.
    window_ = create(display_, root(display_, screen(display_)), 0, 0, width, height, 0, 0, 0);
    map(display_, window_);
    // XSync with discard false waits until the server has processed the create and map requests,
    // so the window exists when the constructor returns.
    sync_(display_, 0);
  }
  ~XWindow() {
    // libX11 stays loaded: its process-wide caches would otherwise show up as leaks.
    if (display_) close_(display_);
  }
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;
  uint32_t id() const { return static_cast<uint32_t>(window_); }

  // The window's pixel at (x, y) as 0xRRGGBB (24-bit TrueColor visuals); 0 when unreadable.
  uint32_t PixelAt(int x, int y) const {
    if (!display_ || !getImage_ || !getPixel_ || !destroyImage_) return 0;
    // Flushes this connection's pending requests and waits for the server before the image is
    // read.
    sync_(display_, 0);
    constexpr unsigned long kAllPlanes = ~0UL;
    constexpr int kZPixmap = 2;
    // A 1x1 image at (x, y), so only that one pixel is fetched.
    void* image = getImage_(display_, window_, x, y, 1, 1, kAllPlanes, kZPixmap);
    if (!image) return 0;
    // Keeps the low 24 bits: a raw pixel 0xFF336699 becomes 0x336699.
    const uint32_t pixel = static_cast<uint32_t>(getPixel_(image, 0, 0)) & 0xFFFFFF;
    // The image is freed on every path that got one, before the value is returned.
    destroyImage_(image);
    return pixel;
  }

 private:
  void* lib_ = nullptr;
  void* display_ = nullptr;
  int (*sync_)(void*, int) = nullptr;
  int (*close_)(void*) = nullptr;
  void* (*getImage_)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long,
                     int) = nullptr;
  unsigned long (*getPixel_)(void*, int, int) = nullptr;
  int (*destroyImage_)(void*) = nullptr;
  unsigned long window_ = 0;
};

}  // namespace strimora::test
