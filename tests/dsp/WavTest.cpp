// WAV reader and writer: files made here in every coding and chunk order,
// files written by sox, a malformed-file corpus, and the whole-file load.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/CoreWavr.h"
#include "engine/documents/CoreWavw.h"
#include "engine/dsp/WavLoad.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/NumUtil.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the low 16 bits, low byte first, and drops the rest, so 0x1234 becomes 34 12. add32
// relies on that when it passes its value unmasked.
void add16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void add32(Bytes& b, uint32_t v) {
  add16(b, v);
  add16(b, v >> 16);
}
void add64(Bytes& b, uint64_t v) {
  add32(b, static_cast<uint32_t>(v));
  add32(b, static_cast<uint32_t>(v >> 32));
}
// Reads exactly four characters, so shorter names need padding, as in "fmt " with its trailing
// space.
void addId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(id[i]));
}

// Sample codings of the table.
enum class Coding { u8, s16, s24, s32, f32, f64 };
struct Format {
  Coding coding;
  uint16_t tag;  // format tag written to the file
  int bits;
};

// raw integer (or float bit) values of frame f, channel c: a spread over the
// whole range, extremes included.
int64_t rawValue(Coding k, int f, int c) {
  // The float codings share the 32-bit row; their samples come from floatValue instead.
  const int64_t lo[] = {0, -32768, -8388608, INT32_MIN};
  const int64_t hi[] = {255, 32767, 8388607, INT32_MAX};
  const int idx = k == Coding::u8 ? 0 : k == Coding::s16 ? 1 : k == Coding::s24 ? 2 : 3;
  // Frame 0 carries the extremes: the lowest value on channel 0 and the highest on the others.
  if (f == 0) return c == 0 ? lo[idx] : hi[idx];
  const uint64_t span = static_cast<uint64_t>(hi[idx] - lo[idx]) + 1;
  // A multiplicative spread, reproducible without a generator. For 16 bits, frame 1, channel 0,
  // the product modulo 65536 is 27923, giving -4845.
  return lo[idx] + static_cast<int64_t>((uint64_t{2654435761u} * (f * 2 + c + 1)) % span);
}
double floatValue(int f, int c) {
  // Both values are denormal as 32-bit floats but ordinary as doubles, so expected gives 0 for f32
  // and the value itself for f64.
  if (f == 1) return c == 0 ? 1e-40 : -1e-42;  // denormal floats read as 0
  return std::sin(f * 0.37 + c) * 0.9;
}

// expected: what the reader gives for frame f, channel c.
double expected(const Format& fm, int f, int c) {
  // Dividing by the largest positive value makes that value exactly 1, so the lowest one lands
  // just beyond -1: 16-bit -32768 reads as about -1.00003 and 8-bit 0 as -128/127.
  switch (fm.coding) {
    case Coding::u8: return (rawValue(fm.coding, f, c) - 128) / 127.0;
    case Coding::s16: return rawValue(fm.coding, f, c) / 32767.0;
    case Coding::s24: return rawValue(fm.coding, f, c) / 8388607.0;
    case Coding::s32: return rawValue(fm.coding, f, c) / 2147483647.0;
    case Coding::f32: return f == 1 ? 0.0 : static_cast<double>(static_cast<float>(floatValue(f, c)));
    case Coding::f64: return floatValue(f, c);
  }
  // Reached only with a value outside the enum.
  return 0;
}

