// CoreDsif's program page: the home page of the panel (state 0, in a
// detail and a list view) and its reduced form for the second and third
// page sets (states 18 and 20): the loaded program's name and number, the
// engine's figures, eight parameter slots dragged with the pointer, and
// the buttons that reload, save, bypass and switch instances.
#include <array>
#include <bit>
#include <cstdio>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/Levels.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"

namespace {

namespace pgcode {
constexpr int32_t kNewAction = 225;   // command: prepare a new action
constexpr int32_t kMenuCodes = 244;   // command: prepare the popup-menu codes
constexpr int32_t kMenuCodesAll = 320;  // command: the same for the presets menu, every instance
constexpr int32_t kMenuDoc = 262;     // text: the popup menu document
constexpr int32_t kMenuDocPre = 319;  // text: the presets-menu document
// The settings the menu builder walks: select, count, name, label, leaf.
constexpr int32_t kMenu[5] = {245, 246, 247, 249, 248};
constexpr int32_t kMenuPre[5] = {321, 322, 323, 324, 325};
}  // namespace pgcode

constexpr int16_t kPgAll = -1;          // every instance
constexpr int32_t kPgEntries = 16;      // parameter entries the engine offers
constexpr int32_t kPgSlots = 8;         // parameter slots of the page
constexpr int32_t kPgListSlots = 4;     // parameter slots of the list view
// The slots stand as two columns of four, and the second column starts where the first one's width
// ends, so this one number places the columns, sets the width cleared for a line and splits the
// clicks in progslots.
constexpr int16_t kPgSlotCols = 29;     // width of a slot line; column of the second four
constexpr int16_t kPgListCol = 37;      // column of the program list
constexpr int16_t kPgScrollCol = 36;    // column of the list's scroll bar
constexpr int16_t kPgLastPickRow = 57;
constexpr int32_t kPgScrollSteps = 5;   // programs one scroll click moves
constexpr int32_t kPgPlainG = 1000000;  // "%G" writes whole numbers below it in plain digits

// head: the first n characters (the empty text for none).
CoreStrg pghead(const CoreStrg& t, int32_t n) { return t.size() > 0 && n > 0 ? t.mid(1, n) : CoreStrg(""); }

CoreStrg pgnum(int32_t v) { return CoreStrg(static_cast<int>(v)); }

// snprintf cuts the text at 63 characters, so a very large value under "%.5f" is shortened instead
// of overrunning the buffer.
CoreStrg pgfmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return CoreStrg(buf);
}

// gain: a linear gain in dB (as the host's parameter text shows it) and " dB".
CoreStrg pggain(double linear) { return dbtext(linear) + CoreStrg(" dB"); }

CoreStrg pgglyph(char c) {
  const char t[2] = {c, '\0'};
  return CoreStrg(t);
}

// The page's fixed texts, made once and only read (shared by every display).
struct PgFixed {
  CoreStrg title54 = padright(CoreStrg("  ProgMode"), 54, ' ');
  CoreStrg title58 = padright(CoreStrg("  ProgMode"), 58, ' ');
  CoreStrg quad{"Q"};
  CoreStrg dsc{"DSC: "};
  CoreStrg frt{"FRT: "};
  CoreStrg mark{"<-"};
  CoreStrg reload{" RELOAD "};
  CoreStrg bypass{"BYPASS"};
  CoreStrg process{"PROCSS"};
  CoreStrg gainin = padright(CoreStrg("GAIN IN:"), 12, ' ');
  CoreStrg gainout = padright(CoreStrg("GAIN OUT:"), 12, ' ');
  CoreStrg edit{" EDIT   "};
  CoreStrg prev{"<"};
  CoreStrg next{">"};
  CoreStrg blank6{"      "};
  CoreStrg save{" SAVE   "};
  CoreStrg econo{"ECONO "};
  CoreStrg normal{"NORMAL"};
  CoreStrg list{" L "};
};

// The texts are built on the first call and handed out by const reference. Initialization of a
// function's static is thread-safe, and nothing changes the texts afterwards, so several displays
// can read them at once.
const PgFixed& pgfixed() {
  static const PgFixed f;
  return f;
}

// Used as the key of a kept text: comparing bit patterns needs no tolerance, and a NaN matches
// itself, which a comparison of doubles would not give. 0.0 and -0.0 count as different and just
// cause one more formatting.
int64_t pgbits(double v) { return std::bit_cast<int64_t>(v); }

}  // namespace

