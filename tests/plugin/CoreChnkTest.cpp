/*
 * Checks how the chunk holder turns an engine's state into bytes for the host and takes such bytes
 * back. The tests script the first fake instance through ChunkRig, call the holder, then read the
 * fake's recorded calls to see what reached it. State flows from the instance's text through the
 * engine's document to a raw or packed chunk, and back through setck. The helpers unpack and
 * packedWith read and build packed chunks apart from the holder, so its format is checked from
 * outside. State files follow the same path, started by a request number that savst reads from the
 * instance.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/documents/FsysHelpers.h"
#include "tests/plugin/ChunkRig.h"
#include "tests/support/TempDir.h"

namespace {

// The first instance's state, and the engine's state document made of it.
const std::string kState = "<SETUP><SELECTEDPROGRAM>3</SELECTEDPROGRAM></SETUP>";
// Differs from kState in the padded values and the added MULTI, so finding this text shows that
// the state passed through the engine's document and is not the instance's own answer.
const std::string kEngineState = "<SETUP><SELECTEDPROGRAM> 3 </SELECTEDPROGRAM><MULTI> 1 </MULTI></SETUP>";

// unpack: the item name and bytes of a packed chunk ("" when not packed).
bool unpack(const std::string& chunk, std::string& name, std::string& data) {
  // The length 8 is given because the header ends in a zero byte, which a plain C string
  // conversion would drop. A chunk of just the header holds no item and counts as not packed.
  if (chunk.size() <= 8 || chunk.compare(0, 8, std::string("NOCHUNK\0", 8)) != 0) return false;
  CoreHndl<CoreBstr> strm(new CoreBstr());
  strm->write(chunk.data(), static_cast<int32_t>(chunk.size()));
  // Reading starts behind the 8 header bytes, where the packed item begins.
  strm->pos = 8;
  CoreHndl<CorePool> pool(new CorePool());
  CoreHndl<CoreFsys> fs(new CoreFsys(pool));
  uint8_t* item = nullptr;
  CoreStrg n;
  const int32_t size = unpak(fs, strm, item, n);
  // On this path name and data keep what the caller passed in.
  if (size <= 0) return false;
  name = n.text();
  data.assign(reinterpret_cast<const char*>(item), static_cast<std::size_t>(size));
  return true;
}

// packedWith: a chunk as the holder packs it, with an item of any name.
std::string packedWith(const std::string& name, const std::string& data) {
  CoreHndl<CoreBstr> strm(new CoreBstr());
  // Seven letters plus the literal's own terminating zero make the 8 header bytes that unpack
  // compares.
  strm->write("NOCHUNK", 8);
  CoreHndl<CorePool> pool(new CorePool());
  pakit(pool, reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()), strm,
        CoreStrg(name.c_str()), 1);
  return std::string(reinterpret_cast<const char*>(strm->mem.at(0)), strm->mem.count());
}

struct ModeCase {
  const char* label;
  int32_t mode;
  const char* item;   // packed item name, "" when raw
  int32_t packing;    // value set to int 480 (the chunk packing), -1 when none
  bool clearsnames;   // bool 499 (the chunk names its program) set false
  int flag;           // the state request's flag
};

}  // namespace

// The item name need not equal the mode: 0 and 1 pack as "2", and 6 packs as "4". Among the raw
// modes, 5 and 778 set packing 6 while 9 sets none, and only 5 turns code 499 off.
TEST(CoreChnk, HostChunkPerMode) {
  const ModeCase cases[] = {
      {"mode 0 as 1", 0, "2", -1, false, 0}, {"mode 1", 1, "2", -1, false, 0}, {"mode 2", 2, "2", -1, false, 0},
      {"mode 3", 3, "3", 3, false, 1},       {"mode 4", 4, "4", 4, false, 1},  {"mode 5 raw", 5, "", 6, true, 1},
      {"mode 6 as 4", 6, "4", 4, false, 1},  {"mode 7", 7, "7", -1, false, 0}, {"mode 8", 8, "8", -1, false, 0},
      {"mode 778 raw", 778, "", 6, false, 1}, {"mode 9 raw", 9, "", -1, false, 0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.label);
    ChunkRig rig(c.mode, kState);
    const std::string out = rig.bytes();
    std::string name, data;
    if (*c.item != '\0') {
      ASSERT_TRUE(unpack(out, name, data));
      EXPECT_EQ(name, c.item);
      EXPECT_EQ(data, kEngineState);
    } else {
      EXPECT_EQ(out, kEngineState);
    }
    // The start values stand for "no such call seen". A flag still at -1 fails every row, since
    // each expects 0 or 1, so the state request itself is checked too.
    int32_t gotpacking = -1;
    bool cleared = false;
    int flag = -1;
    for (const auto& call : rig.fakes[0]->calls()) {
      if (call.sw == "setbi" && call.code == 480) gotpacking = static_cast<int32_t>(call.value);
      if (call.sw == "setbb" && call.code == 499 && call.value == 0) cleared = true;
      if (call.sw == "getck") flag = static_cast<int>(call.value);
    }
    EXPECT_EQ(gotpacking, c.packing);
    EXPECT_EQ(cleared, c.clearsnames);
    EXPECT_EQ(flag, c.flag);
    // Every chunk the host stores comes back to the instance as the state text.
    rig.chnk->setck(out.data(), static_cast<int32_t>(out.size()));
    ASSERT_FALSE(rig.applied().empty());
    EXPECT_EQ(rig.applied().back(), kEngineState);
  }
}

TEST(CoreChnk, ChunksThatGoRaw) {
  const std::string head("NOCHUNK\0", 8);
  const std::string item5 = packedWith("5", kState);
  std::string damaged = packedWith("2", kState);
  // The header and the 4 bytes after it stay intact, so the chunk still looks packed. XOR with a
  // nonzero value changes each later byte.
  for (std::size_t i = 12; i < damaged.size(); ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  struct Case {
    const char* label;
    std::string in;
  } cases[] = {
      {"head alone", head},
      {"item named 5", item5},
      {"damaged container", damaged},
      {"plain text", "<MULTI>2</MULTI>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChunkRig rig(2, kState);
    rig.chnk->setck(c.in.data(), static_cast<int32_t>(c.in.size()));
    const auto calls = rig.fakes[0]->calls();
    // Exactly one setck may arrive: a failed unpacking must not hand over a partial result before
    // the raw bytes.
    ASSERT_EQ(rig.applied().size(), 1u);
    // The instance gets the host's bytes as given: its length and its text.
    for (const auto& call : calls)
      if (call.sw == "setck") {
        EXPECT_EQ(call.value, static_cast<double>(c.in.size()));
        // The recorded text ends at the first zero byte while the value keeps the full length: the
        // head alone gives value 8 but the 7-letter text "NOCHUNK".
        EXPECT_EQ(call.text, std::string(c.in.c_str()));
      }
  }
}

TEST(CoreChnk, HostBytesStayUntilNextRequest) {
  TempDir dir;
  for (int32_t mode : {2, 9}) {
    SCOPED_TRACE(mode == 2 ? "packed" : "raw");
    ChunkRig rig(mode, "first state", dir / "state.dat");
    void* p = nullptr;
    const int32_t n = rig.chnk->getck(&p);
    ASSERT_GT(n, 0);
    const std::string before(static_cast<const char*>(p), static_cast<std::size_t>(n));
    // The engine's text changes with its next request, from the engine
    // itself or from a state file written through the holder.
    rig.fakes[0]->chunk = "another, longer state text";
    // 26 is the length of the new text; the fake's answer length is set apart from its text, so
    // both must change together.
    rig.fakes[0]->chunkanswer = 26;
    const uint8_t* other = nullptr;
    // Asks the engine directly, past the holder, so a raw chunk that merely pointed into the
    // engine's text would change under the host.
    rig.eng->getck(&other, false);
    rig.fakes[0]->i16[498] = -1;
    EXPECT_EQ(rig.chnk->savst(nullptr, nullptr), -1);
    // Reads through the pointer from the first getck, which must stay valid and unchanged until
    // the holder's own next getck.
    EXPECT_EQ(std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)), before);
  }
}

TEST(CoreChnk, StateFiles) {
  TempDir dir;
  const std::string base = dir / "state.dat";
  // The request's number goes before the extension: base state.dat with request -3 or 3 gives
  // state3.dat. A negative request writes the file, a positive one loads it.
  const std::string file3 = dir / "state3.dat";
  struct Case {
    const char* label;
    int32_t mode;
  } modes[] = {{"packed", 2}, {"raw", 9}};
  for (const Case& c : modes) {
    SCOPED_TRACE(c.label);
    // Both modes share the folder, so a file left by the packed run could hide a raw run that
    // wrote nothing.
    std::remove(file3.c_str());
    ChunkRig rig(c.mode, kState, base);
    rig.fakes[0]->i16[498] = -3;
    // Starting at 7 shows that savst really stores the 0 checked below.
    int16_t busy = 7;
    int32_t extra = 7;
    EXPECT_EQ(rig.chnk->savst(&busy, &extra), -3);
    EXPECT_EQ(busy, 0);
    EXPECT_EQ(rig.fakes[0]->count("setbh", 498), 1u);
    std::ifstream in(file3, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, rig.bytes());

    rig.fakes[0]->i16[498] = 3;
    EXPECT_EQ(rig.chnk->savst(&busy, &extra), 3);
    ASSERT_FALSE(rig.applied().empty());
    EXPECT_EQ(rig.applied().back(), kEngineState);
    // The count covers both savst calls, so code 516 is sent once for the load and not for the
    // write.
    EXPECT_EQ(rig.fakes[0]->count("setbb", 516), 1u);
  }
}

TEST(CoreChnk, StateFileRequestsThatChangeNothing) {
  TempDir dir;
  const std::string base = dir / "state.dat";
  {
    SCOPED_TRACE("busy: only the request is cleared");
    ChunkRig rig(2, kState, base);
    rig.fakes[0]->i16[498] = -3;
    // With code 532 set, savst reports busy and still clears the request, but asks for no state
    // and creates no file.
    rig.fakes[0]->i16[532] = 1;
    int16_t busy = 0;
    int32_t extra = 0;
    EXPECT_EQ(rig.chnk->savst(&busy, &extra), -3);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(rig.fakes[0]->count("setbh", 498), 1u);
    EXPECT_EQ(rig.fakes[0]->count("getck"), 0u);
    EXPECT_FALSE(std::ifstream(dir / "state3.dat").good());
  }
  {
    SCOPED_TRACE("missing file");
    ChunkRig rig(2, kState, base);
    // No state4.dat exists in the folder: the request number is still returned, but nothing is
    // applied and code 516 is not sent.
    rig.fakes[0]->i16[498] = 4;
    EXPECT_EQ(rig.chnk->savst(nullptr, nullptr), 4);
    EXPECT_TRUE(rig.applied().empty());
    EXPECT_EQ(rig.fakes[0]->count("setbb", 516), 0u);
  }
  {
    SCOPED_TRACE("no request");
    ChunkRig rig(2, kState, base);
    EXPECT_EQ(rig.chnk->savst(nullptr, nullptr), 0);
    EXPECT_EQ(rig.fakes[0]->count("setbh", 498), 0u);
  }
}

TEST(CoreChnk, SetupOfInstanceCount) {
  ChunkRig rig(2, kState);
  rig.fakes[0]->i16[265] = 3;
  rig.chnk->mkxml();
  ASSERT_EQ(rig.applied().size(), 1u);
  EXPECT_NE(rig.applied()[0].find("<MULTI>3</MULTI>"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the tag.
  EXPECT_EQ(rig.applied()[0].rfind("<SETUP>", 0), 0u);
}

// A state text that changed between two reads is packed anew: each read
// gives the bytes of a holder that packs that text first, also a text
// packed before.
TEST(CoreChnk, ChangedStateBetweenReadsIsPackedAnew) {
  // The second and third texts have equal length and differ only in the last letter, so comparing
  // lengths would miss the change. The fourth returns to the first.
  const std::vector<std::string> texts = {kState, "another, longer state text", "another, longer state texT", kState};
  ChunkRig rig(2, texts[0]);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    rig.fakes[0]->chunk = texts[i];
    rig.fakes[0]->chunkanswer = static_cast<int32_t>(texts[i].size());
    ChunkRig fresh(2, texts[i]);
    const std::string got = rig.bytes();
    EXPECT_EQ(got, fresh.bytes());
    std::string name, data;
    ASSERT_TRUE(unpack(got, name, data));
    // Compared with the engine's text, not texts[i], because the engine may rewrite what the
    // instance answers, as it does with kState.
    EXPECT_EQ(data, fresh.eng->chunk().text());
  }
}