// Builds the body of the data chunk with the channels interleaved frame by frame. rawValue and
// floatValue also feed expected, so what is written and what is awaited cannot drift apart.
Bytes samples(const Format& fm, int frames, int channels) {
  Bytes b;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const int64_t v = rawValue(fm.coding, f, c);
      switch (fm.coding) {
        case Coding::u8: b.push_back(static_cast<unsigned char>(v)); break;
        case Coding::s16: add16(b, static_cast<uint32_t>(v)); break;
        case Coding::s24:
          // The conversion to unsigned keeps the two's complement bits: -8388608 becomes
          // 0xFF800000, whose low three bytes are written as 00 00 80.
          add16(b, static_cast<uint32_t>(v));
          b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> 16));
          break;
        case Coding::s32: add32(b, static_cast<uint32_t>(v)); break;
        case Coding::f32: {
          const float x = static_cast<float>(floatValue(f, c));
          uint32_t u;
          // Copies the bit pattern, since a numeric conversion would lose the fraction.
          std::memcpy(&u, &x, 4);
          add32(b, u);
          break;
        }
        case Coding::f64: {
          const double x = floatValue(f, c);
          uint64_t u;
          std::memcpy(&u, &x, 8);
          add64(b, u);
          break;
        }
      }
    }
  return b;
}

// Layout options of a generated file.
struct Layout {
  // Selects 16-byte chunk ids with 64-bit sizes instead of the RIFF form. makeWav does not consult
  // dataFirst in that branch.
  bool w64 = false;
  bool listFirst = false;   // an odd-sized LIST chunk before the format chunk
  bool factBetween = false;  // a fact chunk between format and data
  bool extensible = false;   // WAVE_FORMAT_EXTENSIBLE format chunk
  bool dataFirst = false;    // data before format (not found)
  bool fmt18 = false;        // 18-byte format chunk (extension size field)
};

// Gives 16 bytes in the plain form, 18 with the empty extension size and 40 in the extensible
// form. The malformed-file test patches fields by their offset here: channels at 2 and bits at 14.
Bytes fmtBody(const Format& fm, int channels, int rate, const Layout& l) {
  Bytes b;
  const int sb = fm.bits / 8;
  // The extensible form hides the real format tag: the reader must fetch it from the start of the
  // 16-byte subformat field, written further down.
  add16(b, l.extensible ? 0xFFFE : fm.tag);
  add16(b, static_cast<uint32_t>(channels));
  add32(b, static_cast<uint32_t>(rate));
  add32(b, static_cast<uint32_t>(rate * channels * sb));
  add16(b, static_cast<uint32_t>(channels * sb));
  add16(b, static_cast<uint32_t>(fm.bits));
  if (l.extensible) {
    // The extension length counts what follows it: 2 bytes of valid bits, 4 of channel mask and 16
    // of subformat.
    add16(b, 22);
    add16(b, static_cast<uint32_t>(fm.bits));
    // Speaker mask: front centre for mono, front left and right otherwise, three channels
    // included.
    add32(b, channels == 1 ? 4 : 3);
    add16(b, fm.tag);
    const unsigned char rest[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), rest, rest + 14);
  } else if (l.fmt18) {
    add16(b, 0);
  }
  return b;
}

// Follows a four-letter name to complete a 16-byte chunk id. The riff id has a different tail and
// is spelled out in makeWav.
const unsigned char kGuidTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
void addGuid(Bytes& b, const char* id) {
  addId(b, id);
  b.insert(b.end(), kGuidTail, kGuidTail + 12);
}