// Keeps one text per kind k, so a figure that stays the same is not formatted again on each tick.
// make runs when the key a differs from the kept one, when nothing is kept yet, or when keep is
// false. Whatever make reads must therefore be covered by a. The reference points into progtexts_
// and shows the new text after the next remake of the same kind.
template <class Make>
const CoreStrg& CoreDsif::progtext(ProgKept k, int64_t a, Make make, bool keep) {
  ProgText& t = progtexts_[static_cast<std::size_t>(k)];
  if (!keep || !t.made || t.a != a) {
    // Cleared before make runs, so if make throws, the entry counts as not made and the next call
    // builds it again.
    t.made = false;
    t.text = make();
    t.a = a;
    // With keep false the entry stays marked as not made, so the next call formats again even for
    // an equal key.
    t.made = keep;
  }
  return t.text;
}

void CoreDsif::progpages() {
  page(dsPROG, DsifPage{[](CoreDsif& d) { d.progentry(true); }, [](CoreDsif& d) { d.proghandler(true); }});
  const DsifPage reduced{[](CoreDsif& d) { d.progentry(false); }, [](CoreDsif& d) { d.proghandler(false); }};
  page(dsPROG2, reduced);
  page(dsPRO3, reduced);
}

// Cuts to 16 characters before trimming. The layout in progtop relies on this limit: in the
// double-size font 16 characters take 32 columns.
CoreStrg CoreDsif::progname() {
  return pghead(link_->getbs(prcscode::txt::kProgName, nullptr), 16).trim();
}

// Prepares the field, the popup menu and the slot items before a handler runs. main is true for
// the home page and false for both reduced pages, which skip the redirect, fill the first slot
// item alone and do not signal readiness.
void CoreDsif::progentry(bool main) {
  CoreEnln& e = *link_;
  views_->clear();
  fields_->build(1);
  if (CoreHndl<CoreEfld> f = fields_->field(0); f.valid()) {
    f->place(0, compact_ != 0 ? 0 : 2, 4, true, CoreEfld::kInteger);
    f->setin(0);
  }
  const CoreStrg name = progname();
  CoreHndl<CorePopm> menu = slots_->item(0);
  // Each character of the double-size name takes two columns, so a five-character name gives 2 * 5
  // - 1 = 9.
  if (menu.valid()) menu->setan(static_cast<int16_t>(compact_ != 0 ? 0 : 2), static_cast<int16_t>(2 * name.size() - 1));
  // The home page gives way to PRO3 here and leaves before the menu is built or progshown is set.
  // That page enters with main false, so it cannot redirect again.
  if (main && e.getbb(prcscode::bln::kThirdPage, nullptr)) {
    event = CoreStrg("PRO3");
    redraw = true;
    return;
  }
  if (menu.valid()) {
    if (e.getbb(prcscode::bln::kMenuFromDoc, nullptr)) {
      // The menu is refilled on request and not on each entry. The reset has to come first, or the
      // new items would be added to a menu that still holds the old ones.
      if (rebuild_ != 0) {
        menu->reset();
        CoreHndl<CoreXml_> doc;
        mntre(main && menumode_ != 0 ? pgcode::kMenuDocPre : pgcode::kMenuDoc, *menu, doc, nullptr, nullptr);
        rebuild_ = 0;
      }
    } else {
      const bool pre = menumode_ != 0;
      // The codes are prepared on each entry that takes this branch, even when the menu itself is
      // not rebuilt: for the presets through engine_ for every instance, otherwise through this
      // page's own link.
      if (pre)
        engine_->setbv(pgcode::kMenuCodesAll, nullptr, kPgAll);
      else
        e.setbv(pgcode::kMenuCodes, nullptr);
      if (rebuild_ != 0) {
        menu->reset();
        // While lazyscan_ is set the menu stays empty after the reset and rebuild_ stays set, so a
        // later entry with lazyscan_ at 0 still fills it.
        if (lazyscan_ == 0) {
          const int32_t* c = pre ? pgcode::kMenuPre : pgcode::kMenu;
          bldpm(c[0], c[1], c[2], c[3], c[4], *menu, 0, nullptr);
          rebuild_ = 0;
          pageflag_ = 1;
        }
      }
    }
  }
  if (edit_ == 0 && exclusion_ == 0) {
    const int16_t n = main ? static_cast<int16_t>(slots_->count()) : static_cast<int16_t>(1);
    for (int16_t k = 0; k < n; ++k) {
      CoreCidx ix{k, -1};
      const int16_t width = e.getbh(prcscode::i16::kMenuWidth, nullptr);
      const CoreStrg title = e.getbs(prcscode::txt::kMenuTitle, nullptr);
      slots_->set(true, k, width, title, e.getbs(prcscode::txt::kSlotChoice, &ix));
    }
  }
  if (main) {
    ready_->store(1);
    callb(kCbPage);
  }
  progshown.store(true);
  // Drops the slot chosen during an earlier stay on the page, so a pointer still held on entry
  // does not go on dragging that slot's control.
  selslot_ = -1;
}

