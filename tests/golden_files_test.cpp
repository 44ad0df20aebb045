// The golden files' comparison and, with MQZ7_UPDATE_GOLDEN=1, their update.
#include "golden_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a temporary folder for its golden file.
class GoldenFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/mqz7_golden_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    // The environment belongs to the process, so a value left set would reach the tests that run
    // after this one.
    unsetenv("MQZ7_UPDATE_GOLDEN");
    fs::remove_all(directory_);
  }
  fs::path directory_;
};

TEST_F(GoldenFiles, OnlyTheSwitchWritesWhatWasGotOverADifferingFile) {
  struct Case {
    const char* switchValue;  // null: unset
    const char* got;
    const char* returned;     // what the comparison is made with
    const char* fileAfter;
  };
  // Only the exact text "1" turns writing on; "0" and "yes" leave the old file and return it.
  // Empty output is written like any other.
  const Case cases[] = {
      {nullptr, "new\n", "old\n", "old\n"},
      {"0", "new\n", "old\n", "old\n"},
      {"yes", "new\n", "old\n", "old\n"},
      {"1", "new\n", "new\n", "new\n"},
      {"1", "", "", ""},
      {"1", "old\n", "old\n", "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switchValue ? c.switchValue : "unset") + " " + c.got);
    const fs::path golden = directory_ / "case.out";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // goldenText reads it. Each case starts again from the old text.
    std::ofstream(golden, std::ios::binary) << "old\n";
    if (c.switchValue) setenv("MQZ7_UPDATE_GOLDEN", c.switchValue, 1);
    else unsetenv("MQZ7_UPDATE_GOLDEN");
    EXPECT_EQ(goldenText(golden.string(), c.got), c.returned);
    EXPECT_EQ(textOf(golden), c.fileAfter);
  }
}

// A golden file that already holds what was got is not written again.
TEST_F(GoldenFiles, AnEqualFileIsLeftAsItIs) {
  const fs::path golden = directory_ / "case.out";
  std::ofstream(golden, std::ios::binary) << "same\n";
  // A time one day back makes a rewrite visible, since writing would set the file's time to the
  // present.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(golden, old);
  setenv("MQZ7_UPDATE_GOLDEN", "1", 1);
  EXPECT_EQ(goldenText(golden.string(), "same\n"), "same\n");
  EXPECT_EQ(fs::last_write_time(golden), old);
}

}  // namespace
