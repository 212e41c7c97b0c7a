#pragma once
// CoreModh: module host: the object a loadable module made from an in-memory
// image would be handed. Modules here load only from disk, so the host
// carries nothing but its identity; instances pass it along unchanged.
class CoreModh {
 public:
  CoreModh() = default;
  CoreModh(const CoreModh&) = delete;
  CoreModh& operator=(const CoreModh&) = delete;
};
