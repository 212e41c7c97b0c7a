// Loading a library image from memory: the header check, the export-name
// reader and the loader's failures, each leaving no descriptor or mapping;
// loading a library file only from places no other user can change.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/Module.h"
#include "tests/support/ModuleImage.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

using modimage::fileBytes;
using modimage::imageMaps;
using modimage::openFds;

// Copies the header out instead of casting the byte pointer, which avoids alignment and aliasing
// trouble. The vector must hold at least a full Elf64_Ehdr, as nothing here checks its size.
Elf64_Ehdr header(const std::vector<uint8_t>& b) {
  Elf64_Ehdr h;
  std::memcpy(&h, b.data(), sizeof h);
  return h;
}

// Overwrites the first occurrence in place, so both texts must have the same length: a longer one
// would run over the bytes that follow, and every offset in the image has to stay valid. The
// ASSERT leaves only this function, and the caller then goes on with unchanged bytes.
void replaceText(std::vector<uint8_t>& b, const std::string& from, const std::string& to) {
  auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
  ASSERT_NE(at, b.end()) << from;
  std::copy(to.begin(), to.end(), at);
}

using Patch = void (*)(std::vector<uint8_t>&);

// One way to spoil a good image, with the error code the loader must report for it. The patches
// are lambdas without captures, which is what lets them convert to the plain function pointer.
struct Refusal {
  const char* what;
  Patch patch;
  int32_t error;
};

const Refusal kRefusals[] = {
    {"random bytes",
     [](std::vector<uint8_t>& b) {
       // The fixed seed produces the same bytes on every run, so a failure can be repeated.
       std::mt19937 rng(7);
       for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
     },
     plat::kModHeader},
    {"32-bit class", [](std::vector<uint8_t>& b) { b[EI_CLASS] = ELFCLASS32; }, plat::kModHeader},
    {"big-endian", [](std::vector<uint8_t>& b) { b[EI_DATA] = ELFDATA2MSB; }, plat::kModHeader},
    {"another machine",
     [](std::vector<uint8_t>& b) {
       const uint16_t m = EM_RISCV;
       std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_machine), &m, 2);
     },
     plat::kModHeader},
    {"an executable",
     [](std::vector<uint8_t>& b) {
       const uint16_t t = ET_EXEC;
       std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_type), &t, 2);
     },
     plat::kModHeader},
    {"truncated header", [](std::vector<uint8_t>& b) { b.resize(40); }, plat::kModHeader},
    {"program headers beyond the bytes", [](std::vector<uint8_t>& b) { b.resize(header(b).e_phoff + 8); },
     plat::kModHeader},
    {"section headers beyond the bytes",
     [](std::vector<uint8_t>& b) {
       // Puts the section header table 16 bytes before the end, where not even one 64-byte entry
       // fits. For 10000 bytes the offset is 9984, and the first entry would end at 10048.
       const uint64_t off = b.size() - 16;
       std::memcpy(b.data() + offsetof(Elf64_Ehdr, e_shoff), &off, 8);
     },
     plat::kModHeader},
    {"a needed library absent", [](std::vector<uint8_t>& b) { replaceText(b, "libc.so.6", "libq.so.6"); },
     plat::kModNeeded},
    {"corrupted segment alignment",
     [](std::vector<uint8_t>& b) {
       // Damages the first loadable segment only, then returns. An alignment of 0x1001 is not a
       // power of two, and moving the address by one breaks its agreement with the file offset.
       // The row expects kModRefused and not kModHeader, so the image has to get past the header
       // check and be turned down later.
       const Elf64_Ehdr h = header(b);
       for (uint16_t i = 0; i < h.e_phnum; ++i) {
         Elf64_Phdr p;
         std::memcpy(&p, b.data() + h.e_phoff + i * sizeof p, sizeof p);
         if (p.p_type != PT_LOAD) continue;
         p.p_align = 0x1001;
         p.p_vaddr += 1;
         std::memcpy(b.data() + h.e_phoff + i * sizeof p, &p, sizeof p);
         return;
       }
     },
     plat::kModRefused},
};

