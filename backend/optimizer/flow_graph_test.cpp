// The flow graph and its loops on small procedures built by hand: each block is a line
// of words, "L1" the label 1 that starts it, "F1" "T1" "U1" a jump to label 1, "R" a
// return, "I" an indirect jump, "S" "C" "E" "B" a switch's SWE, CASE, ENDS and BRK, "X"
// a store.
#include "optimizer/flow_graph.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "folding/fold_support.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/label_references.h"
#include "optimizer/loop_test_support.h"
#include "optimizer/tree_invariants.h"
#include "reader/reader_test_support.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

class FlowGraph : public testing::Test {
 protected:
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    clearLabelRefs();
  }
  void TearDown() override {
    releaseFlowGraph();
    clearLabelRefs();
  }

  std::map<int, SymbolEntry> labels;
  SymbolEntry variable{};

  SymbolEntry* label(int number) {
    SymbolEntry& l = labels[number];
    l.name = "L";
    l.number = number;
    return &l;
  }

  WcodeNode* statement(const std::string& word) {
    auto make = [](uint8_t op, WcodeNode* operand = nullptr) { return newFoldNode(op, WDT_SIGNED, 4, operand, nullptr); };
    auto constant = [&] { return make(OP_LDC); };
    WcodeNode* s = nullptr;
    switch (word[0]) {
      case 'L': s = make(OP_LAB); break;
      case 'F': s = make(OP_FJP, constant()); break;
      case 'T': s = make(OP_TJP, constant()); break;
      case 'U': s = make(OP_UJP); break;
      case 'R': s = make(OP_RET); break;
      case 'I': s = make(OP_IJMP, constant()); break;
      case 'S': s = make(OP_SWE, constant()); break;
      case 'C': s = make(OP_CASE); break;
      case 'E': s = make(OP_ENDS); break;
      case 'B': s = make(OP_BRK); break;
      default:
        s = make(OP_STR, constant());
        s->symbol = &variable;
        break;
    }
    if (word.size() > 1) {
      s->symbol = label(std::stoi(word.substr(1)));
      s->aux = s->symbol;
    }
    return s;
  }

  // The procedure's blocks, one line of words each.
  BasicBlock* procedure(const std::vector<std::string>& lines) {
    BasicBlock* first = nullptr;
    for (const std::string& line : lines) {
      BasicBlock* b = allocBlock();
      std::istringstream words(line);
      for (std::string word; words >> word;) appendStatement(b, statement(word));
      first = linkTestBlock(first, b);
    }
    countTestLabels(first);
    return first;
  }

  // The graph's text, after its own check.
  static std::string graphText() {
    EXPECT_EQ(flowGraphFault(), "");
    return flowGraphText();
  }
  static std::string blockText(BasicBlock* blocks) {
    std::string out;
    for (BasicBlock* b = blocks; b; b = b->next) {
      for (WcodeNode* s = b->first; s; s = s->next) {
        out += s == b->first ? "" : " ";
        out += operatorTable[s->op].name;
      }
      out += '\n';
    }
    return out;
  }
};

struct GraphCase {
  const char* name;
  std::vector<std::string> blocks;
  const char* graph;
};

