#pragma once
// CoreDsif: the front panel of one plug-in context: the state machine of
// the display (boot, pages, error and batch states), the display tick, the
// input intake from the editor, the page menus, the name tables of
// modulation sources and shapes, the batch thread that drains the engine's
// batch lines while a long action runs, and the host callback. Pages are
// entries of a table per state (drawn on entry, a handler per tick); a
// state without one runs the common part only.
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/panel/CoreFlst.h"
#include "engine/panel/CoreLbar.h"
#include "engine/panel/CorePgmn.h"
#include "engine/panel/CorePmsl.h"
#include "engine/panel/CorePopm.h"
#include "engine/panel/CoreSetp.h"
#include "engine/panel/CoreScrn.h"
#include "engine/panel/CoreVlst.h"
#include "engine/panel/DsifBase.h"
#include "engine/panel/DsifPost.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/PctxMake.h"
#include "engine/runtime/CoreEvnt.h"
#include "engine/runtime/CoreMbox.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStte.h"
#include "engine/runtime/CoreTlog.h"
#include "engine/runtime/CoreThmb.h"
#include "engine/runtime/CoreVect.h"
#include "engine/skin/CoreSkin.h"

// DsifReq: a program request taken from the event queue: the request (-2:
// none), its options and map values.
struct DsifReq {
  int32_t request = -2;
  bool memory = false;    // load with memory
  bool gain = false;      // gain only
  int32_t newindex = 0;   // new-program index
  uint16_t map1 = 0;      // first map value
  int16_t map2 = 0;       // second map value
  int32_t state = -1;     // state value (-1: none)
};

class CoreDsif;

// DsifPage: the entry drawing and the per-tick handler of one display
// state (either may be empty).
struct DsifPage {
  void (*entry)(CoreDsif&) = nullptr;
  void (*handler)(CoreDsif&) = nullptr;
};

class CoreDsif : public DsifBase, public DsifFace {
 public:
  // Display states.
  enum State : int16_t {
    dsPROG = 0, dsLIST = 1, dsMAST = 2, dsMIDI = 3, dsDISK = 4, dsKERN = 5, dsMEMO = 6, dsLFOS = 7,
    dsGLOB = 8, dsFUNS = 9, dsEVFS = 10, dsENVS = 11, dsDYNS = 12, dsPRMS = 13, dsPARM = 14, dsABOUT = 15,
    dsTEST = 16, dsLIST2 = 17, dsPROG2 = 18, dsMAST2 = 19, dsPRO3 = 20, dsBOOT = 21, dsERRR = 22, dsBTCH = 23,
    dsBTCH2 = 24, dsACTN = 25,
  };
  static constexpr int32_t kStates = 26;
  static constexpr int32_t kMenus = 7;
  static constexpr int32_t kBatchLines = 8;
  static constexpr int32_t kPageCols = 58;
  // Host callback codes.
  static constexpr int32_t kCbBatch = 1;   // a batch step ended
  static constexpr int32_t kCbBooted = 2;  // the boot finished
  static constexpr int32_t kCbKey0 = 3;    // host key 0
  static constexpr int32_t kCbKey1 = 4;    // host key 1
  static constexpr int32_t kCbLoad = 0;    // a program read was posted
  static constexpr int32_t kCbPage = 6;    // the program page is shown

  // CoreDsif: the display of a context over its engine, event queue, blink
  // clock and skin; starts in the boot state with the batch thread running.
  explicit CoreDsif(const DsifArgs& args);
  ~CoreDsif() override;

  // make: the display maker the library entry hands the plug-in shell.
  static CoreHndl<DsifFace> make(const DsifArgs& args);