// Requests the load of location n (bank * 100 + memory) as a batch action. kNewAction has to
// precede the attributes, which describe the action it prepares, and the event set last passes
// control to the batch state. The caller updates bank and memory itself where the number changes.
void CoreDsif::progload(int32_t n, const char* step) {
  CoreEnln& e = *link_;
  e.setbv(pgcode::kNewAction, nullptr);
  actat(CoreStrg("LOADED"), CoreStrg("LOADED:"), nullptr);
  actat(CoreStrg("LOADING"), CoreStrg("LOADING:"), nullptr);
  actat(CoreStrg("NEWPROGRAM"), pgnum(n), nullptr);
  actat(CoreStrg("ACTION"), CoreStrg("PROG"), nullptr);
  actat(CoreStrg("NEXTSTEP"), CoreStrg(step), nullptr);
  event = CoreStrg("BTCH");
}

// progview_ matters to the home page alone; the reduced pages get the detail view even while the
// home page is set to the list.
void CoreDsif::proghandler(bool main) {
  if (main && !progview_)
    proglistview();
  else
    progdetail(main);
}

// Draws the top block both views share and returns L, the column right after the name. The name's
// length varies, so the program field and the flags move with it: a five-character name gives L =
// 10.
int16_t CoreDsif::progtop(int16_t top, int16_t namerow, int32_t p) {
  // Name, program field and the "k"/"c" flags; the name's width.
  CoreEnln& e = *link_;
  // Two rows are cleared because the double-size name covers two; a shorter name would otherwise
  // leave the end of the previous one standing.
  screen_->clrbk(CoreTxta::kBlank, 0, top, 35, 2);
  const CoreStrg name = progname();
  screen_->prtat(padright(name, 16, ' '), 0, namerow, CoreTxta::kDouble, 0, false);
  const auto L = static_cast<int16_t>(2 * name.size());
  if (CoreHndl<CoreEfld> f = fields_->field(0); f.valid()) {
    // The field's click area and drawing column are moved before touch runs, so a click is matched
    // against the place that belongs to the current name.
    f->hitat(L, top);
    f->setxp(L);
    f->setin(p);
  }
  fields_->touch(clickx, clicky, held_);
  fields_->pumpk();
  // The field keeps four columns from L on, and the rest of its row is cleared up to column 36.
  // For L = 10 that is 23 columns from column 14. The longest name gives L = 32, which still
  // leaves a width of 1 here and 3 in the row below.
  screen_->clrbk(CoreTxta::kBody, static_cast<int16_t>(L + 4), top, static_cast<int16_t>(33 - L), 1);
  screen_->clrbk(CoreTxta::kBody, L, static_cast<int16_t>(top + 1), static_cast<int16_t>(35 - L), 1);
  CoreStrg flags("");
  if (e.getbb(prcscode::bln::kEnciphered, nullptr)) flags = flags + CoreStrg("k");
  if (e.getbb(prcscode::bln::kFlag31, nullptr)) flags = flags + CoreStrg("c");
  screen_->prtat(flags, L, static_cast<int16_t>(top + 1), CoreTxta::kBody, 0, false);
  return L;
}

