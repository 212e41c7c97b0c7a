// talvon-editor-shot: opens an effect's editor in the test host's own window
// and saves what the window shows as a PNG file.
//
//   talvon-editor-shot --library <effect.so> --out <editor.png>
//
// The window is made on the X display of the environment. The editor is
// pumped until its picture stays the same for a while (bounded), then the
// screenshot is written. Errors (no library, no editor, no display, no
// picture) are printed and give exit status 1; a command line that cannot be
// understood gives 2.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/vsthost/HostWindow.h"
#include "tools/vsthost/VstHost.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: talvon-editor-shot --library <effect.so> --out <editor.png>\n");
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "talvon-editor-shot: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string library, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--library") {
      library = argv[++i];
    } else if (a == "--out") {
      out = argv[++i];
    } else {
      return usage();
    }
  }
  if (library.empty() || out.empty()) return usage();

  std::string error;
  auto host = vsthost::VstHost::load(library, error);
  if (host == nullptr) return fail(error);
  host->open();
  if (!host->hasEditor()) return fail("the effect has no editor");
  int32_t w = 0, h = 0;
  if (!host->editorRect(w, h)) return fail("the editor reports no size");
  auto win = vsthost::HostWindow::open(w, h, "", error);
  if (win == nullptr) return fail(error);
  if (!host->openEditor(win->id())) return fail("the editor did not open");

  // Pumped until 20 rounds in a row show the same picture, for at most 10 s.
  std::vector<uint32_t> last;
  int same = 0;
  for (int round = 0; round < 1000 && same < 20; ++round) {
    host->idleEditor();
    win->pump();
    int32_t cw = 0, ch = 0;
    std::vector<uint32_t> px = win->capture(cw, ch);
    same = !px.empty() && px == last ? same + 1 : 0;
    last = std::move(px);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool ok = same >= 20 && win->writePng(out);
  host->closeEditor();
  win->pump();
  host->close();
  if (!ok) return fail("no steady picture of the editor could be saved");
  std::printf("editor: %d x %d saved to %s\n", w, h, out.c_str());
  return 0;
}
