// The debug type table: indexes of primitive rows and of pointers to them, enumeration
// sizes in both styles, the numbering of records and lists (an aggregate without members
// included), and the limits that end the run with message 6.
#include "output/debug_types.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "model/module_tables.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

class DebugTypesTest : public testing::Test {
 public:
  void SetUp() override { nodes_.reserve(256); }
  void start(int style) {
    resetDebugTypes();
    optionValues[OPTION_DEBUG_INFO] = style;
    initDebugInfo();
  }
  void TearDown() override {
    resetDebugTypes();
    optionValues[OPTION_DEBUG_INFO] = 0;
  }
  // A node with operands 1 to 4 where the reader leaves them.
  WcodeNode* node(int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    nodes_.push_back(WcodeNode{});
    WcodeNode* n = &nodes_.back();
    n->value1 = a, n->value2 = b, n->value3 = c;
    n->aux = reinterpret_cast<void*>(intptr_t(d));
    return n;
  }
  void range(int32_t highest) {
    WcodeNode* def = node(12, 1, highest);
    noteDebugTypeRange(def);
  }
  void primitives() {
    debugPrim(node(1, WDT_SIGNED, 6, 4));
    debugPrim(node(2, WDT_UNSIGNED, 7, 1));
    debugPrim(node(3, WDT_VOID, 0, 0));
  }
  void endTypes() { debugEndp(node(1)); }

 private:
  std::vector<WcodeNode> nodes_;
};

TEST_F(DebugTypesTest, PrimitivesAndPointersToThemTakeTheReservedIndexes) {
  start(1);
  range(8);
  primitives();
  debugPtr(node(4, 1));  // int *
  debugPtr(node(5, 4));  // int **
  debugPtr(node(6, 3));  // void *
  debugPtr(node(7, 2));  // unsigned char *
  endTypes();
  EXPECT_EQ(debugTypeIndex(1), 0x82);
  EXPECT_EQ(debugTypeIndex(2), 0x84);
  EXPECT_EQ(debugTypeIndex(3), 0x97);
  EXPECT_EQ(debugTypeIndex(4), 0xA2);
  EXPECT_EQ(debugTypeIndex(5), firstRecordIndex);  // a pointer to a pointer has a record
  EXPECT_EQ(debugTypeIndex(6), 0xB7);
  EXPECT_EQ(debugTypeIndex(7), 0xA4);
}

// The base type of an enumeration by its bounds; the CV style sizes it the same way (its
// index the signed primitive of that size) instead of failing.
TEST_F(DebugTypesTest, EnumerationsTakeTheSizeTheirBoundsNeed) {
  const struct {
    int32_t low, high;
    int32_t size;
    bool isSigned;
    uint16_t cvIndex;
  } cases[] = {
      {-128, 127, 2, true, 0x81}, {0, 255, 1, false, 0x80},  {0, 256, 2, false, 0x81},
      {-1, 1, 1, true, 0x80},     {0, 70000, 4, false, 0x82}, {-40000, 5, 4, true, 0x82},
      {INT32_MIN, 0, 4, true, 0x82},
  };
  for (const auto& c : cases) {
    for (int style : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " style " << style);
      start(style);
      range(4);
      debugEnum(node(4, 0, c.low, c.high));
      endTypes();
      EXPECT_EQ(debugTypes.rows[4].size, c.size);
      EXPECT_EQ(debugTypes.rows[4].dataType, c.isSigned ? WDT_SIGNED : WDT_UNSIGNED);
      if (style == 2) EXPECT_EQ(debugTypeIndex(4), c.cvIndex);
      else EXPECT_EQ(debugTypeIndex(4), firstRecordIndex);
    }
  }
}

// Records first, in row order, then each aggregate's lists; an aggregate without members
// still gets its lists, so its record never names row 0.
TEST_F(DebugTypesTest, ListsAreNumberedBehindTheRecordsInRowOrder) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    start(style);
    range(6);
    primitives();
    debugRec(node(4, 8));
    debugRmem(node(1, 0, 0, 0));
    debugRmem(node(2, MEMBER_BIT_FIELD, 4, 0));
    debugEndr(node(4));
    debugRec(node(5, 0));
    debugEndr(node(5));
    debugTdef(node(6, 4));
    endTypes();
    EXPECT_EQ(debugTypes.rows[4].count, 2);
    EXPECT_EQ(debugTypes.rows[6].size, 8);
    EXPECT_EQ(debugTypeIndex(4), 512);
    EXPECT_EQ(debugTypeIndex(5), 513);
    EXPECT_EQ(debugTypeIndex(6), style == 1 ? 514 : 512);  // CV: the typedef is its target
    EXPECT_EQ(debugTypes.rows[4].listIndex, 515);
    // HLL: the bit-field record follows the two lists of its structure.
    int32_t member = debugTypes.rows[debugTypes.rows[4].link].link;
    EXPECT_EQ(debugTypes.rows[member].bitFieldIndex, style == 1 ? 517 : 0);
    EXPECT_EQ(debugTypes.rows[5].listIndex, style == 1 ? 518 : 517);
  }
}

TEST_F(DebugTypesTest, TypeRowsBeyondTheFifteenBitIndexesEndTheRun) {
  start(1);
  // Row 2 points to a primitive and takes no record: one row more than the indexes hold.
  const int32_t count = maxDebugTypeIndex - firstRecordIndex + 3;
  range(count + 1);
  debugPrim(node(1, WDT_SIGNED, 6, 4));
  for (int32_t n = 2; n <= count + 1; ++n) debugPtr(node(n, n - 1));
  EXPECT_EXIT((dup2(2, 1), endTypes()), testing::ExitedWithCode(16), "QWDEBUG");
}

TEST_F(DebugTypesTest, BadOperandsAreMessageSixNeverAWrongRead) {
  const struct {
    const char* what;
    void (*run)(DebugTypesTest&);
  } cases[] = {
      {"a negative type number", [](DebugTypesTest& t) { debugPrim(t.node(-5, WDT_SIGNED, 0, 4)); }},
      {"a pointer to a row beyond any table", [](DebugTypesTest& t) { debugPtr(t.node(4, 1 << 30)); }},
      {"a member outside a record", [](DebugTypesTest& t) { debugRmem(t.node(1)); }},
      {"an unknown range kind", [](DebugTypesTest& t) { noteDebugTypeRange(t.node(14)); }},
      {"an integer of 8 bytes", [](DebugTypesTest& t) {
         debugPrim(t.node(1, WDT_SIGNED, 0, 8));
         debugTypeIndex(1);
       }},
      {"a row no operator defined", [](DebugTypesTest& t) {
         t.range(4);
         t.endTypes();
         debugTypeIndex(3);
       }},
  };
  for (const auto& c : cases) {
    start(1);
    EXPECT_EXIT((dup2(2, 1), c.run(*this)), testing::ExitedWithCode(16), "QWDEBUG") << c.what;
  }
}

}  // namespace