  // DsifFace.
  bool callb(int32_t code) override;
  void attach(bool on) override { attached_.store(on ? 1 : 0); }
  void update(bool editorOpen, bool contextFlag) override;
  // ready: slot loading is allowed: at once when the display does not wait
  // for a boot (bool 515 clear at construction), else once the boot ended.
  bool ready() const override;
  // booted: the boot states ended (the ready cell).
  bool booted() const { return ready_->value() != 0; }
  int32_t state() override;
  CoreSema& lock() override { return update_; }
  const CoreHndl<CoreEnln>& link() const override { return link_; }
  bool follow() const override { return follow_ != 0; }
  void scrst() override;
  // nxtst: posts a program read (LOADED, LOADING, NEWPROGRAM, MIDICHANNEL
  // as a 16-bit number, ACTION, NEXTSTEP "READPROGRAM"), calls the host
  // callback with code 0 and moves the pending state to 25; dynrl posts a
  // dynamic reload (LOADED, LOADING, ACTION, NEXTSTEP) without a callback.
  // A busy instance (bool 342) drops either. Neither waits: while a batch
  // is pending or running, a lock is busy or requests are already queued,
  // the request joins the queue.
  void nxtst(int32_t program, int32_t channel) override;
  void dynrl(const CoreStrg& what) override;
  void nxtsq(int32_t program, int32_t channel) override;
  bool drainq() override;
  // ldslt: loads slot n (0: program menu, n: set-up store n - 1) with the
  // chosen text: a program read, a preset's chunk or mix values, or a
  // set-up applied and handed to the engine.
  bool ldslt(CoreStrg text, int32_t slot) override;
  // mixpr: applies a mix preset document: each MIXk key (k from 1 to 128)
  // of its top-level PROGRAM node holding a finite number v sets host
  // parameter k to (v + 1) / 2 (double 156 at {k - 1, -1}).
  void mixpr(const CoreStrg& mix);
  // ldpnd: re-applies every set-up store from the engine's stored
  // selections (text 496), handing the results to the engine when `engine`
  // is set, and re-sends the shown popup menus.
  void ldpnd(bool notify, bool engine) override;
  CoreStrg findn(int32_t store, bool next) override;
  // postq: the queue of requests not yet posted.
  const DsifPost& postq() const noexcept { return postq_; }
  void mkgrd(CoreDgrd& grid) override { DsifBase::mkgrd(grid); }
  void mtrdt(CoreDgrd& grid) override { DsifBase::mtrdt(grid); }
  int32_t popn() override { return slots_->count(); }
  void poptg(int32_t i, CorePmtb* table, CoreSema* lock) override;
  CoreStrg mnutx(int32_t store, int32_t entry) override;

  // Popup-menu builders: `bldpm` walks the tree the engine exposes through
  // numbered settings (a selection per level, at most five levels);
  // `mntre` reads a "SETUP" document of nested "NODE"s (a "CATEGORY" is a
  // submenu, a "NAME" an entry) from a text setting.
  void bldpm(int32_t select, int32_t count, int32_t name, int32_t label, int32_t leaf, CorePopm& menu, int32_t level,
             CoreXmln* parent);
  void mntre(int32_t code, CorePopm& menu, CoreHndl<CoreXml_>& doc, const CoreXmln* node, CoreXmln* parent);
  // The set-up stores (an empty handle for an add-on without one) and the
  // popup-menu slot list.
  const std::vector<CoreHndl<CoreSetp>>& stores() const noexcept { return stores_; }
  CorePmsl& slots() { return *slots_; }
  bool resizemode() const noexcept { return resize_ != 0; }

  // pending / setpend: the pending state (read and written under the
  // update lock).
  int32_t pending();
  void setpend(int32_t s);
  // trans: the state an event leads to from a state (the state table).
  int32_t trans(int32_t from, const CoreStrg& event) { return table_->trans(from, event); }

  // Page table: the entry and handler of a state (later pages fill it).
  void page(int32_t state, DsifPage p);

  // dirls: the engine lists `folder` by `pattern` (texts 237 and 238,
  // command 239); `list` gets its entries (text 239 {i}), at most 4096.
  void dirls(CoreStrg folder, CoreStrg pattern, std::vector<CoreStrg>& list, int32_t& count);

