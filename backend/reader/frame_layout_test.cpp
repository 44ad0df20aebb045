// Frame places: parameters above the linkage area, slots on demand, and the level-3
// packing of temporaries by alignment class with its hole filling.
#include "model/frame_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// Checks the offsets that layoutFrame, assignFrameSlot and assignParameterOffset give to
// hand-built symbol entries. The fixture's procedure owns the frame: the temporaries are made for
// it, and its tempFrameSize grows as they get negative offsets, while parameters get positive
// ones. A test sets options, level and hooks first, then makes the entries, and calls layoutFrame
// last, since it works on what has been made by then. Options, level, frameHooks and
// currentProcedure are globals, so SetUp and TearDown put back state that would otherwise reach
// the next test.
class FrameLayoutTest : public testing::Test {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    // The packing under test belongs to level 3; tests of other levels lower this themselves.
    optLevel = 3;
  }
  // The hooks are set per test by lambdas, and a linkage area left behind would shift the offsets
  // of later tests.
  void TearDown() override { frameHooks = FrameHooks{}; }

  SymbolEntry procedure{};

  // The use count is set by hand because no statements refer to the temporary here; it decides
  // whether and in what order layoutFrame places it.
  SymbolEntry* temporary(uint32_t size, uint32_t uses) {
    SymbolEntry* t = newTemporary(WDT_STRUCTURE, size, &procedure);
    t->useCount = uses;
    return t;
  }
};

// From 1 to 16 the expected class is the position of the lowest set bit, so 6 gives 1 and 12 gives
// 2. 0 gives 0, and values above 16 give the last class, 4, even the odd 255.
TEST_F(FrameLayoutTest, AlignmentsOutsideTheClassesStayInsideTheTable) {
  struct Case {
    uint32_t alignment;
    int frameClass;
  } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {0, 0}, {3, 0}, {6, 1}, {12, 2}, {32, 4}, {255, 4}};
  for (const Case& c : cases) EXPECT_EQ(alignmentClassOf(c.alignment), c.frameClass) << c.alignment;
  // With this option at 3, an alignment of 8 falls into the 4-byte class.
  optionValues[OPTION_PROCESSOR] = 3;
  EXPECT_EQ(alignmentClassOf(8), 2);
}

TEST_F(FrameLayoutTest, UnusedTemporariesTakeNoSpace) {
  SymbolEntry* unused = temporary(4, 0);
  SymbolEntry* addressed = temporary(4, 0);
  // A taken address alone must keep a temporary alive: its count of 0 is expected to become 1, and
  // the frame holds two items of 4 bytes, not three.
  addressed->symbolFlags2 |= SYM2_ADDRESS_TAKEN;
  SymbolEntry* used = temporary(4, 1);
  layoutFrame(&procedure);
  EXPECT_FALSE(unused->placed);
  EXPECT_EQ(unused->offset, 0);
  EXPECT_EQ(addressed->useCount, 1u);
  EXPECT_EQ(procedure.tempFrameSize, 8u);
  EXPECT_TRUE(used->placed && addressed->placed);
  EXPECT_TRUE(procedure.laidOut);
}

TEST_F(FrameLayoutTest, AnEntryWithASlotOnDemandKeepsItsSlot) {
  SymbolEntry* demanded = temporary(4, 2);
  demanded->related = &procedure;
  assignFrameSlot(demanded);  // static data took its frame offset
  ASSERT_EQ(demanded->offset, -4);
  // The frame already holds the 4 bytes of demanded, so other goes to -8. A total of 12 would mean
  // that demanded was placed twice.
  SymbolEntry* other = temporary(4, 1);
  layoutFrame(&procedure);
  EXPECT_EQ(demanded->offset, -4);
  EXPECT_EQ(other->offset, -8);
  EXPECT_EQ(procedure.tempFrameSize, 8u);
}

TEST_F(FrameLayoutTest, MoreUsedTemporariesComeFirstAndEqualOnesInTheirOrder) {
  SymbolEntry* once = temporary(4, 1);
  SymbolEntry* first = temporary(4, 3);
  SymbolEntry* second = temporary(4, 2);
  // Raising the count by one for the taken address would bring second from 2 to 3, level with
  // first, which then stays ahead as the older one. The entry made first, once, still comes last
  // with its single use.
  second->symbolFlags2 |= SYM2_ADDRESS_TAKEN;
  layoutFrame(&procedure);
  EXPECT_EQ(first->offset, -4);
  EXPECT_EQ(second->offset, -8);
  EXPECT_EQ(once->offset, -12);
}

