// Document reading and writing speed on a document of about 1 MB: parsing
// and writing the XML form (compact and indented) and the JSON form, in
// bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/documents/CoreXml_.h"

namespace {

// A program-like document: sections of keyed values, some nested, with runs
// of equal names, grown until its compact XML text reaches `bytes`.
CoreXmln* makeDoc(std::size_t bytes) {
  CoreXmln* root = new CoreXmln("ROOT");
  CoreXmln* prog = new CoreXmln("PROGRAM");
  root->addch(prog);
  // A running estimate added up from fixed lengths, not from measured text: each section adds 12 *
  // 31 + 4 * 48 = 564 bytes, so a request of 1 << 20 ends after 1860 sections. The tags of the
  // section and of SUB are left out of the count.
  std::size_t size = 0;
  for (int s = 0; size < bytes; ++s) {
    // Every third section, starting with s = 0, is a VECTORSET and the two after it are ELEMENTs.
    CoreXmln* sect = new CoreXmln(s % 3 ? "ELEMENT" : "VECTORSET");
    for (int k = 0; k < 12; ++k) {
      CoreXmln* key = new CoreXmln(std::string("PARAM" + std::to_string(k)).c_str());
      // The value is a child node constructed from the text itself: s = 1 and k = 2 give "2.370000
      // dB", as std::to_string prints six decimals.
      key->addch(new CoreXmln(std::string(std::to_string(s * 0.37 + k) + " dB").c_str()));
      sect->addch(key);
      size += 2 * 7 + 5 + 12;
    }
    CoreXmln* sub = new CoreXmln("SUB");
    for (int v = 0; v < 4; ++v) {
      CoreXmln* vec = new CoreXmln("VEC");
      vec->addch(new CoreXmln("C:\\kernels\\hall_long_stereo.wav"));
      sub->addch(vec);
      size += 48;
    }
    sect->addch(sub);
    prog->addch(sect);
  }
  return root;
}

struct Fixture {
  CoreXml_ doc;
  std::string xml, xmlIndented, json;
  Fixture() {
    doc.setrt(makeDoc(1 << 20));
    xml = doc.text(false, false, false).text();
    xmlIndented = doc.text(true, false, false).text();
    json = doc.text(true, false, true).text();
  }
};

Fixture& fixture() {
  // Built on the first call and kept for the whole run, so repeated calls of the benchmark
  // functions share one document; callers fetch it before their timed loop.
  static Fixture f;
  return f;
}

void parseBench(benchmark::State& state, const std::string& text) {
  const CoreStrg t(text.c_str());
  for (auto _ : state) {
    // A new document each pass, so its construction and destruction are timed along with the
    // parse.
    CoreXml_ doc;
    benchmark::DoNotOptimize(doc.parse(t));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseXml(benchmark::State& state) { parseBench(state, fixture().xml); }
void BM_ParseXmlIndented(benchmark::State& state) { parseBench(state, fixture().xmlIndented); }
void BM_ParseJson(benchmark::State& state) { parseBench(state, fixture().json); }

void writeBench(benchmark::State& state, bool indent, bool json) {
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const CoreStrg t = f.doc.text(indent, false, json);
    // The document stays the same between passes, so the length from the last one serves for all
    // of them in the rate below.
    bytes = static_cast<std::size_t>(t.size());
    benchmark::DoNotOptimize(t.text());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_WriteXml(benchmark::State& state) { writeBench(state, false, false); }
void BM_WriteXmlIndented(benchmark::State& state) { writeBench(state, true, false); }
void BM_WriteJson(benchmark::State& state) { writeBench(state, true, true); }

}  // namespace

BENCHMARK(BM_ParseXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseXmlIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXmlIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);