const CoreStrg& CoreDsif::progrates(bool& differ) {
  CoreEnln& e = *link_;
  const int32_t from = e.getbl(prcscode::i32::kVectorFileRate, nullptr);
  const int32_t to = e.getbl(prcscode::i32::kVectorRate, nullptr);
  // Compared on each call and not kept with the text, because kRate is no part of the text's key.
  differ = static_cast<double>(to) != static_cast<double>(e.getbi(prcscode::int_::kRate, nullptr));
  // "%G" writes a whole number under a million in magnitude without a
  // decimal point, the same text in every locale: that text is kept; a
  // larger rate's is made on every tick.
  const bool keep = to > -kPgPlainG && to < kPgPlainG;
  // Both rates go into one 64-bit key, from in the upper half and to in the lower, so a change of
  // either remakes the text. The unsigned cast keeps a negative to from spreading its sign bits
  // over the upper half. Rates of 48000 and 44100 give "48000 Hz -> 44100 Hz", 20 characters.
  return progtext(
      pkRates, (int64_t{from} << 32) | static_cast<uint32_t>(to),
      [&] { return pghead(pgnum(from) + CoreStrg(" Hz") + CoreStrg(" -> ") + pgfmt("%G", to) + CoreStrg(" Hz"), 30); },
      keep);
}

// Loads the program whose number was entered in the field and tells whether it did. With always
// set, entering the loaded program's own number p loads it again; without it that entry is
// ignored.
bool CoreDsif::progfield(int32_t p, bool always) {
  CoreHndl<CoreEfld> f = fields_->field(0);
  if (!f.valid() || !f->takvl()) return false;
  const int32_t n = f->getin();
  if (!always && n == p) return false;
  // Bank and memory take the new number before the action is posted, so the page's own state and
  // the action name the same program.
  setpg(n, false, true);
  progload(n, "READPROGRAM");
  callb(kCbLoad);
  return true;
}

// The sign of split chooses the layout. A positive one parts two columns of four: with 29, a click
// in column 35 on the third row selects slot 2 + 4 = 6. A negative one means a single column that
// ends before -split: with -32, the same click selects nothing.
void CoreDsif::progslots(int16_t first, int16_t split) {
  // A click on the slot rows selects a slot; its control follows the
  // pointer while it stays held.
  if (clicky >= first && clicky <= first + 3 && (clickx != 0 || clicky != 0)) {
    if (split > 0)
      selslot_ = static_cast<int16_t>(clickx < split ? clicky - first : clicky - first + 4);
    else if (clickx < -split)
      selslot_ = static_cast<int16_t>(clicky - first);
  }
  // A shown slot need not have a control behind it. Such a slot is deselected at once, so it is
  // neither dragged nor drawn as lit.
  const int16_t k = slotc(selslot_);
  if (k == -1) {
    selslot_ = -1;
  } else if (held_) {
    CoreCidx ix{k, -1};
    CoreEnln& e = *link_;
    // The new value is worked out from the present one and the pointer position and written back
    // under the same control index, so a held slot follows the pointer tick by tick.
    e.setbd(prcscode::dbl::kCtlNormPublish, dragv(e.getbd(prcscode::dbl::kCtlNormPublish, &ix), clickpx_, clickpy_),
            &ix);
  }
}

