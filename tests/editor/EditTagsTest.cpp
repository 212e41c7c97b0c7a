// The skinned editor's view tags: the demo library's skin and the fixture
// skins open with the views a golden file lists (class, place, value and what
// the editor's routing makes of a change of each view, never the tag
// itself); and a view keeps its tag when a skin drops a kind of view built
// before it (screws, the set-up section, the meters).
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Control.h"
#include "engine/editor/gui/ViewContainer.h"
#include "tests/editor/MsgRig.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"
#include "tools/demo/DemoSkin.h"

namespace edittags {

std::string typeName(const tvgui::View& v) {
  const char* mangled = typeid(v).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = status == 0 && plain != nullptr ? plain : mangled;
  std::free(plain);
  return s;
}

// role: what the editor does with a change of the control, from the tag
// ranges it publishes and the skin's set-up items: a slider, an extra
// button, a set-up button or its LED pass, lamp B's button, or nothing.
std::string role(CoreEdit& e, const CoreSkly& l, int32_t t) {
  const int32_t buttons = l.setupon != 0 ? std::clamp<int32_t>(l.lastitem, 0, CoreEdit::kButtons) : 0;
  const int32_t k = t - e.firstsetup();
  const bool setup = k >= 0 && k < buttons;
  if (l.talvon4 != 0 && (t == e.firstextra() || t == e.firstextra() + 1)) return "extra " + std::to_string(t - e.firstextra());
  if (setup && t != e.lampbtag() && l.items.at(k)->ledpass != 0) return "setup led " + std::to_string(k);
  if (e.lampb().button != 0 && t == e.lampbtag()) return "lamp B button";
  if (setup && l.items.at(k)->active != 0) return "setup " + std::to_string(k);
  if (t >= CoreEdit::kSliderTags && t < CoreEdit::kViewTags) return "slider " + std::to_string(t);
  return "-";
}

// Seen: the views of an open editor's frame in order, containers opened.
struct Seen {
  std::string type;
  tvgui::Rect r;
  bool control = false;
  int32_t tag = 0;
  double value = 0.0;
  bool visible = false;
};

void collect(const tvgui::ViewContainer& c, std::vector<Seen>& out) {
  for (int32_t i = 0; i < c.getNbViews(); ++i) {
    const tvgui::View* v = c.getView(i);
    if (v == nullptr) continue;
    Seen s{typeName(*v), v->getViewSize()};
    s.visible = v->isVisible();
    if (const auto* k = dynamic_cast<const tvgui::Control*>(v)) {
      s.control = true;
      s.tag = k->getTag();
      s.value = k->getValue();
    }
    out.push_back(s);
    if (const auto* inner = dynamic_cast<const tvgui::ViewContainer*>(v)) collect(*inner, out);
  }
}

// dump: one line per view of the frame: class, rectangle, shown or hidden,
// value and role of a control.
std::string dump(CoreEdit& e, const CoreSkly& l) {
  std::vector<Seen> seen;
  collect(*e.frame(), seen);
  std::string out;
  char line[256];
  int32_t i = 0;
  for (const Seen& s : seen) {
    std::snprintf(line, sizeof line, "%3d %s [%g %g %g %g]%s", i, s.type.c_str(), s.r.left, s.r.top, s.r.right,
                  s.r.bottom, s.visible ? "" : " hidden");
    out += line;
    if (s.control) {
      std::snprintf(line, sizeof line, " value %g: %s", s.value, role(e, l, s.tag).c_str());
      out += line;
    }
    out += "\n";
    ++i;
  }
  return out;
}

// tagsOf: the tag of each control of the frame, keyed by class, rectangle
// and how many controls of the same class and place came before it.
using ViewKey = std::tuple<std::string, double, double, double, double, int>;
std::map<ViewKey, int32_t> tagsOf(CoreEdit& e) {
  std::vector<Seen> seen;
  collect(*e.frame(), seen);
  std::map<ViewKey, int32_t> tags;
  std::map<std::tuple<std::string, double, double, double, double>, int> count;
  for (const Seen& s : seen) {
    if (!s.control) continue;
    const auto place = std::make_tuple(s.type, s.r.left, s.r.top, s.r.right, s.r.bottom);
    const int n = count[place]++;
    tags[std::make_tuple(s.type, s.r.left, s.r.top, s.r.right, s.r.bottom, n)] = s.tag;
  }
  return tags;
}

// without: the document with the section `name` (its first occurrence, tags
// included) taken out.
std::string without(std::string doc, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const std::size_t a = doc.find(open);
  const std::size_t b = doc.find(close, a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) return doc;
  doc.erase(a, b + close.size() - a);
  return doc;
}

}  // namespace edittags

namespace {

using msgrig::MsgRig;
using namespace edittags;

TEST(EditTags, ShippedAndFixtureSkinsOpenTheSameViews) {
  struct Case {
    const char* label;
    const char* folder;  // under the fixture folder; "demo" is the demo skin
    std::string document;  // replaces the folder's document when set
  } cases[] = {
      {"fixture skin", "full", ""},
      {"fixture skin, JSON form", "json", ""},
      {"minimal fixture skin", "minimal", ""},
      {"traffic skin", "full", msgrig::trafficskin()},
      {"demo library's skin", "demo", ""},
  };
  std::string all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MsgRig rig(c.document);
    std::string folder = rig.dir / c.folder;
    if (std::string(c.folder) == "demo") {
      std::string error;
      ASSERT_TRUE(demoskin::write(folder, error)) << error;
    }
    rig.folder = folder;
    rig.ctx = editctx(rig.f.engine, folder);
    CoreEdit& e = rig.make();
    ASSERT_TRUE(e.open(nullptr));
    all += std::string("== ") + c.label + "\n" + dump(e, *rig.ctx->skin()->layout());
  }
  golden(TALVON_EDITOR_GOLDEN_DIR, "open_views.txt", all);
}

TEST(EditTags, AViewKeepsItsTagWhenAnEarlierKindIsDropped) {
  struct Case {
    const char* label;
    const char* section;
  } cases[] = {
      {"no screws", "SCREWS"},
      {"no set-up section", "SETUP"},
      {"no meters", "METERS"},
  };
  const std::string full = skinfix::fullxml();
  MsgRig base(full);
  ASSERT_TRUE(base.make().open(nullptr));
  const auto want = tagsOf(*base.ed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string doc = without(full, c.section);
    ASSERT_NE(doc, full) << "the fixture skin has the section";
    MsgRig rig(doc);
    ASSERT_TRUE(rig.make().open(nullptr));
    const auto got = tagsOf(*rig.ed);
    int shared = 0, moved = 0;
    for (const auto& [key, tag] : got) {
      const auto it = want.find(key);
      if (it == want.end()) continue;
      ++shared;
      if (it->second != tag && ++moved <= 3)
        ADD_FAILURE() << std::get<0>(key) << " at " << std::get<1>(key) << "," << std::get<2>(key) << ": tag "
                      << it->second << " became " << tag;
    }
    EXPECT_GT(shared, 20) << "most views are in both";
    EXPECT_EQ(moved, 0);
  }
}

}  // namespace
