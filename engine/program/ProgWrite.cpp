#include "engine/program/ProgWrite.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kGainFloor = -192.64;
const char* const kZero = "0.0";

}  // namespace

ProgWrite::ProgWrite(CoreHndl<CoreXmlb> doc) : doc_(doc) {
  if (doc_.valid() && doc_->root() == nullptr) doc_->setrt(nullptr);
}

CoreStrg ProgWrite::integer(int32_t v) { return v == 0 ? CoreStrg(kZero) : CoreStrg(static_cast<int>(v)); }

CoreStrg ProgWrite::decimal(double x) { return x == 0.0 ? CoreStrg(kZero) : CoreStrg(x); }

CoreStrg ProgWrite::gain(double x) {
  double db = kGainFloor;
  if (std::isnormal(x) && x > 0.0) db = std::max(20.0 * std::log10(x), kGainFloor);
  return decimal(db);
}

CoreStrg ProgWrite::time(int64_t samples, int32_t rate) {
  if (rate >= 1) return decimal(static_cast<double>(samples) * 1000000.0 / static_cast<double>(rate));
  return decimal(static_cast<double>(samples));
}

CoreStrg ProgWrite::numbered(const char* key, int32_t n) { return CoreStrg(key) + CoreStrg(static_cast<int>(n)); }

CoreXmln* ProgWrite::pair(const CoreStrg& key, const CoreStrg& value) {
  auto k = std::make_unique<CoreXmln>(key);
  auto v = std::make_unique<CoreXmln>(value);
  k->addch(v.get());
  v.release();
  return k.release();
}

void ProgWrite::add(CoreXmln& section, const CoreStrg& key, const CoreStrg& value) {
  std::unique_ptr<CoreXmln> k(pair(key, value));
  section.addch(k.get());
  k.release();
}

CoreXmln& ProgWrite::root() {
  if (doc_->root() == nullptr) doc_->setrt(nullptr);
  return *doc_->root();
}

void ProgWrite::put(Path parents, CoreXmln* node) {
  std::unique_ptr<CoreXmln> owned(node);
  const auto n = static_cast<int32_t>(parents.size());
  // The full path: the parents and the node's own name.
  std::vector<CoreStrg> full(parents.begin(), parents.end());
  full.push_back(node->name);
  root().path(full.data(), n + 1, true, false);
  doc_->addpt(full.data(), n, owned.release());
}

void ProgWrite::key(Path parents, const CoreStrg& name, const CoreStrg& value) { put(parents, pair(name, value)); }

void ProgWrite::drop(Path path) {
  root().path(path.begin(), static_cast<int32_t>(path.size()), true, false);
}

const CoreXmln* ProgWrite::find(Path path) const {
  const CoreXmln* cur = doc_->root();
  for (const CoreStrg& name : path) {
    if (cur == nullptr) return nullptr;
    const CoreXmln* hit = nullptr;
    for (int32_t i = 0; i < cur->nkids() && hit == nullptr; ++i)
      if (normeq(cur->kid(i)->name, name, true)) hit = cur->kid(i);
    cur = hit;
  }
  return cur;
}