  // drwsl: draws parameter slot s at column c, row y with bar style b
  // (0 or 1), highlighted or not, with a one- or two-character key.
  void drwsl(int16_t c, int16_t y, int16_t s, int16_t b, bool h, bool w);
  // label: a caption: `rest` in the body area, or, with a `first` part,
  // its first character in the title area and " " + `rest` after it.
  void label(CoreStrg first, CoreStrg rest, int16_t x, int16_t y);
  // EdLabel: a body caption and its cell.
  struct EdLabel {
    const CoreStrg* text;
    int16_t x, y;
  };
  // edlabels: the captions drawn in the body area.
  void edlabels(std::initializer_list<EdLabel> labels);
  // savms: SAVE: command 79 to the link's instance, and to every instance
  // through the display's engine when that engine is remote.
  void savms();
  // tgbtn: a two-text button at column 32 of `row` (the on text while
  // `state`); true when the tick's click hits the shown text.
  bool tgbtn(int16_t row, CoreStrg off, CoreStrg on, bool state, int16_t cx, int16_t cy);
  // skins: the skin files the master page offers.
  const std::vector<CoreStrg>& skins() const noexcept { return skins_; }
  // slotc: the control (0..7) a parameter slot drags, -1 for none.
  int16_t slotc(int16_t s);
  // The program page's view (true: detail, false: list) and its selected
  // parameter slot (-1: none).
  bool progview() const noexcept { return progview_; }
  int16_t selslot() const noexcept { return selslot_; }
  // rebuild: the program page rebuilds its popup menu on its next entry.
  bool rebuild() const noexcept { return rebuild_ != 0; }

  // Follower, envelope and dynamics pages.
  // smpus: a sample count in microseconds at the instance's sample rate
  // (int 44); the count itself at a rate of 0 or less.
  double smpus(int32_t count);
  // ussmp: microseconds (truncated to a whole number) as a sample count at
  // the instance's sample rate, the product taken in 64 bits; the whole
  // number itself when it is 0 or less or the rate is 0 or less.
  int32_t ussmp(double us);
  // The envelope follower (0..15) and the envelope (0..1) their pages show;
  // both keep their value when the page is left.
  int16_t evfindex() const noexcept { return evfidx_; }
  int16_t envindex() const noexcept { return envidx_; }

  // catls: fills `list` with the category texts (text 170 {i}) of the
  // count the int setting `code` reports, bounded by kListCats; `count`
  // gets the bounded count.
  void catls(std::vector<CoreStrg>& list, int32_t& count, int32_t code);
  static constexpr int32_t kListCats = 4096;  // most categories the list pages read
  // The list pages' browsing state: category depth, the first and the
  // selected category row, the ALL flag and the program cell table (three
  // columns of program numbers, -1 for an empty cell).
  int32_t catdepth() const noexcept { return catdepth_; }
  int32_t catfirst() const noexcept { return catfirst_; }
  int32_t catsel() const noexcept { return catsel_; }
  int32_t catcount() const noexcept { return catcount_; }
  bool listall() const noexcept { return listall_ != 0; }
  const std::vector<std::vector<int32_t>>& cells() const noexcept { return cells_; }