TEST(ModuleBytes, LoadsTheImageAndResolvesItsEntries) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  ASSERT_GT(b.size(), 1000u);
  // Taken before the load as the baseline. After the open the descriptor count must already be
  // back to it while the mappings have grown; after modClose both must match it.
  const size_t fds = openFds(), maps = imageMaps();
  void* h = plat::modOpenBytes(b.data(), b.size());
  ASSERT_NE(h, nullptr) << plat::modError();
  EXPECT_EQ(openFds(), fds);
  EXPECT_GT(imageMaps(), maps);
  auto versn = reinterpret_cast<int32_t (*)()>(plat::modSym(h, "versn"));
  ASSERT_NE(versn, nullptr);
  EXPECT_EQ(versn(), 1);
  for (const char* e : {"newi4", "deli4", "load_", "prdct"}) EXPECT_NE(plat::modSym(h, e), nullptr) << e;
  // Symbol lookup is case-sensitive, unlike the file name lookup of the same platform layer.
  EXPECT_EQ(plat::modSym(h, "PRDCT"), nullptr);
  plat::modClose(h);
  EXPECT_EQ(imageMaps(), maps);
  EXPECT_EQ(openFds(), fds);
}

// The system loader hands back the same handle when one file is opened twice. Loading from bytes
// must not share in that way: different addresses for "prdct" show that each load has its own copy
// of the code, and so of its data.
TEST(ModuleBytes, TwoLoadsOfTheSameBytesAreSeparateImages) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  void* a = plat::modOpenBytes(b.data(), b.size());
  void* c = plat::modOpenBytes(b.data(), b.size());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, c);
  EXPECT_NE(plat::modSym(a, "prdct"), plat::modSym(c, "prdct"));
  plat::modClose(a);
  plat::modClose(c);
}

TEST(ModuleBytes, RefusedImagesSetTheirErrorAndLeaveNothing) {
  const std::vector<uint8_t> good = fileBytes(TV_DLMODEL_PATH);
  const size_t fds = openFds(), maps = imageMaps();
  for (const Refusal& r : kRefusals) {
    // Each row starts from a fresh copy, so one patch can't carry over into the next.
    std::vector<uint8_t> b = good;
    r.patch(b);
    // Cleared first so that the code read below must come from this call and not from the previous
    // row.
    plat::modSetError(plat::kModOk);
    EXPECT_EQ(plat::modOpenBytes(b.data(), b.size()), nullptr) << r.what;
    EXPECT_EQ(plat::modError(), r.error) << r.what;
    EXPECT_EQ(openFds(), fds) << r.what;
    EXPECT_EQ(imageMaps(), maps) << r.what;
  }
  plat::modSetError(plat::kModOk);
  // A null pointer with size zero is reported as a bad header, like any other image too short to
  // hold one.
  EXPECT_EQ(plat::modOpenBytes(nullptr, 0), nullptr);
  EXPECT_EQ(plat::modError(), plat::kModHeader);
}

// The image is refused when it is opened, so a missing symbol does not wait to show itself until
// the first call that needs it.
TEST(ModuleBytes, AnUndefinedSymbolIsRefusedAsSuch) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_UNDEF_PATH);
  const size_t fds = openFds(), maps = imageMaps();
  EXPECT_EQ(plat::modOpenBytes(b.data(), b.size()), nullptr);
  EXPECT_EQ(plat::modError(), plat::kModSymbol);
  EXPECT_EQ(openFds(), fds);
  EXPECT_EQ(imageMaps(), maps);
}

