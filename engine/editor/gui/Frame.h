#pragma once
// Frame: the top container of an editor. It is opened on a parent window
// with a platform frame, draws its views into an ARGB32 image of its size
// and hands redrawn areas to the platform, and takes the platform's mouse,
// wheel and key events.
//
// Views change only inside the frame's guarded section: every event
// handler and the idle run between `lockViews` and `unlockViews` (nothing by
// default; an editor frame takes its draw lock there). Listener calls and
// option-menu popups that views ask for inside it are queued and run after
// `unlockViews`, so a modal popup loop or host automation never runs while
// the views are locked.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/editor/gui/ViewContainer.h"
#include "engine/editor/gui/PlatformFrame.h"

namespace tvgui {

class Control;
class Timer;

// KeyboardHook: takes every key first while installed.
class KeyboardHook {
 public:
  virtual ~KeyboardHook() = default;
  // onKeyDown: 1 when the key was used, -1 when not.
  virtual int32_t onKeyDown(const VstKeyCode& key, class Frame* frame) = 0;
};

class Frame : public ViewContainer {
 public:
  // Deferred calls a view may ask for inside the guarded section.
  enum class Deferred { kValueChanged, kBeginEdit, kEndEdit, kPopup };
  // Clock of the timers: milliseconds.
  using Clock = std::function<int64_t()>;
  // Frame flags.
  static constexpr int32_t kDirtyCallAlwaysOnMainThread = 1;

  explicit Frame(const Rect& size);
  ~Frame() override;

  // open: attaches the frame to a parent window through a platform frame
  // (not owned; null: no platform frame).
  virtual bool open(void* parent, PlatformFrame* platform);
  void close();
  PlatformFrame* getPlatformFrame() const { return platform_; }
  void* getParent() const { return parent_; }

  void setTransform(const Transform& t) { transform_ = t; }
  const Transform& getTransform() const { return transform_; }
  void setFlags(int32_t f) { flags_ = f; }
  int32_t getFlags() const { return flags_; }

  // The pointer and buttons from the platform; false / 0 without one.
  bool getCurrentMouseLocation(Point& where) const;
  int32_t getCurrentMouseButtons() const;

  void setFocusView(View* view);
  View* getFocusView() const { return focus_; }
  void setKeyboardHook(KeyboardHook* hook) { hook_ = hook; }
  void setModalView(View* view) { modal_ = view; }
  View* getModalView() const { return modal_; }

  // Events from the platform (or a test).
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  MouseResult onMouseUp(Point& where, const int32_t& buttons) override;
  MouseResult onMouseMoved(Point& where, const int32_t& buttons) override;
  bool onWheel(const Point& where, const WheelAxis& axis, const float& distance, const int32_t& buttons) override;
  virtual bool onWheel(const Point& where, const float& distance, const int32_t& buttons);
  int32_t onKeyDown(VstKeyCode& key) override;
  // idle: the platform's pending events, due timers, then the dirty views'
  // areas redrawn and shown.
  virtual void idle();

  // invalidRect: marks an area for redrawing (any thread).
  void invalidRect(const Rect& r);
  // invalidateDirtyViews: collects the dirty views into the area to redraw.
  void invalidateDirtyViews();
  // render: redraws the marked area into the image (through drawRect) and
  // shows it; nothing when nothing is marked.
  void render();
  cairo_surface_t* image() const { return image_; }
  // pixel: the image's ARGB word at (x, y).
  uint32_t pixel(int x, int y) const;
  bool writePng(const std::string& path) const;

  // Timers and their clock.
  void setClock(Clock c) { clock_ = std::move(c); }
  int64_t now() const;
  void addTimer(Timer* t);
  void removeTimer(Timer* t);

  // defer: queues a call when inside the guarded section; false (the
  // caller does it now) otherwise.
  bool defer(Control* control, Deferred what);
  // viewRemoved: forgets a view leaving the frame (focus, modal, queued calls).
  void viewRemoved(View* view);

 protected:
  virtual void lockViews() {}
  virtual void unlockViews() {}
  // Guard: the guarded section of one event; queued calls run at its end.
  class Guard {
   public:
    explicit Guard(Frame& f);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Frame& f_;
  };
  void runDeferred();
  // mouse: one mouse event in the guarded section: to the modal view when
  // there is one, else to the views.
  enum class Mouse { kDown, kUp, kMoved };
  MouseResult mouse(Point& where, int32_t buttons, Mouse what);

  PlatformFrame* platform_ = nullptr;
  void* parent_ = nullptr;

 private:
  struct Call {
    Control* control;
    Deferred what;
  };
  Transform transform_;
  int32_t flags_ = 0;
  View* focus_ = nullptr;
  View* modal_ = nullptr;
  KeyboardHook* hook_ = nullptr;
  cairo_surface_t* image_ = nullptr;
  std::mutex arealock_;
  Rect area_;
  int32_t depth_ = 0;
  // The queued calls: the user-interface thread queues and runs them, a
  // refresh thread that removes a view clears the view's calls.
  std::mutex deferredlock_;
  std::vector<Call> deferred_;
  std::vector<Timer*> timers_;
  Clock clock_;
};

}  // namespace tvgui