// Draws the detail view and handles its clicks in one pass. The compact form leaves after the
// reload button and the reduced pages after the gains; what follows belongs to the full home page.
// Clicks on the slots are taken before the slots are drawn, so the lines show the values of the
// same tick.
void CoreDsif::progdetail(bool main) {
  CoreEnln& e = *link_;
  const bool small = compact_ != 0;
  const auto top = static_cast<int16_t>(small ? 0 : 2);
  const auto namerow = static_cast<int16_t>(small ? 0 : 1);
  const int16_t base = top;
  const int32_t p = bank_ * 100 + number_;
  const PgFixed& fx = pgfixed();
  if (!small) {
    // The title bar goes first because the figures are written over its blanks. On the home page
    // it is 54 columns wide, which leaves column 55 free for the list button.
    screen_->prtat(main ? fx.title54 : fx.title58, 0, 0, CoreTxta::kTitle, 0, false);
    const int32_t total = e.getbl(prcscode::i32::kVectorTotal, nullptr);
    screen_->prtat(progtext(pkSmp, total, [&] { return CoreStrg("SMP: ") + pghead(pgnum(total), 5); }), 16, 0,
                   CoreTxta::kTitle, 0, false);
    const int16_t used = e.getbh(prcscode::i16::kElementsInUse, nullptr);
    // A selected element counts on top of those in use: 3 in use and one selected show 4.
    const int32_t krn = e.getbh(prcscode::i16::kSelectedElement, nullptr) >= 0 ? used + 1 : used;
    screen_->prtat(progtext(pkKrn, krn, [&] { return CoreStrg("KRN: ") + pghead(pgnum(krn), 2); }), 31, 0,
                   CoreTxta::kTitle, 0, false);
    CoreCidx ix{0, -1};
    const int32_t measure = e.getbi(prcscode::int_::kMeasure, &ix);
    screen_->prtat(
        progtext(pkPrf, measure, [&] { return CoreStrg("PRF:") + padleft(pgnum(measure), 3, ' ') + CoreStrg(" %"); }),
        static_cast<int16_t>(main ? 44 : 48), 0, CoreTxta::kTitle, 0, false);
    if (main && e.getbb(prcscode::bln::kFourChannelEngine, nullptr)) screen_->prtat(fx.quad, 12, 0, CoreTxta::kTitle, 1, false);
  }
  (void)progtop(top, namerow, p);
  screen_->prtat(fx.dsc + pghead(e.getbs(prcscode::txt::kProgDesc, nullptr), 32), 0, static_cast<int16_t>(base + 3),
                 CoreTxta::kBody, 0, false);
  // The rate line varies in length and its mark moves with it, so the row is cleared before both
  // are drawn.
  screen_->clrbk(CoreTxta::kBody, 0, static_cast<int16_t>(base + 4), 36, 1);
  bool differ = false;
  const CoreStrg& rate = progrates(differ);
  screen_->prtat(fx.frt + rate, 0, static_cast<int16_t>(base + 4), CoreTxta::kBody, 0, false);
  // "FRT: " takes 5 columns and one stays blank, hence the 6: a 20-character rate text ends in
  // column 24 and the mark stands in column 26.
  if (differ)
    screen_->prtat(fx.mark, static_cast<int16_t>(rate.size() + 6), static_cast<int16_t>(base + 4), CoreTxta::kBody, 1,
                   false);
  if (main && buttn(50, 1, fx.reload, clickx, clicky)) progload(p, "READPROGRAM_2");
  if (small) return;
  const bool on = e.getbb(prcscode::bln::kBypass, nullptr);
  if (toggl(50, static_cast<int16_t>(main ? 2 : 1), fx.bypass, fx.process, on, clickx, clicky))
    e.setbb(prcscode::bln::kBypass, !on, nullptr);
  // The four slot rows end just above the last row, and the gains take the row before them. On a
  // screen of 20 rows the slots use rows 15 to 18 and the gains row 14.
  const auto first = static_cast<int16_t>(rows_ - 5);
  progslots(first, kPgSlotCols);
  evprm();
  std::array<int32_t, kPgSlots> entries{};
  slotentries(entries.data(), kPgSlots);
  for (int16_t s = 0; s < kPgSlots; ++s) {
    const bool lit = s == selslot_ && held_;
    // Slots 0 to 3 fill the left column and 4 to 7 the right one: slot 5 goes to column 29, row
    // first + 1.
    drwentry(static_cast<int16_t>(s < 4 ? 0 : kPgSlotCols), static_cast<int16_t>(first + s % 4),
             entries[static_cast<std::size_t>(s)], 1, lit, false);
  }
  const auto grow = static_cast<int16_t>(first - 1);
  const double gin = e.getbd(prcscode::dbl::kGainInNorm, nullptr);
  screen_->prtat(progtext(pkGainIn, pgbits(gin), [&] { return fx.gainin + pggain(gin); }), 0, grow, CoreTxta::kBody, 0,
                 false);
  const double gout = e.getbd(prcscode::dbl::kGainOutNorm, nullptr);
  screen_->prtat(progtext(pkGainOut, pgbits(gout), [&] { return fx.gainout + pggain(gout); }), kPgSlotCols, grow,
                 CoreTxta::kBody, 0, false);
  if (!main) {
    (void)progfield(p, false);
    return;
  }
  // buttn stands left of the &&, so it is called on each tick whether or not kNoEdit is set; the
  // flag holds back the page change alone.
  if (buttn(50, 3, fx.edit, clickx, clicky) && !e.getbb(prcscode::bln::kNoEdit, nullptr))
    event = CoreStrg("EDIT");
  if (buttn(40, 3, fx.prev, clickx, clicky)) e.setbh(CoreEnln::kIndex, static_cast<int16_t>(e.getbh(CoreEnln::kIndex, nullptr) - 1), nullptr);
  if (buttn(47, 3, fx.next, clickx, clicky)) e.setbh(CoreEnln::kIndex, static_cast<int16_t>(e.getbh(CoreEnln::kIndex, nullptr) + 1), nullptr);
  screen_->prtat(fx.blank6, 41, 3, CoreTxta::kBody, 0, false);
  // Read again after the two buttons, so a click shows in the same tick. The index counts from 0
  // and is shown from 1 with two digits: 4 appears as "05".
  const int32_t index = e.getbh(CoreEnln::kIndex, nullptr) + 1;
  screen_->prtat(progtext(pkIndex, index, [&] { return padleft(pgnum(index), 2, '0'); }), 43, 3, CoreTxta::kBody, 0,
                 false);
  if (buttn(40, 1, fx.save, clickx, clicky)) {
    e.setbv(pgcode::kNewAction, nullptr);
    actat(CoreStrg("SAVING"), CoreStrg("SAVING..."), nullptr);
    actat(CoreStrg("ACTION"), CoreStrg("PROG"), nullptr);
    actat(CoreStrg("NEXTSTEP"), CoreStrg("SAVEPROGRAM"), nullptr);
    event = CoreStrg("BTCH");
  }
  const bool normal = e.getbb(prcscode::bln::kForceOt2, nullptr);
  if (toggl(40, 2, fx.econo, fx.normal, normal, clickx, clicky)) {
    e.setbb(prcscode::bln::kForceOt2, !normal, nullptr);
    e.setbh(prcscode::i16::kOtimed, -1, nullptr);
  }
  (void)progfield(p, true);
  if (buttn(55, 0, fx.list, clickx, clicky)) {
    progview_ = false;
    redraw = true;
  }
}