TEST(ModuleBytes, ExportNamesComeFromTheDynamicSymbolTable) {
  const std::vector<uint8_t> b = fileBytes(TV_DLMODEL_PATH);
  std::vector<std::string> names;
  ASSERT_TRUE(plat::elfExports(b.data(), b.size(), names));
  for (const char* e : {"newi4", "deli4", "versn", "load_", "prdct"})
    EXPECT_NE(std::find(names.begin(), names.end(), e), names.end()) << e;
  // Imports and hidden functions are not exports.
  EXPECT_EQ(std::find(names.begin(), names.end(), "fopen"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "logline"), names.end());
  // A string table cut short: the reader refuses instead of reading past it.
  const Elf64_Ehdr h = header(b);
  // Only the copy is changed; the offsets in h come from the intact bytes and stay valid because
  // the size is the same.
  std::vector<uint8_t> cut = b;
  for (uint16_t i = 0; i < h.e_shnum; ++i) {
    Elf64_Shdr s;
    std::memcpy(&s, cut.data() + h.e_shoff + i * sizeof s, sizeof s);
    // sh_link of the dynamic symbol section is the index of the string table that holds its names,
    // which is how the right table is found.
    if (s.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr str;
    std::memcpy(&str, cut.data() + h.e_shoff + s.sh_link * sizeof str, sizeof str);
    // One byte leaves room for nothing but the leading null of the table, so every symbol with a
    // real name now points past its end.
    str.sh_size = 1;
    std::memcpy(cut.data() + h.e_shoff + s.sh_link * sizeof str, &str, sizeof str);
  }
  // The vector still holds the names of the successful read, so finding it empty at the end shows
  // that failed reads don't leave old names behind.
  EXPECT_FALSE(plat::elfExports(cut.data(), cut.size(), names));
  // 200 bytes are more than an ELF header needs, so the refusal can't rest on length alone; the
  // wrong leading bytes have to be noticed.
  std::vector<uint8_t> junk(200, 0x41);
  EXPECT_FALSE(plat::elfExports(junk.data(), junk.size(), names));
  EXPECT_TRUE(names.empty());
}

// A library file loads only when neither it nor any folder its path passes
// through (links followed) could be changed by another user: no link at the
// file, nothing writable by group or others but a sticky folder whose entry
// is ours, nothing owned by another user. Rows marked root chown to another
// user and run only as root.
TEST(ModuleFile, LoadsOnlyFromPlacesNoOtherUserCanChange) {
  const std::vector<uint8_t> image = fileBytes(TV_DLMODEL_PATH);
  ASSERT_GT(image.size(), 1000u);
  constexpr uid_t kOther = 65534;
  // Each row builds its layout in a fresh folder and gives the path to load.
  using Make = std::string (*)(const TempDir&, const std::vector<uint8_t>&);
  // A row marked loads expects a working module. The others expect a null handle, kModOrigin and a
  // reason in text, so a load that fails for some other cause does not pass as a refusal.
  struct Row {
    const char* what;
    Make make;
    bool loads;
    bool root;
  };
  // Static, so the row lambdas can use it without capturing it; a capture would stop them
  // converting to Make. Modes are set with chmod after the file is written, since modes given at
  // creation are cut down by the umask. The dir mode reaches only the file's immediate parent, and
  // folders higher up are changed by the rows themselves.
  static const auto lib = [](const TempDir& t, const std::vector<uint8_t>& b, const std::string& rel, mode_t dir,
                             mode_t file) {
    const std::string p = t.put(rel, b);
    chmod(p.c_str(), file);
    chmod(std::filesystem::path(p).parent_path().c_str(), dir);
    return p;
  };
  // The sticky bit lets only an entry's owner, the folder's owner or root rename or delete that
  // entry, which is why our own file in a 01777 folder still loads. It does not protect the file's
  // content, so mode 0666 in the same folder is refused.
  const Row rows[] = {
      {"a private folder", [](const TempDir& t, const std::vector<uint8_t>& b) { return lib(t, b, "lib/m.so", 0755, 0644); },
       true, false},
      {"our own file in a sticky world-writable folder",
       [](const TempDir& t, const std::vector<uint8_t>& b) { return lib(t, b, "tmp/m.so", 01777, 0644); }, true, false},
      {"a world-writable file in a sticky folder",
       [](const TempDir& t, const std::vector<uint8_t>& b) { return lib(t, b, "tmp/m.so", 01777, 0666); }, false, false},
      {"a group-writable file",
       [](const TempDir& t, const std::vector<uint8_t>& b) { return lib(t, b, "lib/m.so", 0755, 0664); }, false, false},
      {"a world-writable folder without the sticky bit",
       [](const TempDir& t, const std::vector<uint8_t>& b) { return lib(t, b, "open/m.so", 0777, 0644); }, false, false},
      {"a world-writable folder higher up",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         const std::string p = lib(t, b, "open/lib/m.so", 0755, 0644);
         // The file and its direct parent are private here, so only a check that walks further up
         // the path can find the open folder.
         chmod((t / "open").c_str(), 0777);
         return p;
       },
       false, false},
      {"a link to a good file",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         lib(t, b, "lib/m.so", 0755, 0644);
         // The target is laid out like the first row, which loads, so the link as last component
         // is the only reason for refusal.
         std::filesystem::create_symlink(t / "lib/m.so", t / "lib/link.so");
         return t / "lib/link.so";
       },
       false, false},
      {"a folder reached through a link",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         lib(t, b, "lib/m.so", 0755, 0644);
         // A link in the middle of the path is allowed when the folder holding it and the folder
         // it leads to both pass.
         std::filesystem::create_directory_symlink(t / "lib", t / "via");
         return t / "via/m.so";
       },
       true, false},
      {"a link that lives in a world-writable folder",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         lib(t, b, "lib/m.so", 0755, 0644);
         t.dir("open");
         // The folder behind the link is private, but anyone may replace "hop" in the open folder.
         // Checking just the resolved path would miss this.
         std::filesystem::create_directory_symlink(t / "lib", t / "open/hop");
         chmod((t / "open").c_str(), 0777);
         return t / "open/hop/m.so";
       },
       false, false},
      {"a file of another user",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         const std::string p = lib(t, b, "lib/m.so", 0755, 0644);
         EXPECT_EQ(chown(p.c_str(), kOther, kOther), 0);
         return p;
       },
       false, true},
      {"another user's folder in a sticky folder",
       [](const TempDir& t, const std::vector<uint8_t>& b) {
         const std::string p = lib(t, b, "tmp/sub/m.so", 0755, 0644);
         EXPECT_EQ(chown((t / "tmp/sub").c_str(), kOther, kOther), 0);
         // Set last, after lib has given "sub" its 0755. The sticky bit on "tmp" doesn't help,
         // because the entry "sub" belongs to another user, who could swap its content.
         chmod((t / "tmp").c_str(), 01777);
         return p;
       },
       false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Only root may give a file to another user, so these rows are passed over in an ordinary run.
    if (r.root && geteuid() != 0) continue;
    // The folders above the TempDir are part of every path too, so the rows that load also depend
    // on those passing the check.
    TempDir t;
    const std::string path = r.make(t, image);
    std::string why;
    plat::modSetError(plat::kModOk);
    void* h = plat::modOpen(path.c_str(), &why);
    if (r.loads) {
      ASSERT_NE(h, nullptr) << why;
      auto versn = reinterpret_cast<int32_t (*)()>(plat::modSym(h, "versn"));
      ASSERT_NE(versn, nullptr);
      EXPECT_EQ(versn(), 1);
      plat::modClose(h);
    } else {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(plat::modError(), plat::kModOrigin);
      EXPECT_FALSE(why.empty());
    }
  }
  // A missing file is missing, not refused.
  TempDir t;
  plat::modSetError(plat::kModOk);
  // Called without the text argument, which is optional. The code is the one also used for an
  // absent needed library, which keeps a missing file apart from kModOrigin.
  EXPECT_EQ(plat::modOpen((t / "none.so").c_str()), nullptr);
  EXPECT_EQ(plat::modError(), plat::kModNeeded);
}

}  // namespace
