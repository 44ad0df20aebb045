// qwplain never stores the command line's level, so its level tests read the default
// (3); it still places every local where it is made and calls a built-in candidate by
// its name without the reserved "__".
#include <gtest/gtest.h>

#include "model/compilation_state.h"
#include "model/symbol_table.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

SymbolEntry* procedure(int number, const char* name, uint32_t flags) {
  SymbolEntry* p = defineTestSymbol(number, name, STORAGE_EXTERNAL_REFERENCE, WDT_SIGNED, 0, flags, 0);
  defineSymbolStorage(p, 0, 1, 1, 1, 0);
  return p;
}

TEST(PlainLevels, TheDefaultLevelPlacesLocalsAtOnceAndDropsTheReservedPrefix) {
  resetReaderFloors();
  initSymbolTables();
  ASSERT_EQ(optLevel, defaultOptLevel);
  SymbolEntry* f = procedure(1, "f", SYM_SYMBOL);
  SymbolEntry* t = newTemporary(WDT_SIGNED, 4, f);
  EXPECT_TRUE(t->placed);
  EXPECT_EQ(t->offset, -4);
  EXPECT_EQ(f->tempFrameSize, 4u);
  EXPECT_STREQ(procedure(2, "__strcpy", SYM_SYMBOL | SYM_BUILTIN)->name, "strcpy");
}

}  // namespace
