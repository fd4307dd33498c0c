// Typed file names found part by part in any letter case, and places of
// files compared by where their names lead.
#include "platform/typed_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;
using platform::TypedMatch;

TEST(TypedPaths, EveryPartFindsTheOneEntryOfAnyCase) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("Out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("Two").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("TWO").c_str(), 0777), 0);
  writeFile(dir.file("Out/Data.txt"), "x");
  writeFile(dir.file("r.txt"), "x");
  writeFile(dir.file("R.TXT"), "x");
  writeFile(dir.file("k.key"), "x");
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  const std::string d = dir.file("");  // ends with "/"
  struct Case {
    std::string name;     // as the program holds it
    std::string letters;  // as typed
    TypedMatch match;
    std::string path;
  } cases[] = {
      {d + "OUT/DATA.TXT", d + "out/data.txt", TypedMatch::kFound, d + "Out/Data.txt"},
      {d + "OUT/DATA.TXT", d + "OUT/DATA.TXT", TypedMatch::kFound, d + "Out/Data.txt"},
      // a file made new keeps the letters as typed, in the folder found
      {d + "OUT/NEW.TXT", d + "out/New.txt", TypedMatch::kMissing, d + "Out/New.txt"},
      {d + "RESULTS.TXT", d + "results.txt", TypedMatch::kMissing, d + "results.txt"},
      // the letters as typed win over the other matches
      {d + "R.TXT", d + "r.txt", TypedMatch::kFound, d + "r.txt"},
      {d + "R.TXT", d + "R.TXT", TypedMatch::kFound, d + "R.TXT"},
      {d + "R.TXT", d + "R.txt", TypedMatch::kAmbiguous, ""},
      {d + "TWO/X", d + "two/x", TypedMatch::kAmbiguous, ""},
      {d + "K.KEY", d + "K.KEY", TypedMatch::kFound, d + "k.key"},
      // a missing folder: nothing to make the file in
      {d + "NONE/R.TXT", d + "none/r.txt", TypedMatch::kMissing, ""},
      // "." and ".." are kept; a link to nothing is missing, under its own name
      {d + "OUT/../K.KEY", d + "out/../k.key", TypedMatch::kFound, d + "Out/../k.key"},
      {d + "./OUT/./DATA.TXT", d + "./out/./data.txt", TypedMatch::kFound, d + "./Out/./Data.txt"},
      {d + "DANGLING", d + "dangling", TypedMatch::kMissing, d + "dangling"},
      // letters that are no spelling of the name are not used
      {d + "K.KEY", d + "other", TypedMatch::kFound, d + "k.key"},
      {"/DEV/NULL", "/dev/null", TypedMatch::kFound, "/dev/null"},
      {"/DEV/NULL", "/DEV/NULL", TypedMatch::kFound, "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    std::string path = "junk";
    EXPECT_EQ(platform::findTypedPath(c.name, c.letters, path), c.match);
    if (c.match != TypedMatch::kAmbiguous) {
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST(TypedPaths, NamesOfOnePlace) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("Sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink("KORVANT.$$$", dir.file("link").c_str()), 0);  // leads to nothing yet
  const std::string head = dir.file("KORVANT.$$$");
  EXPECT_TRUE(platform::samePlaceAnyCase(dir.file("./KORVANT.$$$"), head));
  EXPECT_TRUE(platform::samePlaceAnyCase(dir.file("Sub/../korvant.$$$"), head));
  EXPECT_TRUE(platform::samePlaceAnyCase(dir.file("link"), head));
  EXPECT_FALSE(platform::samePlaceAnyCase(dir.file("Sub/KORVANT.$$$"), head));
  EXPECT_FALSE(platform::samePlaceAnyCase(dir.file("KORVANT.$$"), head));
  char* here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.file("").c_str()), 0);
  EXPECT_TRUE(platform::samePlaceAnyCase("./Korvant.$$$", "KORVANT.$$$"));
  EXPECT_TRUE(platform::samePlaceAnyCase("KORVANT.$$$", "KORVANT.$$$"));
  EXPECT_FALSE(platform::samePlaceAnyCase("Sub/KORVANT.$$$", "KORVANT.$$$"));
  ASSERT_EQ(chdir(here), 0);
  free(here);
}

}  // namespace