Bytes makeWav(const Format& fm, int frames, int channels, int rate, const Layout& l) {
  const Bytes fmt = fmtBody(fm, channels, rate, l);
  const Bytes data = samples(fm, frames, channels);
  Bytes out;
  if (!l.w64) {
    auto chunk = [&](const char* id, const Bytes& body) {
      addId(out, id);
      // The size field leaves out the pad byte. The 5-byte LIST body is announced as 5 but takes 6
      // bytes, so a reader that skips by the bare size lands one byte early.
      add32(out, static_cast<uint32_t>(body.size()));
      out.insert(out.end(), body.begin(), body.end());
      if (body.size() % 2) out.push_back(0);
    };
    addId(out, "RIFF");
    // A placeholder, patched below once the length is known; the stored value leaves out the first
    // 8 bytes. The memcpy stores host byte order and so relies on a little-endian machine.
    add32(out, 0);
    addId(out, "WAVE");
    if (l.listFirst) chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'});
    if (l.dataFirst) chunk("data", data);
    chunk("fmt ", fmt);
    if (l.factBetween) chunk("fact", Bytes{1, 0, 0, 0});
    if (!l.dataFirst) chunk("data", data);
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riffSize, 4);
  } else {
    auto chunk = [&](const char* id, const Bytes& body) {
      addGuid(out, id);
      // Sizes in this form include the 24-byte chunk header but not the padding to a multiple of
      // 8: the 3-byte levl body is announced as 27 and occupies 32.
      add64(out, body.size() + 24);
      out.insert(out.end(), body.begin(), body.end());
      while (out.size() % 8) out.push_back(0);
    };
    const unsigned char riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                    0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
    out.insert(out.end(), riff, riff + 16);
    add64(out, 0);
    addGuid(out, "wave");
    if (l.listFirst) chunk("levl", Bytes{1, 2, 3});
    chunk("fmt ", fmt);
    if (l.factBetween) chunk("fact", Bytes{1, 0, 0, 0, 0, 0, 0, 0});
    chunk("data", data);
    const uint64_t size = out.size();
    // Unlike the RIFF size, this one counts the whole file, its own header included.
    std::memcpy(out.data() + 16, &size, 8);
  }
  return out;
}

