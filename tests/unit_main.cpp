// The main of every unit test: the environment that would change from run to run is
// fixed before any test starts.
#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  unsetenv("DPATH");    // message files come from beside the programs
  unsetenv("INCLUDE");
  unsetenv("VTX_FIXED_TIME");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
