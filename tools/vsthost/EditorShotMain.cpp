// talvon-editor-shot: opens an effect's editor in the test host's own window
// and saves what the window shows as a PNG file.
//
//   talvon-editor-shot --library <effect.so> --out <editor.png>
//                      [--program <name>] [--in <signal.wav>] [--area <x,y,w,h>]
//                      [--rest-area <x,y,w,h> [--rest-out <rest.png>]]
//
// The window is made on the X display of the environment. With --program the
// effect is given that program before its editor opens, and the picture waits
// until the effect names it. With --in the signal is played through the
// effect (repeated, at the pace of its sample rate) while the editor runs, so
// that the meters show it when the picture is taken. With --area the picture
// waits until that rectangle of the window (the editor's display, say) shows
// more than one colour, that is until something is written there, and the
// run fails when it never does. With --rest-area (and --in) that rectangle
// (the meters, say) must show the signal and come back to rest after it: its
// picture before the signal starts (once it stays the same) is the picture
// at rest; the picture is taken once the signal has changed it, and the run
// fails when the signal never does, or when, once the screenshot is written,
// silence played at the same pace does not bring it back within 20 s.
// With --rest-out the window is saved there too once it has come back.
//
// The editor is pumped until its picture (the area's, when one is given,
// since meters following a signal never stand still) stays the same for a
// while (bounded, 30 s), then the screenshot is written. Errors (no library,
// no editor, no display, no picture, no program of that name, an unreadable
// signal, an empty area) are printed and give exit status 1; a command line
// that cannot be understood gives 2.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/vsthost/HostWindow.h"
#include "tools/vsthost/VstHost.h"
#include "tools/wavfile/WavFile.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: talvon-editor-shot --library <effect.so> --out <editor.png>\n"
               "                          [--program <name>] [--in <signal.wav>] [--area <x,y,w,h>]\n"
               "                          [--rest-area <x,y,w,h> [--rest-out <rest.png>]]\n");
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "talvon-editor-shot: %s\n", what.c_str());
  return 1;
}

struct Area {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// parseArea: "x,y,w,h" with non-negative numbers and a positive size.
std::optional<Area> parseArea(const std::string& text) {
  Area a;
  int32_t* fields[4] = {&a.x, &a.y, &a.w, &a.h};
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t end = k < 3 ? text.find(',', at) : text.size();
    if (end == std::string::npos || end == at || end - at > 5) return std::nullopt;
    int32_t v = 0;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    *fields[k] = v;
    at = end + 1;
  }
  if (a.w <= 0 || a.h <= 0) return std::nullopt;
  return a;
}

// pixels: the area's pixels in a capture `w` x `h` (empty when it does not
// lie inside).
std::vector<uint32_t> pixels(const std::vector<uint32_t>& px, int32_t w, int32_t h, const Area& a) {
  std::vector<uint32_t> out;
  if (a.x + a.w > w || a.y + a.h > h || px.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return out;
  for (int32_t y = a.y; y < a.y + a.h; ++y)
    for (int32_t x = a.x; x < a.x + a.w; ++x) out.push_back(px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]);
  return out;
}

bool written(const std::vector<uint32_t>& area) {
  return !area.empty() && std::any_of(area.begin(), area.end(), [&](uint32_t p) { return p != area.front(); });
}

}  // namespace