Bytes readAll(const std::string& p) {
  std::ifstream i(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
}

struct Env {
  // Must stay declared before fsys, whose initialiser uses it.
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
};

// readBack: opens the file and reads every frame, channel by channel.
struct Frames {
  bool found = false;
  int rate = 0;
  int channels = 0;
  std::vector<double> l, r;
};
// Keeps asking for chunk frames until read returns 0 or less, so a file without data comes back
// with found false and empty channels. The chunk size sets where the reads split, which lets a
// test force partial pieces.
Frames readBack(Env& e, const std::string& path, int chunk = 100) {
  CoreWavr rd(e.pool, e.fsys);
  rd.open(CoreStrg(path.c_str()), false);
  Frames fr;
  fr.found = rd.found();
  fr.rate = rd.outrate();
  fr.channels = rd.channels();
  std::vector<double> l(chunk), r(chunk);
  for (;;) {
    const int n = rd.read(chunk, l.data(), r.data());
    if (n <= 0) break;
    fr.l.insert(fr.l.end(), l.begin(), l.begin() + n);
    fr.r.insert(fr.r.end(), r.begin(), r.begin() + n);
  }
  return fr;
}

// The order matters: other tests take kFormats[1] as the 16-bit coding.
const Format kFormats[] = {{Coding::u8, 1, 8},   {Coding::s16, 1, 16}, {Coding::s24, 1, 24},
                           {Coding::s32, 1, 32}, {Coding::f32, 3, 32}, {Coding::f64, 3, 64}};

TEST(CoreWavr, EveryCodingAndChunkOrderReadsSampleExact) {
  TempDir dir;
  Env e;
  // Positional fields in the order of Layout: w64, listFirst, factBetween, extensible, dataFirst,
  // fmt18. Inserting a field in the middle of Layout would silently change these rows.
  const Layout layouts[] = {{},
                            {false, true, true, false, false, false},
                            {false, false, false, true, false, false},
                            {false, false, false, false, false, true},
                            {true, false, false, false, false, false},
                            {true, true, true, true, false, false}};
  int file = 0;
  for (const auto& fm : kFormats)
    for (const auto& l : layouts)
      for (int ch : {1, 2, 3}) {
        // Read 77 at a time, 301 frames come as three full pieces and one of 70.
        const int frames = 301;  // several read pieces, and a partial one
        const std::string p = dir.put("f" + std::to_string(file++) + ".wav", makeWav(fm, frames, ch, 44100, l));
        const Frames fr = readBack(e, p, 77);
        const std::string what = "bits " + std::to_string(fm.bits) + " tag " + std::to_string(fm.tag) + " w64 " +
                                 std::to_string(l.w64) + " ext " + std::to_string(l.extensible) + " ch " +
                                 std::to_string(ch);
        ASSERT_TRUE(fr.found) << what;
        EXPECT_EQ(fr.rate, 44100) << what;
        ASSERT_EQ(fr.l.size(), static_cast<size_t>(frames)) << what;
        for (int f = 0; f < frames; ++f) {
          // Exact comparison, so the reader has to scale with the same divisors as expected, not
          // merely close ones.
          ASSERT_EQ(fr.l[f], expected(fm, f, 0)) << what << " frame " << f;
          // For mono the second buffer is not checked, and with three channels the third is not
          // compared, because read fills two buffers.
          if (ch > 1) {
            ASSERT_EQ(fr.r[f], expected(fm, f, 1)) << what << " frame " << f;
          }
        }
      }
}

TEST(CoreWavr, EdgeValuesOfTheCodings) {
  EXPECT_EQ(expected({Coding::s16, 1, 16}, 0, 1), 1.0);  // 0x7FFF
  EXPECT_EQ(expected({Coding::s16, 1, 16}, 0, 0), -32768 / 32767.0);
  EXPECT_EQ(expected({Coding::s24, 1, 24}, 0, 0), -8388608 / 8388607.0);
  EXPECT_EQ(expected({Coding::u8, 1, 8}, 0, 1), 1.0);
  // The expectation table agrees with the runtime's sample unpacking.
  const unsigned char b[] = {0x00, 0x00, 0x80, 0x80};
  // The bytes 00 00 80 are the lowest 24-bit value, low byte first; the single byte 0x80 is the
  // 8-bit midpoint and reads as 0.
  EXPECT_EQ(smpunp(b, 0, 3), -8388608 / 8388607.0);
  EXPECT_EQ(smpunp(b + 3, 0, 1), 0.0);
}

TEST(CoreWavr, DataBeforeFormatHasNoData) {
  TempDir dir;
  Env e;
  Layout l;
  l.dataFirst = true;
  const std::string p = dir.put("d.wav", makeWav(kFormats[1], 10, 2, 44100, l));
  CoreWavr rd(e.pool, e.fsys);
  EXPECT_EQ(rd.open(CoreStrg(p.c_str()), false), 0.0);
  // The file does open; what is missing is usable data. isopen and found therefore differ, and the
  // byte count is -1 rather than 0.
  EXPECT_TRUE(rd.isopen());
  EXPECT_FALSE(rd.found());
  EXPECT_EQ(rd.databytes(), -1);
  // With the second argument true, the same condition throws instead of returning 0, and so does a
  // missing file.
  EXPECT_THROW(rd.open(CoreStrg(p.c_str()), true), CoreAnsx);
  EXPECT_THROW(rd.open(CoreStrg((p + ".missing").c_str()), true), CoreAnsx);
  double l0[4], r0[4];
  EXPECT_EQ(rd.read(4, l0, r0), 0);
}

// Files written by an outside writer, read back against the integer sample
// values they were made from.
TEST(CoreWavr, FilesWrittenBySox) {
  if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  Env e;
  struct Case {
    const char* args;   // sox output options
    const char* ext;
    Coding coding;
    int bits;
  } cases[] = {{"-e unsigned-integer -b 8", "wav", Coding::u8, 8},
               {"-e signed-integer -b 16", "wav", Coding::s16, 16},
               {"-e signed-integer -b 24", "wav", Coding::s24, 24},
               {"-e signed-integer -b 32", "wav", Coding::s32, 32},
               {"-e floating-point -b 32", "wav", Coding::f32, 32},
               {"-e floating-point -b 64", "wav", Coding::f64, 64},
               {"-e signed-integer -b 16", "w64", Coding::s16, 16},
               {"-e signed-integer -b 24", "w64", Coding::s24, 24}};
  int i = 0;
  for (const auto& c : cases) {
    for (int ch : {1, 2}) {
      const int frames = 500;
      // Tag 3 marks float samples and tag 1 integers. This Format drives the raw input and the
      // expected values; sox writes the header itself.
      const Format fm{c.coding, static_cast<uint16_t>(c.coding == Coding::f32 || c.coding == Coding::f64 ? 3 : 1),
                      c.bits};
      // The raw input carries the same samples in the same coding.
      const Bytes raw = samples(fm, frames, ch);
      const std::string in = dir.put("in" + std::to_string(i) + ".raw", raw);
      // The counter advances here and not on the line above, so the input and output of one
      // conversion share a number.
      const std::string out = dir / ("sox" + std::to_string(i++) + "." + c.ext);
      // The coding options appear twice, once to describe the headerless input and once for the
      // output, so sox has no coding change to make.
      const std::string cmd = std::string("sox -t raw -r 48000 -c ") + std::to_string(ch) + " " + c.args + " '" +
                              in + "' " + c.args + " '" + out + "' 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      const Frames fr = readBack(e, out);
      ASSERT_TRUE(fr.found) << cmd;
      EXPECT_EQ(fr.rate, 48000) << cmd;
      ASSERT_EQ(fr.l.size(), static_cast<size_t>(frames)) << cmd;
      // sox carries samples as 32-bit integers inside: integer files come
      // back exact, float files within its resolution.
      const bool flt = c.coding == Coding::f32 || c.coding == Coding::f64;
      // A 32-bit integer step is about 5e-10 of full scale, well inside 1e-7. The tiny values of
      // frame 1 fall within it as well.
      const double tol = flt ? 1e-7 : 0.0;
      for (int f = 0; f < frames; ++f) {
        ASSERT_NEAR(fr.l[f], expected(fm, f, 0), tol) << cmd << " frame " << f;
        if (ch > 1) {
          ASSERT_NEAR(fr.r[f], expected(fm, f, 1), tol) << cmd << " frame " << f;
        }
      }
    }
  }
}

// Malformed files read as files without data: no crash, no endless walk, no
// byte read outside the file, no frame delivered.
TEST(CoreWavr, MalformedCorpusReadsAsNoData) {
  TempDir dir;
  Env e;
  const Format s16 = kFormats[1];
  // 64 stereo 16-bit frames make 256 data bytes after a 44-byte header. With the format body at
  // 20, channels sit at 22 and bits at 34; the data size is at 40.
  const Bytes good = makeWav(s16, 64, 2, 44100, {});
  Layout w;
  w.w64 = true;
  const Bytes good64 = makeWav(s16, 64, 2, 44100, w);
  // Offsets in the plain file: fmt body at 20, data header at 36.
  auto patch16 = [](Bytes b, size_t at, uint32_t v) {
    // b is a copy, so good stays intact for the next case and patches can be nested.
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
    return b;
  };
  auto patch32 = [&](Bytes b, size_t at, uint32_t v) { return patch16(patch16(b, at, v), at + 2, v >> 16); };
  // Cases differ from a good file in one respect or are cut short. In the oversized-frame case,
  // 600 channels of 2 bytes make a 1200-byte frame.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short fmt chunk", patch32(good, 16, 8)},
      {"no channels", patch16(good, 22, 0)},
      {"4-bit samples", patch16(good, 34, 4)},
      {"40-bit samples", patch16(good, 34, 40)},
      {"frame above 1024 bytes", patch16(patch16(good, 22, 600), 34, 16)},
      {"data past the end", patch32(good, 40, 1000)},
      {"data of 2^31 bytes", patch32(good, 40, 0x80000000u)},
      {"data of 2^32 - 1 bytes", patch32(good, 40, 0xFFFFFFFFu)},
      {"fmt size past the end", patch32(good, 16, 0xFFFFFFF0u)},
      {"truncated header", Bytes(good.begin(), good.begin() + 30)},
      {"only RIFF", Bytes(good.begin(), good.begin() + 12)},
      {"empty file", Bytes{}},
      {"w64 chunk size 0", [&] {
         Bytes b = good64;
         // The first chunk starts at 40, after the 24-byte file header and the 16-byte wave id,
         // and its size follows its own 16-byte id. A size of 0 would leave a walk that adds it
         // standing still.
         std::memset(b.data() + 40 + 16, 0, 8);
         return b;
       }()},
      {"w64 chunk size 5", [&] {
         Bytes b = good64;
         std::memset(b.data() + 40 + 16, 0, 8);
         // 5 is less than the 24-byte chunk header that the size must include, so stepping by it
         // would land inside that header.
         b[40 + 16] = 5;
         return b;
       }()},
      {"w64 huge chunk", [&] {
         Bytes b = good64;
         // All bits set is the largest unsigned size and -1 when read as signed, so either reading
         // must be refused.
         std::memset(b.data() + 40 + 16, 0xFF, 8);
         return b;
       }()},
      {"w64 no channels", patch16(good64, 40 + 24 + 2, 0)},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string p = dir.put("bad" + std::to_string(i++) + ".wav", c.bytes);
    CoreWavr rd(e.pool, e.fsys);
    EXPECT_EQ(rd.open(CoreStrg(p.c_str()), false), 0.0) << c.what;
    EXPECT_FALSE(rd.found()) << c.what;
    double l[64], r[64];
    EXPECT_EQ(rd.read(64, l, r), 0) << c.what;
    // The same file must throw in strict mode, on a reader that has already opened it once without
    // data.
    EXPECT_THROW(rd.open(CoreStrg(p.c_str()), true), CoreAnsx) << c.what;
  }
  // Random damage of a good file never reads outside it (checked under the
  // address sanitizer) and never delivers more frames than the data holds.
  std::mt19937 rng(5);
  for (int k = 0; k < 300; ++k) {
    Bytes b = (k % 2) ? good : good64;
    // Up to four bytes change, fewer if positions or values coincide. The damage may miss the
    // header entirely, so found is not checked.
    for (int j = 0; j < 4; ++j) b[rng() % b.size()] = static_cast<unsigned char>(rng());
    const std::string p = dir.put("rnd" + std::to_string(k) + ".wav", b);
    CoreWavr rd(e.pool, e.fsys);
    rd.open(CoreStrg(p.c_str()), false);
    std::vector<double> l(4096), r(4096);
    int total = 0;
    for (int n; (n = rd.read(1000, l.data(), r.data())) > 0;) total += n;
    // The bound allows one frame per two bytes of file. An undamaged plain file holds 64 frames in
    // 300 bytes, where the limit is 150.
    EXPECT_LE(total * 2, static_cast<int>(b.size()));
  }
}

