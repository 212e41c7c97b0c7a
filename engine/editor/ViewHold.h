#pragma once
// ViewHold: how the editor's own controls put the views they keep into a
// container and take them out again. The control owns its view through its
// own handle; the container gets a reference of its own, taken when the
// view is added and dropped when it is removed, so neither the container's
// teardown nor the control's ever deletes a view the other still shows.
#include "engine/editor/gui/ViewContainer.h"

namespace viewhold {

// place: adds the view on top of the container's views (nothing when
// either is missing).
inline void place(tvgui::ViewContainer* container, tvgui::View* view) {
  if (container == nullptr || view == nullptr) return;
  view->remember();
  container->addView(view);
}

// unplace: takes the view out of the container, dropping the container's
// reference; nothing when it is not there.
inline void unplace(tvgui::ViewContainer* container, tvgui::View* view) {
  if (container == nullptr || view == nullptr) return;
  container->removeView(view, true);
}

}  // namespace viewhold