  // Edit pages: the rules every edit page shares. A draw part sets each view
  // up from the engine's current value and acknowledges it, so entering or
  // redrawing a page writes nothing; the per-tick part prints the title, runs
  // the pointer step, writes back only the views the user changed, and ends
  // with EXIT (and the page index on pages that show one source at a time).
  // The name lists option fields are made of.
  enum EdList : int16_t {
    edSources = 0,  // modulation sources: display names shown, names written
    edShapes = 1,   // one-argument shapes: names shown and written
    edOps = 2,      // two-argument operators: short names shown, full names written
  };
  static constexpr int16_t kEdTitleWidth = 48;  // the title line's width
  // edtitle: the page's title, padded with blanks to 48, at 0, 0 in the
  // title area.
  void edtitle(const CoreStrg& title);
  // edbuild: the view list rebuilt with n views (published, selector on,
  // highlight in the title area).
  void edbuild(int16_t n);
  // edptr: the pointer step: the tick's click and held flag select and drag
  // the views, which then follow the engine and are drawn.
  void edptr();
  // edset: view i's number set again (its range kept) to the engine's
  // value, unless it shows that value already (within the rounding of its
  // control); a value that differs from the acknowledged one reports a
  // change on the next tick.
  void edset(int16_t i, double value);
  // edack: view i acknowledged at the value the next tick will see (a
  // linked view reads its control back first).
  void edack(int16_t i);
  // edrange: view i as a number in lo..hi showing `value`; acknowledged.
  void edrange(int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, double lo, double hi, double value,
               bool integer = false, int16_t decimals = -1);
  // edopts: view i as n options showing `index` (kept within the list);
  // acknowledged.
  void edopts(int16_t i, int16_t x, int16_t y, int16_t w, const CoreStrg& unit, int32_t n, const CoreStrg* texts,
              int32_t index);
  // edlist: view i as an option field over a name list, showing the entry
  // named `text` (trimmed, any case; none: the first); acknowledged.
  void edlist(int16_t i, int16_t x, int16_t y, int16_t w, EdList list, const CoreStrg& text);
  // eddual: view i as an operand: the source list and a number in -1..1;
  // showing `value` when `constant`, else the source named `text`;
  // acknowledged.
  void eddual(int16_t i, int16_t x, int16_t y, int16_t w, bool constant, double value, const CoreStrg& text);
  // edengine: view i as an operand of width 7 read from the engine at `at`:
  // a constant (bool `isconst`) shows its number (`constant`), else the
  // source named by text `source`.
  void edengine(int16_t i, int16_t x, int16_t y, const CoreCidx& at, int32_t isconst, int32_t constant,
                int32_t source);
  // edname: the name an option field over `list` writes for its step (the
  // source name, the shape name, the operator's full name); empty for a
  // missing view or an empty list.
  CoreStrg edname(int16_t i, EdList list);
  // edoperand: the text an operand view writes: its number ("%G") while it
  // shows one, else its source name.
  CoreStrg edoperand(int16_t i);
  // edtext / ednum: the text of view i's chosen option, and that text read
  // as a number (0 for none).
  CoreStrg edtext(int16_t i);
  double ednum(int16_t i);
  // edval / edstep: view i's value and step index (0 for a missing view).
  double edval(int16_t i);
  int32_t edstep(int16_t i);
  // edfind: the first of n entries equal to `text` (both trimmed, any
  // case), 0 when none is.
  static int32_t edfind(const CoreStrg& text, int32_t n, const CoreStrg* list);
  // ednear: the option whose number is nearest to v as "%G" text (the first
  // of equally near ones).
  static int32_t ednear(double v, int32_t n, const CoreStrg* list);
  // edchg: view i changed since it was last acknowledged (asking
  // acknowledges it); false for a missing view.
  bool edchg(int16_t i);
  // edgrp: one of the views changed, asked in order: every one of them
  // when `every`, else up to the first change (the rest report later).
  bool edgrp(std::initializer_list<int16_t> views, bool every);
  // edexit: the EXIT button at 50, 0; a hit sets the event "PROG".
  bool edexit();
  // edindex: the page index: "<<" at 50, 1 and ">>" at 55, 1 move `index`
  // by one within 0..max (a change asks for a redraw), and index + 1 at
  // 53, 1; true on a change.
  bool edindex(int16_t& index, int16_t max);
  // The display's source names as the panel shows them.
  const std::vector<CoreStrg>& srcdisplay() const noexcept { return srcdisplay_; }

