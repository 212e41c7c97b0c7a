#pragma once
// ViewContainer: a view holding views, drawn in the order they were added
// (the last added on top). Mouse events go to the topmost view under the
// pointer that takes them; the view a mouse-down went to receives the moves
// and the release. Views are held by reference: the container takes the
// reference of the caller's new view and drops it on removal with forget.
#include <vector>

#include "engine/editor/gui/View.h"

namespace tvgui {

class ViewContainer : public View {
 public:
  explicit ViewContainer(const Rect& size) : View(size) {}
  ~ViewContainer() override;

  // addView: appends, or inserts before `before` when that is a child.
  bool addView(View* view, View* before = nullptr);
  // removeView: takes the view out; with `withForget` its reference is
  // dropped (deleting it when none remain).
  bool removeView(View* view, bool withForget = true);
  void removeAll(bool withForget = true);
  int32_t getNbViews() const { return static_cast<int32_t>(views_.size()); }
  View* getView(int32_t i) const { return i >= 0 && i < getNbViews() ? views_[static_cast<std::size_t>(i)] : nullptr; }
  // getViewAt: the topmost visible, mouse-enabled view under the point
  // (descending into containers); null when none.
  View* getViewAt(const Point& where) const;
  View* getMouseDownView() const { return mousedown_; }

  void draw(DrawContext& context) override;
  // drawRect: the background and every child meeting `update`, each clipped
  // to `update`.
  virtual void drawRect(DrawContext& context, const Rect& update);
  MouseResult onMouseDown(Point& where, const int32_t& buttons) override;
  MouseResult onMouseUp(Point& where, const int32_t& buttons) override;
  MouseResult onMouseMoved(Point& where, const int32_t& buttons) override;
  bool onWheel(const Point& where, const WheelAxis& axis, const float& distance, const int32_t& buttons) override;
  void attached(Frame* frame) override;
  void removed() override;
  bool isContainer() const override { return true; }
  // collectDirty: unites the areas of dirty views into `area` and clears
  // their flags.
  void collectDirty(Rect& area);

 protected:
  std::vector<View*> views_;
  View* mousedown_ = nullptr;
};

}  // namespace tvgui