int main(int argc, char** argv) {
  std::string library, out, program, signal, restOut;
  std::optional<Area> area, rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--library") {
      library = argv[++i];
    } else if (a == "--out") {
      out = argv[++i];
    } else if (a == "--program") {
      program = argv[++i];
    } else if (a == "--in") {
      signal = argv[++i];
    } else if (a == "--area") {
      area = parseArea(argv[++i]);
      if (!area) return usage();
    } else if (a == "--rest-area") {
      rest = parseArea(argv[++i]);
      if (!rest) return usage();
    } else if (a == "--rest-out") {
      restOut = argv[++i];
    } else {
      return usage();
    }
  }
  if (library.empty() || out.empty() || (rest && signal.empty()) || (!restOut.empty() && !rest)) return usage();

  std::string error;
  WavFile in;
  if (!signal.empty() && !in.read(signal, error)) return fail(error);
  if (!signal.empty() && in.frames() <= 0) return fail("the signal " + signal + " holds no frames");
  vsthost::HostScript script;
  if (!signal.empty()) script.rate = in.rate;
  const int32_t block = 256;
  script.block = block;
  auto host = vsthost::VstHost::load(library, error, script);
  if (host == nullptr) return fail(error);
  host->open();
  if (!host->hasEditor()) return fail("the effect has no editor");
  int32_t index = -1;
  if (!program.empty()) {
    index = host->findProgram(program);
    if (index < 0) return fail("the effect has no program named '" + program + "'");
  }
  const bool playing = !signal.empty() && host->numOutputs() > 0;
  if (playing) {
    host->setRate(in.rate);
    host->setBlock(block);
  }
  if (index >= 0) host->setProgram(index);
  if (playing) host->resume();
  int32_t w = 0, h = 0;
  if (!host->editorRect(w, h)) return fail("the editor reports no size");
  if (area && (area->x + area->w > w || area->y + area->h > h)) return fail("the area lies outside the editor");
  if (rest && (rest->x + rest->w > w || rest->y + rest->h > h)) return fail("the rest area lies outside the editor");
  auto win = vsthost::HostWindow::open(w, h, "", error);
  if (win == nullptr) return fail(error);
  if (!host->openEditor(win->id())) return fail("the editor did not open");

  // The signal, block by block and repeated, at the pace of its rate.
  const auto nin = static_cast<size_t>(std::max(host->numInputs(), 0));
  const auto nout = static_cast<size_t>(host->numOutputs());
  std::vector<std::vector<float>> ib(nin, std::vector<float>(block)), ob(nout, std::vector<float>(block));
  std::vector<float*> ip(nin), op(nout);
  for (size_t c = 0; c < nin; ++c) ip[c] = ib[c].data();
  for (size_t c = 0; c < nout; ++c) op[c] = ob[c].data();
  int64_t pos = 0;
  bool quiet = false;  // silence in place of the signal
  auto start = std::chrono::steady_clock::now();
  auto play = [&](std::chrono::steady_clock::time_point until) {
    while (playing) {
      const auto due = start + std::chrono::duration<double>(static_cast<double>(pos) / in.rate);
      if (due > until) return;
      for (size_t c = 0; c < nin; ++c) {
        const std::vector<double>& src = in.channels[std::min(c, in.channels.size() - 1)];
        for (int32_t i = 0; i < block; ++i)
          ib[c][static_cast<size_t>(i)] =
              quiet ? 0.0f : static_cast<float>(src[static_cast<size_t>((pos + i) % in.frames())]);
      }
      host->process(ip.data(), op.data(), block);
      pos += block;
    }
  };
  // pumpOnce: 10 ms of the editor (and of audio, at its pace, with
  // `audio`); the window's picture then, cw x ch.
  int32_t cw = 0, ch = 0;
  auto pumpOnce = [&](bool audio) {
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    if (audio) play(next);
    host->idleEditor();
    win->pump();
    std::vector<uint32_t> px = win->capture(cw, ch);
    std::this_thread::sleep_until(next);
    return px;
  };

  // The rest area before the signal: pumped without audio until 20 rounds
  // in a row show the same picture (at most 10 s).
  std::vector<uint32_t> atRest;
  if (rest) {
    int still = 0;
    for (int r = 0; r < 1000 && still < 20; ++r) {
      const std::vector<uint32_t> shot = pumpOnce(false);
      std::vector<uint32_t> px = pixels(shot, cw, ch, *rest);
      still = !px.empty() && px == atRest ? still + 1 : 0;
      atRest = std::move(px);
    }
    if (still < 20) return fail("the rest area never stood still before the signal");
    start = std::chrono::steady_clock::now();
  }
  bool moved = false;  // the signal changed the rest area

  // Pumped until 20 rounds in a row show the same picture (of the area when
  // one is given, written there, the program named, the rest area changed
  // by the signal), for at most 30 s.
  std::vector<uint32_t> last;
  int same = 0;
  bool named = index < 0, shown = !area;
  for (int r = 0; r < 3000 && same < 20; ++r) {
    std::vector<uint32_t> px = pumpOnce(true);
    if (rest && !moved) moved = pixels(px, cw, ch, *rest) != atRest;
    if (!named) named = host->program() == index;
    if (area) px = pixels(px, cw, ch, *area);
    if (area) shown = written(px);
    same = named && shown && (!rest || moved) && !px.empty() && px == last ? same + 1 : 0;
    last = std::move(px);
  }
  const bool ok = same >= 20 && win->writePng(out);
  // Silence until the rest area shows its picture at rest again.
  bool back = !rest;
  if (rest && ok && moved) {
    quiet = true;
    for (int r = 0; r < 2000 && !back; ++r) {
      const std::vector<uint32_t> shot = pumpOnce(true);
      back = pixels(shot, cw, ch, *rest) == atRest;
    }
  }
  const bool restSaved = restOut.empty() || (back && win->writePng(restOut));
  host->closeEditor();
  win->pump();
  if (playing) host->suspend();
  host->close();
  if (!named) return fail("the effect never named the program '" + program + "'");
  if (!shown) return fail("nothing was ever written in the area");
  if (!ok) return fail("no steady picture of the editor could be saved");
  if (rest && !moved) return fail("the signal never changed the rest area");
  if (!back) return fail("the rest area did not come back to rest in silence");
  if (!restSaved) return fail("the picture at rest could not be saved");
  std::printf("editor: %d x %d saved to %s\n", w, h, out.c_str());
  return 0;
}
