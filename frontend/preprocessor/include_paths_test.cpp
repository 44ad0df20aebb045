/*
 * Checks the directory rules on a table of names, then builds the search paths for combinations of
 * list, INCLUDE and /Xi. The path test sets global driver state, an option and the process
 * environment for each case before it calls buildIncludePaths.
 */
#include "preprocessor/include_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/options.h"

namespace {

TEST(SourceDirectory, FollowsTheSeparatorRules) {
  struct Case {
    const char* name;
    const char* directory;
  };
  const Case cases[] = {
      {"prog.c", ".\\"},         {"c:prog.c", "c:"},      {"c:\\src\\prog.c", "c:\\src"},
      {"c:\\prog.c", "c:\\"},    {"a\\b.c", "a\\"},       {"src/sub/prog.c", "src/sub"},
      {"/prog.c", ".\\"},        {"x:/y.c", "x:/"},       {"ab\\cd\\e.c", "ab\\cd"},
      {"", ".\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceDirectoryOf(c.name), c.directory) << c.name;
}

TEST(IncludePaths, CombineTheListIncludeAndTheSourceDirectory) {
  struct Case {
    const char* includeList;  // the /I list, null when not given
    const char* includeEnv;   // null: INCLUDE unset
    bool xi;
    const char* angle;
    const char* quote;
  };
  // An empty list must behave like an absent one: "" with INCLUDE "env" gives "env", without a
  // leading semicolon. An empty INCLUDE likewise adds no trailing one.
  const Case cases[] = {
      {nullptr, nullptr, false, "", "src"},
      {"inc1;inc2", nullptr, false, "inc1;inc2", "src;inc1;inc2"},
      {"inc", "env1;env2", false, "inc;env1;env2", "src;inc;env1;env2"},
      {nullptr, "env", false, "env", "src;env"},
      {"", "env", false, "env", "src;env"},
      {"inc", "env", true, "inc", "src;inc"},
      {nullptr, "env", true, "", "src"},
      {"inc", "", false, "inc", "src;inc"},
  };
  for (const auto& c : cases) {
    // Starts from a fresh state so that no path of the previous case can satisfy the comparison.
    driverImport = DriverImportState{};
    driverImport.driverStrings.strings[DS_INCLUDE_LIST] = c.includeList;
    optionRecord.set(OPT_Xi, c.xi);
    if (c.includeEnv) setenv("INCLUDE", c.includeEnv, 1);
    else unsetenv("INCLUDE");
    buildIncludePaths("src\\prog.c");
    EXPECT_STREQ(driverImport.angleIncludePath, c.angle) << c.includeList << " " << c.includeEnv;
    EXPECT_STREQ(driverImport.quoteIncludePath, c.quote) << c.includeList << " " << c.includeEnv;
  }
  // The environment outlives the test, so the variable is not left set for later ones.
  unsetenv("INCLUDE");
}

}  // namespace