  // User parameters. nthpr: the n-th parameter (from 0) whose visibility
  // (bool 196) is `visible`, -1 when there are fewer. prmnm: a parameter's
  // name for the list (its label, cut to 6 characters and ".." when longer
  // than 8, else "<" + its operator + ">", the operator cut to 4 and ".."
  // when longer than 6; "UNDEFINED" outside 0..15). mvprm: moves the
  // selected parameter to the place of the next one of the same visibility
  // up or down, wrapping (command 205 at {that one, selected}), and
  // returns where it went; nothing is sent, and the selection comes back,
  // for a selection outside 0..15 or a parameter alone in its column.
  int16_t nthpr(int16_t n, bool visible);
  CoreStrg prmnm(int16_t index);
  int16_t mvprm(int16_t selected, bool up);
  // prmrow: the selected user parameter (outside 0..15: none).
  int16_t prmrow() const noexcept { return prmrow_; }

  // Input intake (inside a tick, under the update lock).
  bool click(int16_t& col, int16_t& row, int32_t& px, int32_t& py, bool& held);
  bool bypev();
  void wheel();
  int32_t evpmp(DsifReq& out);
  void selpm(int16_t state);
  void drwpm(bool changed, bool draw);

  // Per-tick values the pages read and set.
  CoreStrg event;         // transition event of the tick
  int16_t clickx = 0;     // click column of the tick (0: none)
  int16_t clicky = 0;     // click row of the tick
  bool redraw = false;    // redraw the page on the next tick
  std::atomic<bool> progshown{false};  // the program page is drawn

  // Geometry and flags kept from the skin and the engine.
  int16_t cols() const noexcept { return cols_; }
  int16_t rows() const noexcept { return rows_; }
  int16_t statusw() const noexcept { return statusw_; }
  bool compact() const noexcept { return compact_ != 0; }
  bool edit() const noexcept { return edit_ != 0; }
  bool menumode() const noexcept { return menumode_ != 0; }
  bool exclusion() const noexcept { return exclusion_ != 0; }
  int32_t priority() const noexcept { return priority_.load(); }
  int32_t current() const noexcept { return cur_; }
  const std::vector<int32_t>& proglist() const noexcept { return proglist_; }
  CorePgmn& menu(int32_t i) { return *menus_[static_cast<std::size_t>(i)]; }
  CorePgmn* curmenu() const noexcept { return curmenu_; }
  const CoreHndl<CoreVlst>& views() const noexcept { return views_; }
  const CoreHndl<CoreTlog>& batchlog() const noexcept { return blog_; }
  const std::vector<CoreStrg>& sources() const noexcept { return srcnames_; }
  const std::vector<CoreStrg>& shapes() const noexcept { return shpnames_; }
  int32_t opcount() const noexcept { return opcount_; }
  int32_t resets() const noexcept { return resets_.load(); }

  // batchstep: one wake-up of the batch thread after its wait (tests run it
  // on a display whose thread they stopped).
  void batchstep();
  // quit: asks the batch thread to end and wakes it.
  void quit() noexcept;