TEST(CoreWavw, DumpWritesAMonoFloatFile) {
  TempDir dir;
  Env e;
  const std::string p = dir / "dump.wav";
  std::vector<double> x(1000);
  for (int i = 0; i < 1000; ++i) x[i] = std::sin(i * 0.01);
  // A null second channel selects mono.
  wavdump(e.pool, CoreStrg(p.c_str()), 48000, 1000, x.data(), nullptr);
  const Bytes b = readAll(p);
  // 44 header bytes plus 1000 samples of 4 bytes. The size at offset 4 leaves out the first 8
  // bytes, hence 4036.
  ASSERT_EQ(b.size(), 44u + 4000u);
  auto u16 = [&](size_t at) { return b[at] | (b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | (u16(at + 2) << 16)); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 4000u + 36u);
  EXPECT_EQ(u32(16), 16u);
  // Tag 3 is float; with one channel of 32 bits, the frame size below is 4 bytes and the byte rate
  // 48000 * 4.
  EXPECT_EQ(u16(20), 3);
  EXPECT_EQ(u16(22), 1);
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(28), 48000u * 4);
  EXPECT_EQ(u16(32), 4);
  EXPECT_EQ(u16(34), 32);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(40), 4000u);
  const Frames fr = readBack(e, p);
  ASSERT_EQ(fr.l.size(), 1000u);
  // The file holds 32-bit floats, so the doubles come back rounded to float precision, and exactly
  // so.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(fr.l[i], static_cast<double>(static_cast<float>(x[i])));
}