TEST_F(FrameLayoutTest, TheLargeClassComesFirstAndSmallItemsFillItsHole) {
  procedure.tempFrameSize = 4;  // a local placed before the temporaries
  SymbolEntry* one = temporary(1, 1);
  SymbolEntry* two = temporary(2, 1);
  SymbolEntry* eight = temporary(8, 1);
  SymbolEntry* otherOne = temporary(1, 1);
  layoutFrame(&procedure);
  // 4 + 8 = 12 is rounded up to 16 for the 8-byte alignment, which leaves the bytes from -8 to -5
  // free.
  EXPECT_EQ(eight->offset, -16);
  // The hole of 4 bytes between the frame's first 4 bytes and the 8-byte item.
  EXPECT_EQ(two->offset, -6);
  // The 2-byte item took -6 and -5, so the single bytes follow at -7 and -8 and the frame stays at
  // 16.
  EXPECT_EQ(one->offset, -7);
  EXPECT_EQ(otherOne->offset, -8);
  EXPECT_EQ(procedure.tempFrameSize, 16u);
}

TEST_F(FrameLayoutTest, AnItemInAHoleHasItsOwnPaddingFilledFirst) {
  // As in the test before, these 4 bytes make the 8-byte item leave a hole from -8 to -5.
  procedure.tempFrameSize = 4;
  SymbolEntry* eight = temporary(8, 1);
  SymbolEntry* three = temporary(3, 2);  // 4-byte class: 1 byte of padding above it
  SymbolEntry* one = temporary(1, 1);
  SymbolEntry* two = temporary(2, 1);  // no room left in the hole
  layoutFrame(&procedure);
  EXPECT_EQ(eight->offset, -16);
  EXPECT_EQ(three->offset, -8);
  // The 3-byte item covers -8 to -6, so the byte at -5 is the padding that this item fills.
  EXPECT_EQ(one->offset, -5);
  // With the hole full, the item extends the frame: 16 + 2 = 18.
  EXPECT_EQ(two->offset, -18);
  EXPECT_EQ(procedure.tempFrameSize, 18u);
}

TEST_F(FrameLayoutTest, ProcessorOption3PacksLargeItemsOnFourBytes) {
  // With 3 the items pack without gaps: 4 + 8 = 12, then 12 + 16 = 28. With 4 the first sum is
  // rounded up to 16, and 16 + 16 = 32.
  struct Case {
    int processor;
    int32_t eight, sixteen;
    uint32_t frame;
  } cases[] = {{3, -12, -28, 28}, {4, -16, -32, 32}};
  for (const Case& c : cases) {
    // Both cases run in one test, so the tables and the procedure start afresh; otherwise the
    // second would build on the first one's frame.
    SetUp();
    procedure = SymbolEntry{};
    optionValues[OPTION_PROCESSOR] = c.processor;
    procedure.tempFrameSize = 4;
    SymbolEntry* eight = temporary(8, 1);
    SymbolEntry* sixteen = temporary(16, 1);
    layoutFrame(&procedure);
    EXPECT_EQ(eight->offset, c.eight) << c.processor;
    EXPECT_EQ(sixteen->offset, c.sixteen) << c.processor;
    EXPECT_EQ(procedure.tempFrameSize, c.frame) << c.processor;
  }
}

TEST_F(FrameLayoutTest, ParametersLieAboveTheLinkageAreaInTheirArgumentAreas) {
  frameHooks.linkageAreaSize = [](const SymbolEntry*) { return 8; };
  currentProcedure = &procedure;
  // Sizes are rounded up to 4 bytes: the 1-byte item takes 8 to 11 and the 6-byte structure 12 to
  // 19. The 8-byte floating value starts at 20, so it is not aligned on 8.
  struct Case {
    uint8_t dataType;
    uint32_t size;
    int32_t offset;
  } cases[] = {{WDT_SIGNED, 1, 8}, {WDT_STRUCTURE, 6, 12}, {WDT_FLOATING, 8, 20}, {WDT_POINTER, 4, 28}, {WDT_SIGNED, 4, 32}};
  SymbolEntry parameters[5]{};
  for (int i = 0; i < 5; ++i) {
    parameters[i].symbolFlags = SYM_SYMBOL;
    parameters[i].dataType = cases[i].dataType;
    parameters[i].size = cases[i].size;
    EXPECT_EQ(assignParameterOffset(&parameters[i])->offset, cases[i].offset) << i;
  }
  EXPECT_EQ(procedure.nextParameter, &parameters[0]);
  EXPECT_EQ(parameters[0].nextParameter, &parameters[1]);
  EXPECT_EQ(parameters[1].alignment, 4);
  // The linkage area is not counted: 4 + 8 + 8 + 4 + 4 = 28, while the last parameter ends at 36.
  EXPECT_EQ(procedure.parameterAreaSize, 28u);
  SymbolEntry noStorage{};
  EXPECT_EQ(assignParameterOffset(&noStorage)->offset, 0);
  // Chained again in another order (as a later entry does), or with a parameter twice,
  // the chain ends: no ring.
  for (int again : {1, 0, 0}) {
    // Parameter 0 still points to parameter 1 from the first chain. Linking 1 to 0 without cutting
    // that old link would close a ring.
    if (again == 1) resetParameterChain();
    assignParameterOffset(&parameters[again]);
  }
  int length = 0;
  // The bound of 10, above the five entries there are, turns a ring into a failed check instead of
  // an endless loop.
  for (const SymbolEntry* p = procedure.nextParameter; p && length < 10; p = p->nextParameter) ++length;
  EXPECT_LT(length, 10);
  resetParameterChain();

  // The next procedure's chain starts again above its own linkage area.
  clearSymbolSlots();
  frameHooks.linkageAreaSize = [](const SymbolEntry*) { return 16; };
  SymbolEntry next{};
  currentProcedure = &next;
  SymbolEntry parameter{};
  parameter.symbolFlags = SYM_SYMBOL;
  parameter.size = 4;
  parameter.dataType = WDT_SIGNED;
  EXPECT_EQ(assignParameterOffset(&parameter)->offset, 16);
  EXPECT_EQ(next.nextParameter, &parameter);
}