// Draws the list view. Clicks are handled before the list is walked, because they refer to the
// rows drawn on the previous tick; the walk then refills proglist_ for the next one.
void CoreDsif::proglistview() {
  CoreEnln& e = *link_;
  const int32_t p = bank_ * 100 + number_;
  const int16_t R = rows_;
  screen_->prtat(padright(CoreStrg("  ProgMode"), 54, ' '), 0, 0, CoreTxta::kTitle, 0, false);
  // The text is cut to five characters, not rounded: a value of 12345 becomes 12.345 and shows as
  // "12.34".
  screen_->prtat(CoreStrg("RTE: ") + pghead(pgfmt("%G", e.getbl(prcscode::i32::kEffectiveRate, nullptr) * 0.001), 5) +
                     CoreStrg(" ms"),
                 12, 0, CoreTxta::kTitle, 0, false);
  screen_->prtat(CoreStrg("MEM: ") + pghead(e.getbs(prcscode::txt::kMemoryText, nullptr), 8), 28, 0, CoreTxta::kTitle, 0,
                 false);
  screen_->prtat(padleft(pgnum(e.getbi(prcscode::int_::kRate, nullptr)), 5, ' ') + CoreStrg(" Hz"), 44, 0,
                 CoreTxta::kTitle, 0, false);
  (void)progtop(2, 1, p);

  const auto first = static_cast<int16_t>(R - 5);
  progslots(first, static_cast<int16_t>(-32));
  evprm();
  std::array<int32_t, kPgListSlots> entries{};
  slotentries(entries.data(), kPgListSlots);
  for (int16_t s = 0; s < kPgListSlots; ++s) {
    // The column test keeps a slot from lighting up while the pointer is held over the program
    // list, which shares these rows.
    const bool lit = s == selslot_ && held_ && clickx < 32;
    drwentry(0, static_cast<int16_t>(first + s), entries[static_cast<std::size_t>(s)], 0, lit, false);
  }

  screen_->prtat(pgglyph(8), kPgScrollCol, 1, CoreTxta::kBody, 0, false);
  screen_->prtat(pgglyph(9), kPgScrollCol, static_cast<int16_t>(R - 2), CoreTxta::kBody, 0, false);
  for (int16_t y = 2; y <= R - 3; ++y) screen_->prtat(pgglyph(7), kPgScrollCol, y, CoreTxta::kBody, 0, false);

  const bool clicked = clickx != 0 || clicky != 0;
  if (clicked && clickx == kPgScrollCol && (clicky == 1 || clicky == R - 2)) {
    const int32_t step = clicky == 1 ? -1 : 1;
    for (int32_t k = 0; k < kPgScrollSteps; ++k) {
      // Each step starts one number beyond list_ in the scroll direction; starting at list_ itself
      // could return the same program again.
      CoreCidx ix{list_ + step, step};
      list_ = e.getbi(prcscode::int_::kNextSlot, &ix);
    }
  }
  if (clicked && clickx >= 38 && clicky >= 1 && clicky <= R - 2 && clicky <= kPgLastPickRow &&
      static_cast<std::size_t>(clicky - 1) < proglist_.size()) {
    // proglist_ still holds the numbers as they were last drawn, so the click gets the program the
    // user saw in that row. Row 1 is entry 0, and the size test before this keeps the index inside
    // the array.
    const int32_t n = proglist_[static_cast<std::size_t>(clicky - 1)];
    if (n != p) {
      setpg(n, false, true);
      progload(n, "READPROGRAM");
      callb(kCbLoad);
    }
  }
  (void)progfield(p, false);

  {
    // The top of the list is asked for anew on each tick, so it does not rest on a number from an
    // earlier tick that may no longer be in use.
    CoreCidx ix{list_, 1};
    list_ = e.getbi(prcscode::int_::kNextSlot, &ix);
  }
  int32_t q = list_;
  for (int32_t r = 0; r < R - 2 && static_cast<std::size_t>(r) < proglist_.size(); ++r) {
    proglist_[static_cast<std::size_t>(r)] = q;
    CoreCidx nx{q, 1};
    const CoreStrg name = e.getbs(prcscode::txt::kProgramName, &nx);
    const CoreStrg digits = pgnum(q);
    // Both forms put the name five columns in: " 7   " for a short number and "1234 " for one of
    // four digits.
    const CoreStrg line = digits.size() < 4
                              ? padright(CoreStrg(" ") + padright(digits, 3, ' ') + CoreStrg(" ") + name, 20, ' ')
                              : padright(digits + CoreStrg(" ") + name, 21, ' ');
    screen_->prtat(line, kPgListCol, static_cast<int16_t>(r + 1), q == p ? CoreTxta::kTitle : CoreTxta::kBody, 0, false);
    CoreCidx ix{q + 1, 1};
    q = e.getbi(prcscode::int_::kNextSlot, &ix);
    // Coming back to the first number means the library has fewer programs than the list has rows;
    // going on would list them twice.
    if (q == list_) break;
  }

  screen_->clrbk(CoreTxta::kBody, 0, 5, 36, 1);
  screen_->prtat(pghead(e.getbs(prcscode::txt::kProgDesc, nullptr), 32), 0, 5, CoreTxta::kBody, 0, false);
  screen_->clrbk(CoreTxta::kBody, 0, 6, 36, 1);
  bool differ = false;
  const CoreStrg& rate = progrates(differ);
  screen_->prtat(rate, 0, 6, CoreTxta::kBody, 0, false);
  if (differ) screen_->prtat(CoreStrg("<-"), static_cast<int16_t>(rate.size() + 1), 6, CoreTxta::kBody, 1, false);
  const auto grow = static_cast<int16_t>(R - 6);
  screen_->prtat(padright(CoreStrg("GAINS:"), 12, ' ') + pggain(e.getbd(prcscode::dbl::kGainInNorm, nullptr)), 0, grow,
                 CoreTxta::kBody, 0, false);
  screen_->prtat(pggain(e.getbd(prcscode::dbl::kGainOutNorm, nullptr)), 25, grow, CoreTxta::kBody, 0, false);
  if (buttn(55, 0, CoreStrg(" V "), clickx, clicky)) {
    progview_ = true;
    redraw = true;
  }
}

