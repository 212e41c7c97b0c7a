/*
 * Checks how a table set routes coded get and set calls to the instances of an engine. Each row
 * fills a fresh Rig with owner, offset and layer tables plus canned instance values, makes its
 * call, and compares two texts: the answer and the log of calls that reached the recording
 * instances. An owner entry is an instance number, with -1 for none, and offsets shift the
 * parameter before the instance sees it. The log lists instance 0's calls first, then 1's, then
 * 2's, so it shows the order within one instance but not between instances.
 */
#include "engine/skin/CorePtbl.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

#include "tests/core/InstanceFake.h"
#include "tests/plugin/InstanceList.h"

namespace {

// Replaces the entries but keeps the table's default, the one at index -1, by saving it before the
// resize and writing it back last. Rows that want another default must therefore set it after or
// apart from the fill.
template <class T>
void fillPtbl(CoreDvec<T>& t, std::initializer_list<T> v) {
  const T def = *t.at(-1);
  t.resize(static_cast<uint32_t>(v.size()));
  uint32_t i = 0;
  for (T x : v) *t.CoreVect<T>::at(i++) = x;
  *t.at(-1) = def;
}
// These overloads fix the element type. From a list such as {0, 1} the template alone would deduce
// int, which conflicts with the table's own type and does not compile.
void fillPtbl(CorePtbl::Tab& t, std::initializer_list<int16_t> v) { fillPtbl<int16_t>(t, v); }
void fillPtbl(CoreDvec<uint8_t>& t, std::initializer_list<uint8_t> v) { fillPtbl<uint8_t>(t, v); }
// layer: fills layer k (the rig sizes every table of tables to four).
void layer(CorePtbl::Layers& l, int32_t k, std::initializer_list<int16_t> v) { fillPtbl(*l.at(k), v); }

// Rig: three recording instances and a table set whose owner tables answer
// -1 out of range (offsets 0), as the skin reader leaves them.
struct Rig {
  // The list holds pointers into this array, so a Rig must stay where it was built and not be
  // copied.
  InstanceFake f[3];
  InstanceList list;
  CorePtbl t;
  Rig() {
    for (auto& x : f) list.items.push_back(&x);
    for (CorePtbl::Tab* tab : {&t.altowner, &t.fixedowner, &t.groupowner}) *tab->at(-1) = -1;
    for (CorePtbl::Layers* l : {&t.owners, &t.meterowners, &t.setupowners, &t.links}) {
      l->resize(4);
      // Starts at -1 to cover the default layer as well, so a lookup beyond the four layers also
      // finds no owner.
      for (int32_t k = -1; k < 4; ++k) *l->at(k)->at(-1) = -1;
    }
  }
  // calls: every instance's calls, "i<n>.<switch><code>@<index>[,<sub>][=<value>]".
  std::string calls() const {
    std::ostringstream o;
    for (int i = 0; i < 3; ++i)
      for (const auto& c : f[i].calls()) {
        o << " i" << i << "." << c.sw << c.code;
        if (c.indexed) {
          o << "@" << c.ix.index;
          if (c.ix.sub != 0) o << "," << c.ix.sub;
        }
        // Only sets show a value, and setbv is left out because it has none to show; a sub index
        // of 0 is not printed either.
        if (c.sw.rfind("set", 0) == 0 && c.sw != "setbv") {
          if (c.sw == "setbs")
            o << "=" << c.text;
          else
            o << "=" << c.value;
        }
      }
    // Drops the leading space. The empty case needs its own branch because substr(1) on an empty
    // string throws.
    return o.str().empty() ? "" : o.str().substr(1);
  }
};

// Uses the stream's default format, so 0.75 stays "0.75", a whole number has no decimal point, and
// a bool prints as 0 or 1.
std::string num(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

struct PtblRow {
  const char* label;
  std::function<void(Rig&)> setup;
  std::function<std::string(Rig&)> act;  // the answer, as text
  const char* answer;
  const char* calls;
};

CoreCidx at(int32_t p, int32_t sub = 0) { return CoreCidx{p, sub}; }

// Routing shifts the index on the way to an instance, so this also checks that the caller's own
// index and sub come back unchanged. "none" means the code is not routed.
std::string getd(Rig& r, int32_t code, int32_t p, int32_t sub = 0) {
  CoreCidx ix = at(p, sub);
  auto v = r.t.getbd(r.list, code, &ix);
  if (ix.index != p || ix.sub != sub) return "index not restored";
  return v ? num(*v) : "none";
}
// "routed" only says the table set took the code: it is also the answer when no owner exists and
// nothing was set.
std::string setd(Rig& r, int32_t code, int32_t p, double v) {
  CoreCidx ix = at(p);
  const bool routed = r.t.setbd(r.list, code, v, &ix);
  if (ix.index != p) return "index not restored";
  return routed ? "routed" : "none";
}

const PtblRow kPtblRows[] = {
    // Routed double gets.
    {"double get: owner asked at p + offset",
     [](Rig& r) {
       // Parameter 1 has owner 1 and offset 10, so instance 1 is asked at 11.
       layer(r.t.owners, 0, {-1, 1});
       fillPtbl(r.t.offset, {0, 10});
       r.f[1].dbl[155] = 0.75;
     },
     [](Rig& r) { return getd(r, 155, 1); }, "0.75", "i1.getbd155@11"},
    {"double get: no owner and no alternative owner answers 0",
     [](Rig& r) { layer(r.t.owners, 0, {-1, 1}); }, [](Rig& r) { return getd(r, 235, 0); }, "0", ""},
    {"double get: refused parameter goes to the alternative owner, echoed as 292",
     [](Rig& r) {
       // Owner 1 answers false to bool 192 at 11, so alternative owner 2 supplies 0.25, which is
       // then set on owner 1 as 292. The log shows that set before the get only because it is
       // grouped by instance.
       layer(r.t.owners, 0, {-1, 1});
       fillPtbl(r.t.altowner, {-1, 2});
       fillPtbl(r.t.offset, {0, 10});
       r.f[2].dbl[189] = 0.25;
     },
     [](Rig& r) { return getd(r, 189, 1); }, "0.25",
     "i1.getbb192@11,-1 i1.setbd292@11=0.25 i2.getbd189@11"},
    {"double get: accepted parameter stays with the owner",
     [](Rig& r) {
       layer(r.t.owners, 0, {-1, 1});
       fillPtbl(r.t.altowner, {-1, 2});
       r.f[1].bln[192] = true;
     },
     [](Rig& r) { return getd(r, 193, 1); }, "0", "i1.getbb192@1,-1 i1.getbd193@1"},
    {"double get: altoffset when the owner refuses p + offset",
     [](Rig& r) {
       // Index 1 + 10 = 11 is refused and there is no alternative owner, so the same owner is
       // asked at 1 + 5 = 6.
       layer(r.t.owners, 0, {-1, 1});
       fillPtbl(r.t.offset, {0, 10});
       fillPtbl(r.t.altoffset, {0, 5});
     },
     [](Rig& r) { return getd(r, 575, 1); }, "0", "i1.getbb192@11,-1 i1.getbd575@6"},
    {"double get: a parameter beyond every table takes the defaults",
     [](Rig& r) {
       // Parameter 50 lies outside the one-entry layer, so the defaults set below apply: owner 2
       // and index 50 + 4 = 54.
       layer(r.t.owners, 0, {-1});
       *r.t.owners.at(-1)->at(-1) = 2;
       *r.t.owners.at(0)->at(-1) = 2;
       *r.t.offset.at(-1) = 4;
     },
     [](Rig& r) { return getd(r, 155, 50); }, "0", "i2.getbd155@54"},
    {"double get: a code that is not routed is left to the caller", [](Rig&) {},
     [](Rig& r) { return getd(r, 999, 1); }, "none", ""},
    // Routed double sets.
    {"double set: two layers, each owner at its own shifted index",
     [](Rig& r) {
       // Both owners are asked about index 1 + 3 = 4. Instance 0 accepts and is set there;
       // instance 2 refuses and is set at 1 + 7 = 8.
       r.t.layers = 2;
       layer(r.t.owners, 0, {-1, 0});
       layer(r.t.owners, 1, {-1, 2});
       fillPtbl(r.t.offset, {0, 3});
       fillPtbl(r.t.altoffset, {0, 7});
       r.f[0].bln[192] = true;
     },
     [](Rig& r) { return setd(r, 188, 1, 0.5); }, "routed",
     "i0.getbb192@4,-1 i0.setbd188@4=0.5 i2.getbb192@4,-1 i2.setbd188@8=0.5"},
    {"double set: no owner in layer 0 sets nothing",
     [](Rig& r) {
       r.t.layers = 1;
       layer(r.t.owners, 0, {-1, 0});
     },
     [](Rig& r) { return setd(r, 155, 0, 0.5); }, "routed", ""},
    {"double set: broadcast parameter goes to every instance at instance 0's offset",
     [](Rig& r) {
       r.t.layers = 1;
       fillPtbl(r.t.bcast, {0, 1});
       fillPtbl(r.t.offset, {0, 2});
     },
     [](Rig& r) { return setd(r, 190, 1, 1.0); }, "routed", "i0.setbd190@3=1 i1.setbd190@3=1 i2.setbd190@3=1"},
    {"double set 156: a change raises 285 on the bus instances",
     [](Rig& r) {
       // The old value is read through 155 although the set uses 156. As 0.1 differs from 0.2,
       // instances 0 and 2, marked in bus, get 285; instance 1 does not.
       r.t.layers = 1;
       layer(r.t.owners, 0, {-1, 1});
       r.list.any = true;
       r.list.bus = {1, 0, 1};
       r.f[1].dbl[155] = 0.1;
     },
     [](Rig& r) { return setd(r, 156, 1, 0.2); }, "routed", "i0.setbv285 i1.getbd155@1 i1.setbd156@1=0.2 i2.setbv285"},
    {"double set 156: an unchanged value raises nothing",
     [](Rig& r) {
       r.t.layers = 1;
       layer(r.t.owners, 0, {-1, 1});
       r.list.any = true;
       r.list.bus = {1, 1, 1};
       r.f[1].dbl[155] = 0.2;
     },
     [](Rig& r) { return setd(r, 156, 1, 0.2); }, "routed", "i1.getbd155@1 i1.setbd156@1=0.2"},
    {"double set: a linked parameter reaches the owners of layers 1 and up",
     [](Rig& r) {
       // Setting parameter 1 also sets linked parameter 3. Its layer 0 owner, instance 0, is only
       // asked for bool 192, and alternative owner 2 gets nothing; the set goes to instance 1 from
       // layer 1.
       r.t.layers = 2;
       layer(r.t.owners, 0, {-1, 0, -1, 0});
       layer(r.t.owners, 1, {-1, -1, -1, 1});
       fillPtbl(r.t.altowner, {-1, -1, -1, 2});
       layer(r.t.links, 1, {3, -1, -1});
     },
     [](Rig& r) { return setd(r, 155, 1, 0.5); }, "routed", "i0.setbd155@1=0.5 i0.getbb192@3,-1 i1.setbd155@3=0.5"},
    // Other routed codes.
    {"get 219: owner of meterowners layer 0", [](Rig& r) { layer(r.t.meterowners, 0, {-1, 1}); },
     [](Rig& r) { return getd(r, 219, 1); }, "0", "i1.getbd219@1"},
    {"get 219: parameters 2 and 3 without an owner ask the last instance", [](Rig&) {},
     [](Rig& r) { return getd(r, 219, 3); }, "0", "i2.getbd219@3"},
    {"get 219: other parameters without an owner ask instance 0", [](Rig&) {},
     [](Rig& r) { return getd(r, 219, 5); }, "0", "i0.getbd219@5"},
    {"get 263: largest answer over the layers, sub from meterevf at p + 4",
     [](Rig& r) {
       // For parameter 1, both the owners and the sub are looked up at 1 + 4 = 5. Instances 0 and
       // 2 are asked at index 1 with sub 9 instead of the caller's 3, and -6 beats -20.
       r.t.meterlayers = 2;
       layer(r.t.meterowners, 0, {-1, -1, -1, -1, -1, 0});
       layer(r.t.meterowners, 1, {-1, -1, -1, -1, -1, 2});
       fillPtbl(r.t.meterevf, {0, 0, 0, 0, 0, 9});
       r.f[0].dbl[263] = -20;
       r.f[2].dbl[263] = -6;
     },
     [](Rig& r) { return getd(r, 263, 1, 3); }, "-6", "i0.getbd263@1,9 i2.getbd263@1,9"},
    {"get 263: no owner in any layer", [](Rig& r) { r.t.meterlayers = 2; },
     [](Rig& r) { return getd(r, 263, 1); }, "-192.64", ""},
    {"get and set 568: setupowners layer 0",
     [](Rig& r) {
       layer(r.t.setupowners, 0, {-1, 2});
       r.f[2].dbl[568] = 3;
     },
     [](Rig& r) {
       std::string s = getd(r, 568, 1);
       return s + " " + setd(r, 568, 1, 4);
     },
     "3 routed",
     "i2.getbd568@1 i2.setbd568@1=4"},
    {"int get 67: an owner out of range is clamped",
     [](Rig& r) {
       // Owner 5 is clamped to 2, the last instance, and -4 to 0.
       layer(r.t.setupowners, 0, {5, -4});
       r.f[2].ints[67] = 8;
     },
     [](Rig& r) {
       CoreCidx a = at(0), b = at(1);
       std::string s = num(*r.t.getbi(r.list, 67, &a));
       return s + " " + num(*r.t.getbi(r.list, 67, &b));
     },
     "8 0", "i0.getbi67@1 i2.getbi67@0"},
    {"int set 287: every layer's owner of the value gets value + setupoffset",
     [](Rig& r) {
       // Here the value, not the call index, selects the table entry: value 1 finds owners 0 and 2
       // and becomes 1 + 100 = 101, while index 9 passes through unshifted.
       r.t.setuplayers = 2;
       layer(r.t.setupowners, 0, {-1, 0});
       layer(r.t.setupowners, 1, {-1, 2});
       fillPtbl(r.t.setupoffset, {0, 100});
     },
     [](Rig& r) {
       CoreCidx ix = at(9);
       return std::string(r.t.setbi(r.list, 287, 1, &ix) ? "routed" : "none");
     },
     "routed", "i0.setbi287@9=101 i2.setbi287@9=101"},
    {"bool get 289 and 290: setupowners at p + setupoffset",
     [](Rig& r) {
       layer(r.t.setupowners, 0, {-1, 1});
       fillPtbl(r.t.setupoffset, {0, 6});
       r.f[1].bln[290] = true;
     },
     [](Rig& r) {
       CoreCidx a = at(1), b = at(1);
       std::string s = num(*r.t.getbb(r.list, 289, &a));
       return s + " " + num(*r.t.getbb(r.list, 290, &b));
     },
     "0 1", "i1.getbb289@7 i1.getbb290@7"},
    {"16-bit get 314: groupowner answers its code 600 at groupmix",
     [](Rig& r) {
       // The group owner takes precedence. Instance 2 is asked for code 600 instead of 314, at
       // groupmix's 12 with no shift by the parameter.
       fillPtbl(r.t.groupowner, {-1, 2});
       fillPtbl(r.t.groupmix, {0, 12});
       r.f[2].i16[600] = 33;
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return num(*r.t.getbh(r.list, 314, &ix));
     },
     "33", "i2.getbh600@12"},
    {"16-bit get 314: otherwise the fixed owner at p + offset",
     [](Rig& r) {
       fillPtbl(r.t.fixedowner, {-1, 1});
       fillPtbl(r.t.offset, {0, 2});
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return num(*r.t.getbh(r.list, 314, &ix));
     },
     "0", "i1.getbh314@3"},
    {"text get: the highest layer naming an owner",
     [](Rig& r) {
       // The search runs from the top: layer 2 names nobody, layer 1 names instance 2, and layer
       // 0's owner is not asked.
       r.t.layers = 3;
       layer(r.t.owners, 0, {-1, 0});
       layer(r.t.owners, 1, {-1, 2});
       layer(r.t.owners, 2, {-1, -1});
       r.f[2].txt[229] = "gain";
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return std::string(r.t.getbs(r.list, 229, &ix)->text());
     },
     "gain", "i2.getbs229@1"},
    {"text get: no layer names an owner: instance 0 at p + offset",
     [](Rig& r) {
       r.t.layers = 1;
       fillPtbl(r.t.offset, {0, 3});
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return std::string(r.t.getbs(r.list, 585, &ix)->text());
     },
     "", "i0.getbs585@4"},
    {"text set 223: every layer's owner",
     [](Rig& r) {
       r.t.setuplayers = 2;
       layer(r.t.setupowners, 0, {-1, 1});
       layer(r.t.setupowners, 1, {-1, 0});
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return std::string(r.t.setbs(r.list, 223, CoreStrg("abc"), &ix) ? "routed" : "none");
     },
     "routed", "i0.setbs223@1=abc i1.setbs223@1=abc"},
    {"text set 224: each layer's owner gets the number plus the offset once",
     [](Rig& r) {
       // Each layer starts again from the original text: 10 + 5 = 15 for both owners, not 20 for
       // the second.
       r.t.setuplayers = 2;
       layer(r.t.setupowners, 0, {-1, 1});
       layer(r.t.setupowners, 1, {-1, 0});
       fillPtbl(r.t.setupoffset, {0, 5});
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return std::string(r.t.setbs(r.list, 224, CoreStrg("10"), &ix) ? "routed" : "none");
     },
     "routed", "i0.setbs224@1=15 i1.setbs224@1=15"},
    {"text set 224 broadcast: every instance gets the number plus the offset once",
     [](Rig& r) {
       // The broadcast flag of parameter 1 overrides the lack of owners, and 10 - 3 = 7 reaches
       // all three instances.
       fillPtbl(r.t.setupbcast, {0, 1});
       fillPtbl(r.t.setupoffset, {0, -3});
     },
     [](Rig& r) {
       CoreCidx ix = at(1);
       return std::string(r.t.setbs(r.list, 224, CoreStrg("10"), &ix) ? "routed" : "none");
     },
     "routed", "i0.setbs224@1=7 i1.setbs224@1=7 i2.setbs224@1=7"},
    {"flag array 397: 155 against 235, stopping at the first parameter without an owner",
     [](Rig& r) {
       // Parameter 1 compares 1 with 0 and gives true; parameter 2 compares 0 with 0 and gives
       // false. Parameter 3 has no owner, which ends the loop, so parameter 4 stays false and its
       // owner, instance 0, is not asked.
       layer(r.t.owners, 0, {-1, 1, 2, -1, 0});
       r.f[1].dbl[155] = 1;
     },
     [](Rig& r) {
       CoreFtab<bool> tab(4);
       tab.req = {1, 1, 1, 1};
       tab.vec1 = {1, 2, 3, 4};
       r.t.getab(r.list, 397, tab);
       std::string s;
       for (bool v : tab.vals) s += v ? '1' : '0';
       return s;
     },
     "1000", "i1.getbd155@1 i1.getbd235@1 i2.getbd155@2 i2.getbd235@2"},
    {"a missing call index reads as parameter 0",
     [](Rig& r) { layer(r.t.owners, 0, {2}); },
     [](Rig& r) { return num(*r.t.getbd(r.list, 155, nullptr)); }, "0", "i2.getbd155@0"},
};

TEST(CorePtblTest, RoutedSwitches) {
  for (const PtblRow& row : kPtblRows) {
    SCOPED_TRACE(row.label);
    Rig r;
    row.setup(r);
    // The action has to run before the log is read on the next line, since it is what fills the
    // log.
    EXPECT_EQ(row.act(r), row.answer);
    EXPECT_EQ(r.calls(), row.calls);
  }
}

TEST(CorePtblTest, SwitchTableNamesOnlyRoutedCodes) {
  using Sw = CorePtbl::Sw;
  using R = CorePtbl::Rule;
  // The rule depends on the switch as well as the code, so the same number can be routed for a set
  // and not for a get, as with 190 and 287.
  EXPECT_EQ(CorePtbl::rule(Sw::GetD, 155), R::DoubleGet);
  EXPECT_EQ(CorePtbl::rule(Sw::SetD, 190), R::DoubleSet);
  EXPECT_EQ(CorePtbl::rule(Sw::GetD, 190), R::None);  // 190 and 191 are set only
  EXPECT_EQ(CorePtbl::rule(Sw::GetI, 287), R::None);
  EXPECT_EQ(CorePtbl::rule(Sw::SetS, 224), R::TextSet);
}

}  // namespace