 private:
  // run: the batch thread's body: a batch step after each quiet time, until
  // quit.
  void run();
  int16_t geom(int32_t i, int16_t dflt) const;
  void redrawpage(int32_t s);
  void boot(bool editorOpen);
  bool bootstage();
  void batchscreen();
  void common(bool contextFlag, bool changed);
  void request(const DsifReq& q);
  void status();
  void tail();
  void fail(const char* where);
  void setups();
  bool batchdue() const noexcept;
  bool trypost(const DsifPost::Item& it, bool queued);
  void post(const DsifPost::Item& it);
  void loaded();
  bool ldprog(const CoreStrg& text);
  // The program page (states 0, 18 and 20).
  void progpages();
  CoreStrg progname();
  void progentry(bool main);
  void proghandler(bool main);
  void progdetail(bool main);
  void proglistview();
  int16_t progtop(int16_t top, int16_t namerow, int32_t p);
  const CoreStrg& progrates(bool& differ);
  bool progfield(int32_t p, bool always);
  void progslots(int16_t first, int16_t split);
  void progload(int32_t n, const char* step);
  int32_t slotentry(int16_t s);
  // The program page's number texts, each kept with the values it was made
  // from and made again on the tick one of them differs (the values are
  // read every tick; a text is never shown for values it was not made
  // from).
  enum ProgKept : int16_t { pkSmp = 0, pkKrn, pkPrf, pkGainIn, pkGainOut, pkIndex, pkRates, pkCount };
  struct ProgText {
    bool made = false;
    int64_t a = 0;
    CoreStrg text;
  };
  std::array<ProgText, pkCount> progtexts_{};
  // progtext: kept text k for the value a, made by `make` when it differs
  // (and on every call while not `keep`).
  template <class Make>
  const CoreStrg& progtext(ProgKept k, int64_t a, Make make, bool keep = true);
  // slotentries: the entries n slots show (slotentry of 0..n-1), each
  // entry's shown flag read once.
  void slotentries(int32_t* out, int32_t n);
  // drwentry: drwsl for the entry i a slot shows (-1: none); the slot's
  // line is blanked first when `clear`.
  void drwentry(int16_t c, int16_t y, int32_t i, int16_t b, bool h, bool w, bool clear = true);
  // The disk and kernel pages (states 4 and 5).
  void diskpages();
  void diskentry();
  void diskhandler();
  void kernentry();
  void kernhandler();
  // The list pages (states 1 and 17).
  void listpages();
  void listhandler(bool full);
  void listcats(bool full);
  void listload(int32_t n);
  // The global, LFO and function pages (states 8, 7 and 9).
  void globpages();
  void globentry();
  void globhandler();
  void globrate(bool entry);
  void globsmooth();
  void lfoentry();
  void lfohandler();
  void funentry();
  void funhandler();
  // The master pages (states 2 and 19) and the MIDI page (state 3).
  void mastpages();
  void mastentry(bool full);
  void masthandler(bool full);
  void midientry();
  void midihandler();
  // The follower and envelope pages (states 10 and 11) and the dynamics
  // page (state 12).
  void evfpages();
  void efentry(bool env);
  void efhandler(bool env);
  int32_t efsamples(int16_t view);
  void dynentry();
  void dynhandler();
  // The memory page (state 6), the about page (15) and the test page (16).
  void memopages();
  void memoentry();
  void memohandler();
  void abouthandler();
  void testentry();
  void testhandler();
  // progline: the status line of program n on row R - 2: its number, the
  // loaded program's name and the start of its description.
  void progline(int32_t n);
  // The user-parameter list (state 13) and editor (state 14).
  void prmspages();
  void prmsentry();
  void prmshandler();
  void parmentry();
  void parmhandler();

  CoreHndl<CoreEngn> engine_;
  CoreHndl<CoreEvtq> queue_;
  CoreHndl<CoreSkin> skin_;
  CtrlFace* ctrl_;
  CapiCall* callback_;
  int64_t context_;
  uint8_t active_;
  uint8_t follow_;
  std::atomic<uint8_t> attached_{0};
  // The context flag the current tick was given: while set, pages offer
  // resources only (the disk page no selection and no buttons).
  uint8_t tickflag_ = 0;

  int16_t cols_ = kPageCols;
  int16_t rows_ = 14;
  int16_t statusw_ = 49;
  int16_t lower_ = 3;
  uint8_t compact_ = 0;
  uint8_t edit_ = 0;
  uint8_t menumode_ = 0;
  uint8_t exclusion_ = 0;
  uint8_t lazyload_ = 0;
  uint8_t fromdef_ = 0;
  uint8_t lazyscan_ = 0;
  uint8_t waitload_ = 0;
  int32_t preset_ = 0;
  int16_t colour_ = 0;
  int16_t kernels_ = 0;
  std::atomic<int32_t> priority_{-1};  // the batch thread's priority (set by LOADER PR)
  std::vector<CoreStrg> skins_;

