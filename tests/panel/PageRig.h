#pragma once
// PageRig: a page of the display over a one-instance fake engine whose
// controls echo (188 answers the last 190 in the log, which is therefore
// never cleared: a mark starts what the checks read), with the editor's
// event queue for clicks and keys and a host callback that records its
// events (`pagecalls`); the batch thread is not started. Views
// are moved through the selector control, fields are typed into, and the
// calls the page made are read back as texts; the editor's pointer record
// is handed to `msgs` (PanelRig's `pointer`).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"

// pagekey: the editor's key event for character k.
inline EvtqRec pagekey(char k) {
  EvtqRec r;
  r.kind = 1;
  std::memcpy(&r.value, &k, 1);
  return r;
}

// pagecalls: the host callback's events of the rigs' displays, in order.
inline std::vector<int32_t>& pagecalls() {
  static std::vector<int32_t> calls;
  return calls;
}
inline bool pagecall(int64_t, int32_t event) {
  pagecalls().push_back(event);
  return true;
}

struct PageRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  CapiCall callback = &pagecall;
  std::unique_ptr<CoreDsif> d;
  std::size_t from = 0;

  PageRig() { f.echo(FakeOp::getbd, 188, FakeOp::setbd, 190); }

  // make: a display over `engine` with a skin of the test's own (an
  // editing skin reaches instance 0 itself, past the engine's routing).
  std::unique_ptr<CoreDsif> make(const CoreHndl<CoreEngn>& engine, bool editing) {
    return paneldsif(
        engine,
        panelskin(dir.path(), std::string("<SKIN><GLOBAL></GLOBAL>") + (editing ? "<EDIT>1</EDIT>" : "") + "</SKIN>"),
        {.clock = &clock, .messages = &msgs, .queue = queue, .callback = &callback, .context = 7});
  }
  // show: the display on `state` after its entry tick; the mark follows it.
  // flag: the context flag every tick is given.
  void show(int16_t state, bool flag = false) {
    d = make(f.engine, true);
    d->setpend(state);
    tick(flag);
    mark();
  }
  void mark() { from = f.log().size(); }
  // since: the calls logged after the mark.
  std::vector<FakeCall> since() {
    const std::vector<FakeCall> all = f.log();
    return std::vector<FakeCall>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  int count(FakeOp op, int32_t code) {
    int n = 0;
    for (const FakeCall& c : since()) n += c.op == op && c.code == code ? 1 : 0;
    return n;
  }
  std::vector<FakeCall> calls(FakeOp op, int32_t code) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : since())
      if (c.op == op && c.code == code) out.push_back(c);
    return out;
  }
  void tick(bool flag = false) { d->update(false, flag); }
  void click(int32_t col, int32_t row) {
    queue->push(panelclick(col, row));
    tick();
  }
  // type: a click on a field, then its keys; two ticks take them.
  void type(int32_t col, int32_t row, const std::string& keys) {
    click(col, row);
    for (char k : keys) queue->push(pagekey(k));
    tick();
    tick();
  }
  // edit: selects view i of n through the selector control, then moves it
  // to the unipolar position u; the page sees the change on the next tick.
  void edit(int16_t i, int16_t n, double u) {
    CoreCidx sel{0, -1};
    d->link()->setbd(190, 2.0 * ((i + 0.5) / n) - 1.0, &sel);
    tick();
    CoreCidx ctl{1, -1};
    d->link()->setbd(190, 2.0 * u - 1.0, &ctl);
  }
  // posted: the action attributes sent, as "key=value".
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    std::string key;
    for (const FakeCall& c : since()) {
      if (c.op != FakeOp::setbs) continue;
      if (c.code == 223) key = c.text;
      if (c.code == 224) out.push_back(key + "=" + c.text);
    }
    return out;
  }
  // sets: the logged sets of `op` and `code` as "index,sub=value" (texts
  // for text sets).
  std::vector<std::string> sets(FakeOp op, int32_t code) {
    std::vector<std::string> out;
    for (const FakeCall& c : calls(op, code))
      out.push_back(std::to_string(c.index) + "," + std::to_string(c.sub) + "=" +
                    (op == FakeOp::setbs ? c.text : std::to_string(c.value)));
    return out;
  }
  std::string row(int x, int y, int n) { return rowtext(*d->screen(), x, y, n); }
};
