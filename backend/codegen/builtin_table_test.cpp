// The built-in table's lookup and the linkage area of procedure entry.
#include "codegen/builtin_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codegen/procedure_entry.h"
#include "model/symbol_entry.h"

namespace {

TEST(FindBuiltin, FindsEveryRowAndNothingElse) {
  EXPECT_EQ(findBuiltin("__strcpy"), 20);
  EXPECT_EQ(findBuiltin("__abs"), 1);
  EXPECT_EQ(findBuiltin("__strrchr"), 25);
  for (const char* absent : {"strcpy", "__strcpx", "__", "", "__zzz", "\xff"}) EXPECT_EQ(findBuiltin(absent), 0) << absent;
  for (int row = 1; row < builtinCount; ++row) {
    EXPECT_LT(std::strcmp(builtinTable[row - 1].name, builtinTable[row].name), 0) << row;
    EXPECT_EQ(findBuiltin(builtinTable[row].name), row);
  }
}

TEST(LinkageAreaSize, AddsEachPartOfTheArea) {
  TypeEntry aggregate{};
  aggregate.dataType = 16;
  struct Case {
    TypeEntry* result;
    uint8_t level;
    uint16_t area16;
    int32_t handler;
    int size;
  } cases[] = {
      {nullptr, 0, 0, 0, 8}, {&aggregate, 0, 0, 0, 12}, {nullptr, 2, 0, 0, 12},
      {nullptr, 1, 6, 0, 12}, {nullptr, 0, 0, 1, 16}, {&aggregate, 3, 2, 1, 28},
  };
  for (const Case& c : cases) {
    SymbolEntry procedure{};
    procedure.typeEntry = c.result;
    procedure.nestingLevel = c.level;
    procedure.argumentArea16 = c.area16;
    procedure.attribute1 = c.handler;
    EXPECT_EQ(linkageAreaSize(&procedure), c.size);
  }
}

}  // namespace