  std::vector<CoreStrg> srcdisplay_, srcnames_, shpnames_, shpshort_, opshort_, opnames_;
  int32_t opcount_ = 0;
  std::vector<int32_t> proglist_;
  std::vector<std::vector<int32_t>> cells_;
  std::vector<CoreStrg> labels_;
  std::array<CoreHndl<CorePgmn>, kMenus> menus_;
  CorePgmn* curmenu_ = nullptr;
  // The menu line's centred texts, each with the entry text it was made from.
  struct MenuText {
    bool made = false;
    CoreStrg text;
    CoreStrg centred;
  };
  std::array<MenuText, CorePgmn::kPositions> menutexts_{};
  std::array<DsifPage, kStates> pages_{};
  CoreHndl<CoreStte> table_;
  CoreHndl<CoreVlst> views_;
  CoreHndl<CoreFlst> fields_;
  std::array<CoreLbar, 2> bars_{};
  CoreHndl<CoreMbox> ready_;
  CoreHndl<CoreTlog> blog_;
  std::vector<CoreStrg> blines_;
  CoreHndl<CoreEvnt> bevent_;
  CoreSema update_, reload_, batch_;

  int16_t cur_ = dsBOOT;
  int16_t pend_ = dsBOOT;
  std::atomic<uint8_t> batchdue_{0};
  uint8_t pairkey_ = 1;   // pairing toggle of kinds 4 and 5
  uint8_t pairbyp_ = 1;   // pairing toggle of kind 2
  bool held_ = false;
  int32_t clickpx_ = 0, clickpy_ = 0, pointx_ = 0, pointy_ = 0;
  bool failed_ = false;   // a batch or tick failure was logged

  std::vector<CoreHndl<CoreSetp>> stores_;
  CoreHndl<CorePmsl> slots_;
  uint8_t resize_ = 0;
  double resizevalue_ = 0.0;
  CoreStrg resizeoriginal_;

  DsifPost postq_;
  bool progview_ = true;   // program page: detail view
  int16_t selslot_ = -1;   // program page: selected parameter slot
  uint8_t rebuild_ = 1;    // the program page rebuilds its popup menu
  uint8_t pageflag_ = 0;   // a popup menu was built from the engine's codes
  std::atomic<int32_t> resets_{0};
  std::vector<CoreStrg> files_;   // the file list of the disk page
  int32_t filecount_ = 0;
  // List pages.
  int32_t catdepth_ = 0;            // category depth (0 to 2)
  int32_t catcount_ = 0;            // category count of the current level
  int32_t catfirst_ = 0;            // category shown on the first row
  int32_t catsel_ = 0;              // selected category
  std::array<int32_t, 2> catsaved_{};  // selections of depths 0 and 1
  std::array<CoreStrg, 3> cattext_{};  // filter text of each depth
  std::vector<CoreStrg> catlist_;   // category texts of the current level
  uint8_t listall_ = 0;             // all programs, no category column
  // Follower and envelope pages.
  int16_t evfidx_ = 0;              // follower shown
  int16_t envidx_ = 0;              // envelope shown
  // The time views of the page shown: the sample count each was drawn
  // from and the value it showed, so a time the user left alone is written
  // back as the count it came from, not as a conversion that may lose a
  // sample each time.
  struct EfTime {
    int16_t view = -1;
    int32_t count = 0;
    double shown = 0.0;
  };
  std::array<EfTime, 4> times_{};
  // Memory and test pages.
  CoreStrg version_;                // the name SAVEAS saves a new version under
  int32_t testperiod_ = 10;         // ticks between two loads of the test page
  int32_t testcycle_ = 2000;        // highest program number the test cycles to
  int32_t testcount_ = 10;          // ticks left until the next load
  // User-parameter pages.
  int16_t prmrow_ = 0;              // the selected parameter (pages that have none set -1)
  int16_t prmshown_ = 0;            // the parameter the list last drew as selected
  uint8_t prmdrag_ = 0;             // a drag that started on a list row is in progress
  int32_t prmdragx_ = 0;            // where it started, or last moved the parameter
  int32_t prmdragy_ = 0;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