TEST_F(FlowGraph, NodesEdgesAndLoops) {
  const GraphCase cases[] = {
      {"a one-block loop", {"X", "L1 X T1", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 1} succ={1 2}\nnode 2 pred={1} succ={}\n"
       "loop header=1 latch=1 body=one-block depth=1 preheader=- exit=-\n"},
      {"two back jumps to one header: the later block is the latch", {"X", "L1 X", "X T1", "X", "X T1", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 2 4} succ={2}\nnode 2 pred={1} succ={1 3}\n"
       "node 3 pred={2} succ={4}\nnode 4 pred={3} succ={1 5}\nnode 5 pred={4} succ={}\n"
       "loop header=1 latch=4 body={1 2 3 4} depth=1 preheader=- exit=-\n"},
      {"an entry past the header is no loop", {"F2", "L1 X", "L2 X T1", "R"},
       "node 0 pred={} succ={1 2}\nnode 1 pred={0 2} succ={2}\nnode 2 pred={0 1} succ={1 3}\n"
       "node 3 pred={2} succ={}\n"},
      {"a block in the range that the header does not close is no loop", {"X", "L1 X U3", "L2 X", "L3 X T1", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 3} succ={3}\nnode 2 pred={} succ={3}\n"
       "node 3 pred={1 2} succ={1 4}\nnode 4 pred={3} succ={}\n"},
      {"a preceding block that jumps to the header", {"T1", "L1 X", "X T1", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 2} succ={2}\nnode 2 pred={1} succ={1 3}\nnode 3 pred={2} succ={}\n"},
      {"nested loops inner first, with their depths", {"X", "L1 X", "L2 X", "L3 X T3", "X T2", "X T1", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 5} succ={2}\nnode 2 pred={1 4} succ={3}\n"
       "node 3 pred={2 3} succ={3 4}\nnode 4 pred={3} succ={2 5}\nnode 5 pred={4} succ={1 6}\n"
       "node 6 pred={5} succ={}\n"
       "loop header=3 latch=3 body=one-block depth=1 preheader=- exit=-\n"
       "loop header=2 latch=4 body={2 3 4} depth=2 preheader=- exit=-\n"
       "loop header=1 latch=5 body={1 2 3 4 5} depth=3 preheader=- exit=-\n"},
      {"loops side by side", {"X", "L1 X T1", "L2 X T2", "L3 X", "X T3", "R"},
       "node 0 pred={} succ={1}\nnode 1 pred={0 1} succ={1 2}\nnode 2 pred={1 2} succ={2 3}\n"
       "node 3 pred={2 4} succ={4}\nnode 4 pred={3} succ={3 5}\nnode 5 pred={4} succ={}\n"
       "loop header=1 latch=1 body=one-block depth=1 preheader=- exit=-\n"
       "loop header=2 latch=2 body=one-block depth=1 preheader=- exit=-\n"
       "loop header=3 latch=4 body={3 4} depth=1 preheader=- exit=-\n"},
      {"a switch: SWE to its cases and ENDS, BRK to the ENDS", {"S", "C X B", "C X", "E X", "R"},
       "node 0 pred={} succ={1 2 3}\nnode 1 pred={0} succ={3}\nnode 2 pred={0} succ={3}\n"
       "node 3 pred={0 1 2} succ={4}\nnode 4 pred={3} succ={}\n"},
      {"a nested switch keeps its cases", {"S", "C X S", "C X", "E X B", "C X", "E", "R"},
       "node 0 pred={} succ={1 4 5}\nnode 1 pred={0} succ={2 3}\nnode 2 pred={1} succ={3}\n"
       "node 3 pred={1 2} succ={5}\nnode 4 pred={0} succ={5}\nnode 5 pred={0 3 4} succ={6}\n"
       "node 6 pred={5} succ={}\n"},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(findLoops(procedure(c.blocks)));
    EXPECT_EQ(graphText(), c.graph);
  }
}

// A loop at the procedure's first block has no place for a preheader: it is not listed.
TEST_F(FlowGraph, LoopAtTheFirstBlockIsNotListed) {
  BasicBlock* blocks = procedure({"L1 X T1", "R"});
  ASSERT_TRUE(findLoops(blocks));
  EXPECT_EQ(loopList, nullptr);
}

TEST_F(FlowGraph, IndirectJumpAfterAllLoopsDisablesTheProcedure) {
  EXPECT_FALSE(findLoops(procedure({"X", "L1 X T1", "X I", "R"})));
  EXPECT_EQ(loopList, nullptr);
  EXPECT_EQ(flowGraphText(), "");
}

TEST_F(FlowGraph, PreheaderIsTheBlockBeforeWhenOnlyItEnters) {
  BasicBlock* blocks = procedure({"X", "L1 X", "X T1", "R"});
  ASSERT_TRUE(findLoops(blocks));
  EXPECT_EQ(getPreheader(loopList), blocks);
  EXPECT_EQ(getPreheader(loopList), blocks);
  EXPECT_EQ(loopList->preheader->number, 0u);
}

// A one-block loop entered by a jump too: the new block is numbered from B, gathers
// every entry but the loop itself, and the jump goes to its label.
TEST_F(FlowGraph, PreheaderAddedForAOneBlockLoopWithTwoEntries) {
  BasicBlock* blocks = procedure({"F1", "X", "L1 X T1", "R"});
  ASSERT_TRUE(findLoops(blocks));
  BasicBlock* preheader = getPreheader(loopList);
  ASSERT_NE(preheader, nullptr);
  EXPECT_EQ(blockText(blocks), "FJP\nSTR\nLAB\nLAB STR TJP\nRET\n");
  EXPECT_EQ(blocks->first->symbol, preheader->first->symbol);
  EXPECT_EQ(graphText(),
            "node 0 pred={} succ={1 4}\nnode 1 pred={0} succ={4}\nnode 4 pred={0 1} succ={2}\n"
            "node 2 pred={2 4} succ={2 3}\nnode 3 pred={2} succ={}\n"
            "loop header=2 latch=2 body=one-block depth=1 preheader=4 exit=-\n");
  EXPECT_EQ(treeInvariantFault(blocks), "");
}

// The block before jumps to the header and does not fall into it: code at its end would
// never run, so a new block takes the jump, and the header is fallen into from it now.
TEST_F(FlowGraph, PreheaderAddedBehindAJumpToTheHeader) {
  BasicBlock* blocks = procedure({"X U1", "L1 X T1", "R"});
  ASSERT_TRUE(findLoops(blocks));
  BasicBlock* preheader = getPreheader(loopList);
  EXPECT_EQ(blockText(blocks), "STR UJP\nLAB\nLAB STR TJP\nRET\n");
  EXPECT_EQ(blocks->first->next->symbol, preheader->first->symbol);
  EXPECT_EQ(treeInvariantFault(blocks), "");
}

// The inner loop's block before jumps to its header: its new preheader lies inside the
// outer loop and joins the outer body.
TEST_F(FlowGraph, AddedPreheaderJoinsTheEnclosingBody) {
  BasicBlock* blocks = procedure({"X", "L1 X", "X T2", "L2 X T2", "X T1", "R"});
  ASSERT_TRUE(findLoops(blocks));
  ASSERT_EQ(loopList->header->number, 3u);
  getPreheader(loopList);
  EXPECT_EQ(graphText(),
            "node 0 pred={} succ={1}\nnode 1 pred={0 4} succ={2}\nnode 2 pred={1} succ={6}\n"
            "node 6 pred={2} succ={3}\nnode 3 pred={3 6} succ={3 4}\nnode 4 pred={3} succ={1 5}\n"
            "node 5 pred={4} succ={}\n"
            "loop header=3 latch=3 body=one-block depth=1 preheader=6 exit=-\n"
            "loop header=1 latch=4 body={1 2 3 4 6} depth=2 preheader=- exit=-\n");
  EXPECT_EQ(treeInvariantFault(blocks), "");
}

TEST_F(FlowGraph, ExitIsTheLatchWithoutASideExit) {
  BasicBlock* blocks = procedure({"X", "L1 X", "X T1", "L3 X", "R"});
  ASSERT_TRUE(findLoops(blocks));
  EXPECT_EQ(getLoopExit(loopList, nullptr), blocks->next->next);
  EXPECT_FALSE(loopHasOtherExit(loopList));
}

// A jump out of the body to the block after the latch: a new exit block behind the latch
// takes it and the fall-out, and every exit runs it.
TEST_F(FlowGraph, SideExitGetsANewExitBlock) {
  BasicBlock* blocks = procedure({"X", "L1 X F3", "X T1", "L3 X", "R"});
  ASSERT_TRUE(findLoops(blocks));
  // The jump goes where falling out of the back jump goes.
  EXPECT_FALSE(loopHasOtherExit(loopList));
  BasicBlock* exit = getLoopExit(loopList, nullptr);
  EXPECT_EQ(blockText(blocks), "STR\nLAB STR FJP\nSTR TJP\nLAB\nLAB STR\nRET\n");
  EXPECT_EQ(blocks->next->first->next->next->symbol, exit->first->symbol);
  EXPECT_EQ(graphText(),
            "node 0 pred={} succ={1}\nnode 1 pred={0 2} succ={2 5}\nnode 2 pred={1} succ={1 5}\n"
            "node 5 pred={1 2} succ={3}\nnode 3 pred={5} succ={4}\nnode 4 pred={3} succ={}\n"
            "loop header=1 latch=2 body={1 2} depth=1 preheader=- exit=5\n");
  EXPECT_EQ(treeInvariantFault(blocks), "");
}

TEST_F(FlowGraph, JumpPastTheBlockAfterIsAnotherExit) {
  ASSERT_TRUE(findLoops(procedure({"X", "L1 X F4", "X T1", "X", "L4 X", "R"})));
  EXPECT_TRUE(loopHasOtherExit(loopList));
  // A jump to a block that only returns is not counted.
  ASSERT_TRUE(findLoops(procedure({"X", "L1 X F4", "X T1", "X", "L4 R"})));
  EXPECT_FALSE(loopHasOtherExit(loopList));
}

// A one-block loop left early to the procedure's last block: the jump is on the out-jump list.
TEST_F(FlowGraph, OneBlockSideExitToTheLastBlockNotesTheJump) {
  BasicBlock* blocks = procedure({"X", "L1 X U4 X T1", "X", "L4 R"});
  ASSERT_TRUE(findLoops(blocks));
  WcodeNode* backJump = blocks->next->first->prev;
  getLoopExit(loopList, backJump);
  ASSERT_NE(loopList->outJumps, nullptr);
  EXPECT_EQ(static_cast<WcodeNode*>(loopList->outJumps->item)->op, OP_UJP);
  EXPECT_TRUE(loopHasOtherExit(loopList));
}

TEST_F(FlowGraph, RemoveLoopUnlinksOneRecord) {
  ASSERT_TRUE(findLoops(procedure({"X", "L1 X T1", "L2 X T2", "R"})));
  LoopRecord* second = loopList->next;
  removeLoop(loopList);
  EXPECT_EQ(loopList, second);
  EXPECT_EQ(loopList->previous, second);
  EXPECT_EQ(loopList->next, nullptr);
}

TEST_F(FlowGraph, SetOperations) {
  uint32_t a[2] = {0x5, 0}, b[2] = {0x7, 0x1}, c[1] = {0x2};
  BitVector none{0, nullptr}, small{1, c};
  EXPECT_TRUE(setsIntersect(BitVector{2, a}, BitVector{2, b}));
  EXPECT_FALSE(setsIntersect(BitVector{2, a}, small));
  EXPECT_FALSE(setsIntersect(none, BitVector{2, b}));
  EXPECT_TRUE(setIsSubset(BitVector{2, a}, BitVector{2, b}));
  EXPECT_FALSE(setIsSubset(BitVector{2, b}, BitVector{2, a}));
  EXPECT_TRUE(setIsSubset(none, small));
  EXPECT_TRUE(setIsSubset(small, BitVector{2, b}));
  EXPECT_FALSE(setIsSubset(BitVector{2, a}, BitVector{1, a}));
  EXPECT_EQ(setMemberCount(BitVector{2, b}), 4u);
}

}  // namespace