// Fills out with the indices of the first n shown entries. If entries 0, 2 and 5 are shown and n
// is 4, the result is 0, 2, 5, -1. The loop stops once n are found, so out needs room for exactly
// n values.
void CoreDsif::slotentries(int32_t* out, int32_t n) {
  // The shown entries in order, each flag read once; the slots past the
  // last shown entry show none.
  int32_t seen = 0;
  for (int32_t i = 0; i < kPgEntries && seen < n; ++i) {
    CoreCidx ix{i, -1};
    if (link_->getbb(prcscode::bln::kPrmShown, &ix)) out[seen++] = i;
  }
  for (int32_t k = seen; k < n; ++k) out[k] = -1;
}

// Finds the entry for a single slot by the same order as slotentries: with entries 0, 2 and 5
// shown, slot 1 is entry 2. A negative slot or one past the last shown entry gives -1.
int32_t CoreDsif::slotentry(int16_t s) {
  if (s < 0) return -1;
  int32_t seen = 0;
  for (int32_t i = 0; i < kPgEntries; ++i) {
    CoreCidx ix{i, -1};
    if (!link_->getbb(prcscode::bln::kPrmShown, &ix)) continue;
    if (seen++ == s) return i;
  }
  return -1;
}

// Turns a slot into the index of the control its parameter is assigned to. The key text counts
// from 1, so "3" gives 2; a number outside 1 to 8 gives -1, which progslots takes as nothing to
// drag.
int16_t CoreDsif::slotc(int16_t s) {
  const int32_t i = slotentry(s);
  if (i < 0) return -1;
  CoreCidx ix{i, -1};
  const int32_t n = link_->getbs(prcscode::txt::kPrmKey, &ix).toint() - 1;
  return n >= 0 && n < kPgSlots ? static_cast<int16_t>(n) : static_cast<int16_t>(-1);
}

