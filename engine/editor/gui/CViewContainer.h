#pragma once
// CViewContainer: a view holding views, drawn in the order they were added
// (the last added on top). Mouse events go to the topmost view under the
// pointer that takes them; the view a mouse-down went to receives the moves
// and the release. Views are held by reference: the container takes the
// reference of the caller's new view and drops it on removal with forget.
#include <vector>

#include "engine/editor/gui/CView.h"

namespace tvgui {

class CViewContainer : public CView {
 public:
  explicit CViewContainer(const CRect& size) : CView(size) {}
  ~CViewContainer() override;

  // addView: appends, or inserts before `before` when that is a child.
  bool addView(CView* view, CView* before = nullptr);
  // removeView: takes the view out; with `withForget` its reference is
  // dropped (deleting it when none remain).
  bool removeView(CView* view, bool withForget = true);
  void removeAll(bool withForget = true);
  int32_t getNbViews() const { return static_cast<int32_t>(views_.size()); }
  CView* getView(int32_t i) const { return i >= 0 && i < getNbViews() ? views_[static_cast<std::size_t>(i)] : nullptr; }
  // getViewAt: the topmost visible, mouse-enabled view under the point
  // (descending into containers); null when none.
  CView* getViewAt(const CPoint& where) const;
  CView* getMouseDownView() const { return mousedown_; }

  void draw(CDrawContext& context) override;
  // drawRect: the background and every child meeting `update`, each clipped
  // to `update`.
  virtual void drawRect(CDrawContext& context, const CRect& update);
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, const CMouseWheelAxis& axis, const float& distance, const int32_t& buttons) override;
  void attached(CFrame* frame) override;
  void removed() override;
  bool isContainer() const override { return true; }
  // collectDirty: unites the areas of dirty views into `area` and clears
  // their flags.
  void collectDirty(CRect& area);

 protected:
  std::vector<CView*> views_;
  CView* mousedown_ = nullptr;
};

}  // namespace tvgui