// A frame whose slots, or an argument area whose parameters with the 8 bytes above them,
// reach past what a 32-bit displacement addresses ends the run with the size message,
// never a wrapped offset: at the limit they fit.
TEST_F(FrameLayoutTest, FramesAndArgumentAreasPastTheLimitGetTheSizeMessage) {
  procedure.name = "big";
  currentProcedure = &procedure;
  optLevel = 2;  // the items keep their alignment of 1
  frameHooks.linkageAreaSize = [](const SymbolEntry*) { return 8; };
  // The second parameter at the limit starts at largestFrame - 8 and ends exactly on largestFrame.
  // The sizes past 4 GiB add up to only 16 in 32 bits, so a wrapped sum would look as if it
  // fitted.
  struct Case {
    const char* what;
    uint32_t first, second;  // sizes of two items placed one after the other
    bool parameters;
    bool fits;
  } cases[] = {
      {"locals at the limit", largestFrame - 4, 4, false, true},
      {"locals past it", largestFrame - 4, 5, false, false},
      {"locals past 4 GiB", 0xFFFFFFF0u, 0x20, false, false},
      {"parameters at the limit", largestFrame - 16, 8, true, true},
      {"parameters past it", largestFrame - 16, 12, true, false},
  };
  const std::string message = "KJT4047  QWSYM";
  for (const Case& c : cases) {
    // Runs in the death test's child process. Status 0 means the second item got the expected
    // offset and 1 a wrong one; a frame that is too large must end the run with 16 before the exit
    // here is reached.
    auto place = [&] {
      SymbolEntry items[2]{};
      uint32_t sizes[] = {c.first, c.second};
      for (int i = 0; i < 2; ++i) {
        items[i].symbolFlags = SYM_SYMBOL;
        items[i].dataType = WDT_STRUCTURE;
        items[i].size = sizes[i];
        items[i].alignment = 1;
        items[i].related = &procedure;
        if (c.parameters) assignParameterOffset(&items[i]);
        else assignFrameSlot(&items[i]);
      }
      std::exit(items[1].offset == (c.parameters ? int32_t(c.first + 8) : -int32_t(c.first + c.second)) ? 0 : 1);
    };
    if (c.fits) {
      // Messages go to standard output, but the death test matches standard error, so the one is
      // redirected to the other.
      EXPECT_EXIT((dup2(2, 1), place()), testing::ExitedWithCode(0), "") << c.what;
    } else {
      EXPECT_EXIT((dup2(2, 1), place()), testing::ExitedWithCode(16),
                  message + ".*The stack frame of the procedure big is larger than 2147483644 bytes")
          << c.what;
    }
  }
}

TEST_F(FrameLayoutTest, ASlotOnDemandTakesItsSizeAsAlignmentOutsideLevel3) {
  optLevel = 2;
  SymbolEntry locals[3]{};
  uint32_t sizes[] = {3, 3, 6};
  // Each end is rounded up to a multiple of the item's own size: 3, then 6, then 6 + 6 = 12.
  int32_t offsets[] = {-3, -6, -12};
  for (int i = 0; i < 3; ++i) {
    locals[i].size = sizes[i];
    locals[i].related = &procedure;
    assignFrameSlot(&locals[i]);
    EXPECT_EQ(locals[i].offset, offsets[i]) << i;
  }
  EXPECT_EQ(locals[0].alignment, 3);
  optLevel = 3;
  SymbolEntry local{};
  local.size = 6;
  local.related = &procedure;
  assignFrameSlot(&local);
  // At level 3 the size 6 gives an alignment of 8, so 12 + 6 = 18 is rounded up to 24.
  EXPECT_EQ(local.alignment, 8);
  EXPECT_EQ(local.offset, -24);
}

}  // namespace