void CoreDsif::drwsl(int16_t c, int16_t y, int16_t s, int16_t b, bool h, bool w) {
  // Cleared before the slot is looked up, so a slot without an entry also loses its old line.
  // drwentry is then told not to clear a second time.
  screen_->clrbk(CoreTxta::kBody, c, y, kPgSlotCols, 1);
  const int32_t i = slotentry(s);
  if (i >= 0) drwentry(c, y, i, b, h, w, false);
}

void CoreDsif::drwentry(int16_t c, int16_t y, int32_t i, int16_t b, bool h, bool w, bool clear) {
  CoreEnln& e = *link_;
  if (clear) screen_->clrbk(CoreTxta::kBody, c, y, kPgSlotCols, 1);
  if (i < 0) return;
  CoreCidx ix{i, -1};
  CoreStrg key = pghead(e.getbs(prcscode::txt::kPrmKey, &ix), 1);
  if (w) key = padright(key, 2, ' ');
  // Without w the key takes the opposite colour of the rest of the line, so it stands out whether
  // or not the slot is lit; with w it has the same colour as the line.
  const bool keylit = w ? !h : h;
  screen_->prtat(key, c, y, keylit ? CoreTxta::kBody : CoreTxta::kTitle, 0, false);
  const int32_t o = key.size() > 0 ? key.size() : 0;
  const CoreStrg pname = e.getbs(prcscode::txt::kPrmName, &ix);
  // Key and name together fill the 12 columns before the level: a one-character key leaves 11 for
  // the name and its colon. With w they come to 13, and the level drawn later at column 12 covers
  // the last one.
  const CoreStrg name = w ? padright(pname, 13 - o, ' ') : padright(pname + CoreStrg(":"), 12 - o, ' ');
  const int16_t area = h ? CoreTxta::kTitle : CoreTxta::kBody;
  screen_->prtat(name.upper(), static_cast<int16_t>(c + o), y, area, 0, false);
  const CoreLbar& bar = bars_[b == 1 ? 1 : 0];
  const CoreStrg level = bar.text_(e.getbd(prcscode::dbl::kPrmSwitch, &ix)) + CoreStrg(" ");
  // Prefix and number share seven characters, cut and not rounded: 12.3456 is formatted as
  // "12.34560" and kept as "12.3456".
  CoreStrg v = pghead(pghead(e.getbs(prcscode::txt::kPrmPrefix, &ix), 3).trim() +
                        pgfmt("%.5f", e.getbd(prcscode::dbl::kPrmBar, &ix)),
                    7);
  const CoreStrg suffix = pghead(e.getbs(prcscode::txt::kPrmSuffix, &ix), 3).trim();
  if (suffix.size() > 0) {
    // Makes room for the suffix within six characters: "12.3456" with "dB" gives m = 7 - 2 - 1 = 4
    // and so "12.3dB". A text too short to give up characters makes m zero or negative; it is then
    // left whole, since pghead would empty it.
    const int32_t m = v.size() - suffix.size() - 1;
    if (m > 0) v = pghead(v, m);
    v = v + suffix;
  }
  v = pghead(v, 6).trim() + CoreStrg(" ") + pghead(e.getbs(prcscode::txt::kPrmUnit, &ix), 3);
  // The padding wipes the rest of a longer earlier value. Counted from c, the line ends after 27
  // columns with b at 1, inside the 29 of a slot, and after 32 otherwise, the width the list view
  // gives its slots.
  screen_->prtat(padright(level + v, b == 1 ? 15 : 20, ' '), static_cast<int16_t>(c + 12), y, area, 0, false);
}