TEST(CoreWavw, MemoryFormFillsToItsEnd) {
  Env e;
  // Room for 3 frames of 2 channels held as doubles: 3 * 2 * 8 = 48 bytes, the position expected
  // once full.
  CoreWavw w(e.pool, 2, 44100, 3, true);
  const double l[] = {1, 2, 3, 4}, r[] = {5, 6, 7, 8};
  EXPECT_EQ(w.put(2, l, r), 2);
  // One frame of room is left, so put takes 1 of the 4 offered and then 0. A short count is how
  // the caller learns that the buffer is full.
  EXPECT_EQ(w.put(4, l, r), 1);
  EXPECT_EQ(w.put(4, l, r), 0);
  EXPECT_EQ(w.mempos(), 48);
  double v[6];
  std::memcpy(v, w.buffer(), 48);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 5);
  // Frames are interleaved, and the second put starts again at l[0], so the buffer reads 1, 5, 2,
  // 6, 1, 5.
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(v[5], 5);
  // Fills the size fields from the given data length: 48 at offset 40 and 48 + 36 at offset 4.
  // Checking single bytes is enough because both values are below 256.
  w.hdrsz(48);
  EXPECT_EQ(w.header()[40], 48);
  EXPECT_EQ(w.header()[4], 48 + 36);
  EXPECT_EQ(w.header()[34], 64);
  EXPECT_FALSE(w.writtenok());
}

