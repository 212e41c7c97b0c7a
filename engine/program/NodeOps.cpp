/*
 * Picks a node's vector functions, letting the unit's selected slot override the double-family
 * defaults.
 */
#include "engine/program/NodeOps.h"

#include "engine/dsp/CoreKply.h"
#include "engine/dsp/KernelElems.h"

NodeOps nodeops(const CoreKply* unit) noexcept {
  NodeOps o{nullptr, kmemallc, kmemfree, kveccopy, kvecscal, kvecmixr, false};
  const CoreKslt* s = unit != nullptr ? unit->selected() : nullptr;
  if (s == nullptr) return o;
  o.ctx = unit->gpu();
  o.selected = true;
  // Each null slot function keeps its default, so a partly filled slot still gives a complete set.
  if (s->alloc != nullptr) o.alloc = s->alloc;
  if (s->free != nullptr) o.free = s->free;
  if (s->copy != nullptr) o.copy = s->copy;
  if (s->scale != nullptr) o.scale = s->scale;
  if (s->mixer != nullptr) o.mixer = s->mixer;
  return o;
}
