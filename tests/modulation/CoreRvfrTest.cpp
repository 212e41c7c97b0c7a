/*
 * Checks the reader that loads a named item from the in-memory file system into a buffer of
 * doubles. The fixture stores CSV text or a WAV image under a name, load() picks the format from
 * the extension, and the tests compare the returned count and the values. A failed or empty load
 * must leave no buffer, and a new load must let go of the previous one.
 */
#include "engine/modulation/CoreRvfr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/documents/CoreWavw.h"

namespace {

struct Reader {
  // The order of these three matters: fsys is built from pool, and rv from both.
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  CoreRvfr rv{pool, fsys};

  // Registers the name first, because setim stores the bytes under the id that regit returns.
  void item(const char* name, const std::vector<uint8_t>& bytes) {
    uint8_t existed = 0;
    const int32_t id = fsys->regit(existed, CoreStrg(name), false, true, true, false);
    fsys->setim(id, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  void text(const char* name, const std::string& t) { item(name, std::vector<uint8_t>(t.begin(), t.end())); }
  // wav: a 64-bit float WAV image made by the writer's memory form.
  void wav(const char* name, int16_t channels, const std::vector<double>& l, const std::vector<double>& r) {
    const int32_t n = static_cast<int32_t>(l.size());
    CoreWavw w(pool, channels, 48000, n, true);
    w.put(n, l.data(), r.data());
    // The header gets the data size only now, once put has advanced mempos, so it must be copied
    // after this call.
    w.hdrsz(w.mempos());
    std::vector<uint8_t> bytes(w.header(), w.header() + CoreWavw::kHeader);
    bytes.insert(bytes.end(), w.buffer(), w.buffer() + w.mempos());
    item(name, bytes);
  }
  std::vector<double> values() const {
    // A count of 0 or -1 comes with a null values() pointer, so an empty vector is returned
    // instead of a range built from it.
    return rv.count > 0 ? std::vector<double>(rv.values(), rv.values() + rv.count) : std::vector<double>();
  }
};

}  // namespace

TEST(CoreRvfr, ReadsCsvWhole) {
  struct Row {
    const char* label;
    const char* name;
    const char* content;
    std::vector<double> want;
  };
  // A number counts only once a ';' closes it: "1;0.5;0.25" yields two values, while the same text
  // ending in ';' yields three.
  const Row rows[] = {
      {"lower-case extension", "vals.csv", "1;0.5;0.25;", {1, 0.5, 0.25}},
      {"mixed-case extension", "VALS.CsV", "1;0.5;0.25;", {1, 0.5, 0.25}},
      {"later lines count", "two.CSV", "1;2;\n3;4;\n", {1, 2, 3, 4}},
      {"text after the last ';' is no value", "tail.csv", "1;0.5;0.25", {1, 0.5}},
      {"one number", "one.csv", "7;", {7}},
  };
  for (const Row& r : rows) {
    Reader t;
    t.text(r.name, r.content);
    EXPECT_EQ(t.rv.load(CoreStrg(r.name)), static_cast<int32_t>(r.want.size())) << r.label;
    EXPECT_EQ(t.values(), r.want) << r.label;
    EXPECT_EQ(t.rv.loaded, 1) << r.label;
  }
}

// The two formats report differently: a CSV that is missing or holds no number gives 0, a WAV that
// is missing or malformed gives -1.
TEST(CoreRvfr, NothingToReadTakesNoBuffer) {
  Reader t;
  t.text("EMPTY.CSV", "no numbers here");
  EXPECT_EQ(t.rv.load(CoreStrg("EMPTY.CSV")), 0);
  EXPECT_FALSE(t.rv.buffer.valid());
  EXPECT_EQ(t.rv.load(CoreStrg("MISSING.CSV")), 0);
  EXPECT_FALSE(t.rv.buffer.valid());
  t.text("BAD.WAV", "RIFF but nothing else");
  EXPECT_EQ(t.rv.load(CoreStrg("BAD.WAV")), -1);
  EXPECT_FALSE(t.rv.buffer.valid());
  EXPECT_EQ(t.rv.values(), nullptr);
  EXPECT_EQ(t.rv.load(CoreStrg("MISSING.WAV")), -1);
  EXPECT_FALSE(t.rv.buffer.valid());
}

TEST(CoreRvfr, ReadsWavFiles) {
  Reader t;
  t.wav("MONO.WAV", 1, {0.5, -0.25, 0.125}, {0, 0, 0});
  EXPECT_EQ(t.rv.load(CoreStrg("MONO.WAV")), 3);
  EXPECT_EQ(t.values(), (std::vector<double>{0.5, -0.25, 0.125}));
  // A stereo file leaves the channel written last: the second.
  t.wav("STEREO.WAV", 2, {0.1, 0.2}, {0.3, 0.4});
  EXPECT_EQ(t.rv.load(CoreStrg("STEREO.WAV")), 2);
  // The count is in frames, so two stereo frames give 2, not 4. The image holds 64-bit floats,
  // which is why exact comparison works.
  EXPECT_EQ(t.values(), (std::vector<double>{0.3, 0.4}));
  // A name without an extension is read as a WAV file.
  t.wav("NOEXT", 1, {0.75}, {0});
  EXPECT_EQ(t.rv.load(CoreStrg("NOEXT")), 1);
  EXPECT_EQ(t.values(), (std::vector<double>{0.75}));
}

TEST(CoreRvfr, SecondLoadReleasesTheFirst) {
  Reader t;
  t.text("A.CSV", "1;2;3;");
  t.text("B.CSV", "4;");
  ASSERT_EQ(t.rv.load(CoreStrg("A.CSV")), 3);
  // This second handle raises the count to 2 and keeps the first buffer alive, so the next buffer
  // cannot reuse its address and the pointer comparison below means something.
  CoreHndl<CoreAbuf> first = t.rv.buffer;
  EXPECT_EQ(first.count(), 2);
  ASSERT_EQ(t.rv.load(CoreStrg("B.CSV")), 1);
  EXPECT_EQ(first.count(), 1) << "the reader let go of the first buffer";
  EXPECT_NE(first.get(), t.rv.buffer.get());
  EXPECT_EQ(t.rv.load(CoreStrg("MISSING.WAV")), -1);
  EXPECT_FALSE(t.rv.buffer.valid());
}