TEST(CoreWavw, UncreatableFileWritesNothing) {
  Env e;
  CoreWavw w(e.pool, CoreStrg("/nonexistent-folder/x/y.wav"), 44100);
  const double l[] = {1, 2};
  // Construction does not throw when the file cannot be created, and writing must then do nothing,
  // leaving the failure visible in hasfile and writtenok.
  w.wrblk(2, l, nullptr);
  EXPECT_FALSE(w.hasfile());
  EXPECT_FALSE(w.writtenok());
  EXPECT_EQ(w.databytes(), 0);
}

TEST(Wavload, MonoLengthAndConversion) {
  TempDir dir;
  Env e;
  const Format s16 = kFormats[1];
  const std::string mono = dir.put("m.wav", makeWav(s16, 300, 1, 44100, {}));
  CoreHndl<CoreAbuf> out(new CoreAbuf());
  int32_t rate = 0;
  // The two zeros are the target rate and the wanted length: 0 keeps the file's rate and takes its
  // full length.
  ASSERT_TRUE(wavload(CoreStrg(mono.c_str()), out, rate, e.pool, 0, 0, e.fsys));
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(out->channels(), 2);
  ASSERT_EQ(out->samples(), 300);
  for (int f = 0; f < 300; ++f) {
    ASSERT_EQ(out->chanl(0)[f], expected(s16, f, 0));
    // A mono file still gives two channels, the second silent.
    ASSERT_EQ(out->chanl(1)[f], 0.0);
  }
  // A wanted length beyond the file pads with zeros, so index 299 is the last real sample; a
  // shorter one below cuts the file off at 10.
  ASSERT_TRUE(wavload(CoreStrg(mono.c_str()), out, rate, e.pool, 0, 500, e.fsys));
  EXPECT_EQ(out->samples(), 500);
  EXPECT_EQ(out->chanl(0)[299], expected(s16, 299, 0));
  EXPECT_EQ(out->chanl(0)[300], 0.0);
  ASSERT_TRUE(wavload(CoreStrg(mono.c_str()), out, rate, e.pool, 0, 10, e.fsys));
  EXPECT_EQ(out->samples(), 10);

  CoreHndl<CoreAbuf> none;
  // Failure is reported through the return value and a rate of -1. The null handle must still
  // receive a buffer, so that callers can ask it for channels and samples.
  EXPECT_FALSE(wavload(CoreStrg((mono + "x").c_str()), none, rate, CoreHndl<CorePool>(), 0, 0, CoreHndl<CoreFsys>()));
  EXPECT_EQ(rate, -1);
  EXPECT_EQ(none->samples(), 0);
  EXPECT_EQ(none->channels(), 2);

  // A 44100 Hz sine loaded at 48000: the plan's rate and length, samples
  // scaled by 1 / the plan's ratio and shifted by the plan's lead.
  const int n = 4410;
  Bytes b;
  for (int i = 0; i < n; ++i) add16(b, static_cast<uint32_t>(static_cast<int>(std::lround(16000 * std::sin(2 * M_PI * 441 * i / 44100.0)))));
  Bytes file;
  addId(file, "RIFF");
  // 36 is the 44-byte header without the first 8 bytes.
  add32(file, static_cast<uint32_t>(36 + b.size()));
  addId(file, "WAVE");
  addId(file, "fmt ");
  add32(file, 16);
  const Bytes fmt = fmtBody(s16, 1, 44100, {});
  file.insert(file.end(), fmt.begin(), fmt.end());
  addId(file, "data");
  add32(file, static_cast<uint32_t>(b.size()));
  file.insert(file.end(), b.begin(), b.end());
  const std::string sp = dir.put("sine.wav", file);
  ASSERT_TRUE(wavload(CoreStrg(sp.c_str()), out, rate, e.pool, 48000, 0, e.fsys));
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(out->samples(), 4800);
  // Lead 1.77 samples, undone by a shift of 2: 0.23 samples late at 48 kHz.
  const double amp = 16000 / 32767.0 * 44100 / 48000;
  double worst = 0;
  // Compares the inner part only, well away from both ends, where the conversion filter reaches
  // past the signal.
  for (int k = 600; k < 4200; ++k) {
    const double want = amp * std::sin(2 * M_PI * 441 * (k - 2 + 1.7687) / 48000.0);
    worst = std::max(worst, std::fabs(out->chanl(0)[k] - want));
  }
  EXPECT_LT(worst / amp, 1e-3);
}

