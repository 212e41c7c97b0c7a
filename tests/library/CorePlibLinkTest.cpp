// Symbolic links in a library's data folder: no write of the library (header
// caches, the index and list files, the scan cache, a saved bank) goes
// through a link at its target or on its path below the data folder, and a
// program file whose links lead out of the data folders is not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/library/PlibRig.h"

namespace {

namespace fs = std::filesystem;

const char* const kOutside = "outside, unchanged";

}  // namespace

TEST(CorePlibLinks, WritesNeverFollowALink) {
  struct Row {
    const char* label;
    PlibOpts opts;
    const char* link;  // below the data folder; points at the outside file or folder
    bool folder;       // the link stands for a folder
    std::function<void(CorePlib&)> write;
  } rows[] = {
      {"tab cache file", {1, 1, 0}, "Cache/Foo.CSV", false, [](CorePlib& l) { l.chwrt(0, false, false); }},
      {"XML cache file", {1, 0, 0}, "Cache/Foo.XML", false, [](CorePlib& l) { l.chwrt(0, false, false); }},
      {"cache folder", {1, 1, 0}, "Cache", true, [](CorePlib& l) { l.chwrt(0, false, false); }},
      {"XML index file", {1, 0, 1}, "Cache/~2ndlevel.xml", false,
       [](CorePlib& l) {
         l.scan(0);
         l.chwrt(0, true, false);
       }},
      {"list file", {1, 1, 1}, "Cache/~2ndlevel.CSV", false,
       [](CorePlib& l) { l.ixput(CoreStrg("Foo"), CoreStrg("t"), false); }},
      {"scan cache", {0, 0, 0}, "Setup/~scanboot.xml", false, [](CorePlib& l) { l.scan(1); }},
      {"saved bank", {0, 0, 0}, "Setup/bank.xml", false,
       [](CorePlib& l) { EXPECT_FALSE(l.svbnk(CoreStrg("bank.xml"), 0)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir data, outside;
    fs::create_directories(data / "Cache");
    fs::create_directories(data / "Setup");
    const std::string target = outside.put(row.folder ? "Foo.CSV" : "victim", kOutside);
    if (row.folder) fs::remove_all(data / "Cache");
    fs::create_symlink(row.folder ? outside.path() : target, data / row.link);
    CorePlib lib(plibargs(data.path(), row.opts));
    putslot(lib, 0, Hdr{});
    row.write(lib);
    EXPECT_EQ(TempDir::read(target), kOutside);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1)
        << "a file was made outside";
    EXPECT_TRUE(fs::is_symlink(data / row.link)) << "the link was replaced";
  }
}

TEST(CorePlibLinks, ProgramReadsStayInsideTheDataFolders) {
  struct Row {
    const char* label;
    bool inside;  // the link's target lies in the data folder
    bool read;
  } rows[] = {
      {"a link to a program outside", false, false},
      {"a link to a program inside", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir data, outside;
    const std::string program = "<PROGRAM><NAME>Linked</NAME></PROGRAM>";
    const std::string target = row.inside ? data.put("Other/real.xml", program) : outside.put("real.xml", program);
    fs::create_directories(data / "Programs");
    fs::create_symlink(target, data / "Programs/p.xml");
    CorePlib lib(plibargs(data.path(), {0, 0, 0}));
    EXPECT_EQ(lib.readp(1, CoreStrg("p.xml"), CoreStrg("0"), 0, false, CoreStrg("0")), row.read);
    EXPECT_EQ(str(lib.name(1)) == "Linked", row.read);
  }
}