TEST(CoreWavr, TargetRateUsesThePlanAndItsGain) {
  TempDir dir;
  Env e;
  const std::string p = dir.put("s.wav", makeWav(kFormats[1], 4410, 2, 44100, {}));
  CoreWavr rd(e.pool, e.fsys);
  // The target rate is set before open, which then chooses the plan and returns the gain to apply.
  rd.setrt(48000, false);
  const double g = rd.open(CoreStrg(p.c_str()), false);
  EXPECT_EQ(rd.planindex(), 9);
  EXPECT_DOUBLE_EQ(g, 44100.0 / 48000.0);
  EXPECT_EQ(rd.outrate(), 48000);
  EXPECT_EQ(rd.shift(), 2);
  std::vector<double> l(8820), r(8820);
  // Asks for exactly 4410 * 48000 / 44100 = 4800 frames, so the converter has to deliver its tail
  // in the same call.
  EXPECT_EQ(rd.read(4800, l.data(), r.data()), 4800);
  // A target rate of 0 turns conversion off, and the reopened file then reports its own rate.
  rd.setrt(0, false);
  EXPECT_FALSE(rd.converting());
  rd.open(CoreStrg(p.c_str()), false);
  EXPECT_EQ(rd.outrate(), 44100);
  // A residual ratio without a plan: identity plan plus the residual stage.
  rd.rmode = 0;
  // With a ratio of 2 to 1, the 4410 frames must give 8820, which is also the full size of the two
  // buffers.
  rd.rnum = 2;
  rd.rden = 1;
  rd.speed = 2.0;
  rd.open(CoreStrg(p.c_str()), false);
  EXPECT_TRUE(rd.converting());
  EXPECT_EQ(rd.planindex(), 0);
  EXPECT_EQ(rd.read(8820, l.data(), r.data()), 8820);
}

}  // namespace
