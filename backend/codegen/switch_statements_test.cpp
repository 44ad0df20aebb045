// The switch generators on hand-made statements: the compare chain below level 2, the
// partition of sorted cases into tables and compares, the compare tree over them, and the
// look-ahead over a body of blocks that dispatches at SWE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/arena.h"
#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/operand_descriptors.h"
#include "codegen/switch_statements.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// A case statement: a value, a range [value, high] or the default.
struct CaseLine {
  uint8_t kind;  // 1 default, 2 value, 3 range
  int32_t value;
  int32_t high;
};
constexpr uint8_t DEFAULT = 1, VALUE = 2, RANGE = 3;
CaseLine value(int32_t v) { return {VALUE, v, v}; }
CaseLine range(int32_t low, int32_t high) { return {RANGE, low, high}; }
CaseLine defaultCase() { return {DEFAULT, 0, 0}; }

class SwitchTest : public GeneratorTest {
 protected:
  void SetUp() override {
    resetReaderFloors();
    resetCodegenHandlers();
    initSymbolTables();
    GeneratorTest::SetUp();
    resetSwitchStatements();
    registerLoadGenerators();
    registerSwitchGenerators();
  }
  void TearDown() override {
    resetSwitchStatements();
    GeneratorTest::TearDown();
    optLevel = 0;
  }

  WcodeNode* node(uint8_t op, uint8_t type = 0, int32_t value1 = 0, int32_t value2 = 0,
                  WcodeNode* operand = nullptr) {
    WcodeNode* n = operand ? treeNode(op, type, 4, {operand}) : treeNode(op, type, 4);
    n->value1 = value1;
    n->value2 = value2;
    return n;
  }

  // SWE on a constant selector, each case followed by a BRK, ENDS; the dispatch as printed
  // from the dispatch label on.
  std::string dispatchOf(uint8_t level, std::vector<CaseLine> cases) {
    optLevel = level;
    codegenHandlers[OP_SWE](node(OP_SWE, 0, 0, 0, node(OP_LDC, WDT_SIGNED, 7)));
    for (const CaseLine& c : cases) {
      codegenHandlers[OP_CASE](node(OP_CASE, c.kind, c.value, c.high));
      codegenHandlers[OP_BRK](node(OP_BRK));
    }
    codegenHandlers[OP_ENDS](node(OP_ENDS));
    return compact(printedPiece());
  }

  // The dispatch from its label on, each instruction as its opcode and its labels and values.
  static std::string compact(const std::string& list,
                             const char* from = "LAB          dir=0 k1=none k2=label sym=BLBL1 ") {
    std::string out;
    size_t at = list.find(from);
    for (size_t end; at != std::string::npos && at < list.size(); at = end + 1) {
      end = list.find('\n', at);
      std::string line = list.substr(at, end - at);
      std::string opcode = line.substr(0, line.find(' '));
      if (opcode == "REGASGP") continue;
      out += opcode;
      for (const char* key : {"sym=", "disp=", "index=", "scale="})
        if (size_t k = line.find(key); k != std::string::npos)
          out += " " + line.substr(k, line.find(' ', k) - k);
      out += "\n";
    }
    return out;
  }

  // The value of the last CMP appended.
  static int32_t instructionListTailCompare() {
    int32_t value = -1;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next)
      if (n->opcode == OPC_CMP) value = n->displacement;
    return value;
  }


 private:
};

struct DispatchCase {
  const char* what;
  uint8_t level;
  std::vector<CaseLine> cases;
  const char* dispatch;
};

// The body labels are BLBL2 on in the order of the cases; BLBL0 is the break label and
// BLBL1 the dispatch label.
const DispatchCase dispatchCases[] = {
    {"three adjacent values: one table (17 against 8 + 17)", 2, {value(1), value(2), value(3)},
     "LAB sym=BLBL1\nCMP disp=3\nJA sym=BLBL0\nJMP sym=BLBL5 index=vreg scale=4\nALIGN\n"
     "LAB sym=BLBL5\nDD sym=BLBL0\nDD sym=BLBL2\nDD sym=BLBL3\nDD sym=BLBL4\nLAB sym=BLBL0\n"},
    {"two adjacent values: two compares (16 below 17)", 2, {value(1), value(2)},
     "LAB sym=BLBL1\nCMP disp=1\nJE sym=BLBL2\nCMP disp=2\nJE sym=BLBL3\nLAB sym=BLBL0\n"},
    {"distant values: two compares", 2, {value(1), value(1000)},
     "LAB sym=BLBL1\nCMP disp=1\nJE sym=BLBL2\nCMP disp=1000\nJE sym=BLBL3\nLAB sym=BLBL0\n"},
    {"a table three above the bias keeps it and pads", 2, {value(3), value(4), value(5)},
     "LAB sym=BLBL1\nCMP disp=5\nJA sym=BLBL0\nJMP sym=BLBL5 index=vreg scale=4\nALIGN\n"
     "LAB sym=BLBL5\nDD sym=BLBL0\nDD sym=BLBL0\nDD sym=BLBL0\nDD sym=BLBL2\nDD sym=BLBL3\n"
     "DD sym=BLBL4\nLAB sym=BLBL0\n"},
    {"a table six above the bias moves it", 2, {value(6), value(7), value(8)},
     "LAB sym=BLBL1\nSUB disp=6\nCMP disp=2\nJA sym=BLBL0\nJMP sym=BLBL5 index=vreg scale=4\n"
     "ALIGN\nLAB sym=BLBL5\nDD sym=BLBL2\nDD sym=BLBL3\nDD sym=BLBL4\nLAB sym=BLBL0\n"},
    {"the two ends of the value range: two compares, no table over all values", 2,
     {value(INT32_MIN), value(INT32_MAX)},
     "LAB sym=BLBL1\nCMP disp=-2147483648\nJE sym=BLBL2\nCMP disp=2147483647\nJE sym=BLBL3\n"
     "LAB sym=BLBL0\n"},
    {"a lone range", 2, {range(10, 20)},
     "LAB sym=BLBL1\nSUB disp=10\nCMP disp=10\nJBE sym=BLBL2\nLAB sym=BLBL0\n"},
    {"a lone case beside the default: JMP default after it", 2, {defaultCase(), value(4)},
     "LAB sym=BLBL1\nCMP disp=4\nJE sym=BLBL3\nJMP sym=BLBL2\nALIGN\nLAB sym=BLBL0\n"},
    // Groups T[1,3], 100, 200, T[300,303], [400,500]: 200 is the middle; below it JL goes
    // to the left part, which follows the right part and its JMP default.
    {"five groups: a compare tree",
     2,
     {value(1), value(2), value(3), value(100), value(200), value(300), value(301), value(302),
      value(303), range(400, 500)},
     "LAB sym=BLBL1\nCMP disp=200\nJL sym=BLBL12\nJE sym=BLBL6\n"
     "SUB disp=300\nCMP disp=3\nJA sym=BLBL13\nJMP sym=BLBL14 index=vreg scale=4\nALIGN\n"
     "LAB sym=BLBL14\nDD sym=BLBL7\nDD sym=BLBL8\nDD sym=BLBL9\nDD sym=BLBL10\nLAB sym=BLBL13\n"
     "SUB disp=100\nCMP disp=100\nJBE sym=BLBL11\nJMP sym=BLBL0\nALIGN\n"
     "LAB sym=BLBL12\nCMP disp=3\nJA sym=BLBL15\nJMP sym=BLBL16 index=vreg scale=4\nALIGN\n"
     "LAB sym=BLBL16\nDD sym=BLBL0\nDD sym=BLBL2\nDD sym=BLBL3\nDD sym=BLBL4\nLAB sym=BLBL15\n"
     "CMP disp=100\nJE sym=BLBL5\nLAB sym=BLBL0\n"},
    // Below the table T[100,103] the selector holds x - 100, which wraps for INT32_MIN:
    // the left part, whose signed jumps need the selector itself, adds the bias back.
    {"a tree beside a table far from zero",
     2,
     {value(INT32_MIN), value(-100000), value(-1000), value(-50), value(-5), value(100),
      value(101), value(102), value(103), value(5000), value(9000), value(20000), value(30000),
      value(40000)},
     "LAB sym=BLBL1\nSUB disp=100\nJL sym=BLBL16\nCMP disp=3\nJA sym=BLBL17\n"
     "JMP sym=BLBL18 index=vreg scale=4\nALIGN\nLAB sym=BLBL18\nDD sym=BLBL7\nDD sym=BLBL8\n"
     "DD sym=BLBL9\nDD sym=BLBL10\nLAB sym=BLBL17\nCMP disp=19900\nJL sym=BLBL19\n"
     "JE sym=BLBL13\nCMP disp=29900\nJE sym=BLBL14\nCMP disp=39900\nJE sym=BLBL15\n"
     "JMP sym=BLBL0\nALIGN\nLAB sym=BLBL19\nCMP disp=4900\nJE sym=BLBL11\nCMP disp=8900\n"
     "JE sym=BLBL12\nJMP sym=BLBL0\nALIGN\n"
     "LAB sym=BLBL16\nADD disp=100\nCMP disp=-1000\nJL sym=BLBL20\nJE sym=BLBL4\n"
     "CMP disp=-50\nJE sym=BLBL5\nCMP disp=-5\nJE sym=BLBL6\nJMP sym=BLBL0\nALIGN\n"
     "LAB sym=BLBL20\nCMP disp=-2147483648\nJE sym=BLBL2\nCMP disp=-100000\nJE sym=BLBL3\n"
     "LAB sym=BLBL0\n"},
    {"level 1: a compare chain in source order, ranges by SUB and JBE",
     1,
     {value(3), range(5, 9), defaultCase(), value(0), value(5)},
     "LAB sym=BLBL1\nCMP disp=3\nJE sym=BLBL2\nSUB disp=5\nCMP disp=4\nJBE sym=BLBL3\n"
     "CMP disp=-5\nJE sym=BLBL5\nOR\nJE sym=BLBL6\nJMP sym=BLBL4\nALIGN\nLAB sym=BLBL0\n"},
};

TEST_F(SwitchTest, DispatchesTheCasesByTheirPartition) {
  for (const DispatchCase& c : dispatchCases) {
    EXPECT_EQ(dispatchOf(c.level, c.cases), c.dispatch) << c.what;
    TearDown();
    SetUp();
  }
}

// The compare tree's jumps to case bodies and to its left part carry the switch-code flag.
TEST_F(SwitchTest, TreeJumpsCarryTheSwitchCodeFlag) {
  dispatchOf(2, {value(1), value(100), value(200), value(300), range(400, 410)});
  int flagged = 0;
  for (const InstructionNode* n = instructionPieceHead; n; n = n->next) {
    bool dispatchJump = n->opcode == OPC_JE || n->opcode == OPC_JL || n->opcode == OPC_JBE;
    EXPECT_EQ(bool(n->nodeFlags & NODE_SWITCH_CODE), dispatchJump) << int(n->opcode);
    flagged += dispatchJump;
  }
  EXPECT_EQ(flagged, 6);  // JL and JE at 200; JE 300, JBE 400; JE 1, JE 100
}

// Switches nested deeper than the stack's first 4 entries grow it; each ENDS dispatches
// the cases of its own switch.
TEST_F(SwitchTest, NestedSwitchesGrowTheStack) {
  for (uint8_t level : {uint8_t(0), uint8_t(2)}) {
    optLevel = level;
    constexpr int depth = 7;
    for (int d = 0; d < depth; ++d) {
      codegenHandlers[OP_SWE](node(OP_SWE, 0, 0, 0, node(OP_LDC, WDT_SIGNED, 7)));
      codegenHandlers[OP_CASE](node(OP_CASE, VALUE, 10 + d, 10 + d));
    }
    std::vector<int32_t> compared;
    for (int d = 0; d < depth; ++d) {
      codegenHandlers[OP_ENDS](node(OP_ENDS));
      compared.push_back(instructionListTailCompare());
    }
    EXPECT_EQ(compared, (std::vector<int32_t>{16, 15, 14, 13, 12, 11, 10})) << int(level);
    TearDown();
    SetUp();
  }
}

// A nested switch flagged to share the enclosing break label breaks to it, and only the
// enclosing ENDS places it; without the flag the nested switch has a break label of its own.
TEST_F(SwitchTest, ANestedSwitchWithTheFlagSharesTheBreakLabel) {
  for (uint8_t level : {uint8_t(0), uint8_t(2)}) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::to_string(level) + (shared ? " shared" : " own"));
      optLevel = level;
      codegenHandlers[OP_SWE](node(OP_SWE, 0, 0, 0, node(OP_LDC, WDT_SIGNED, 7)));
      codegenHandlers[OP_CASE](node(OP_CASE, VALUE, 1, 1));
      WcodeNode* inner = node(OP_SWE, 0, 0, 0, node(OP_LDC, WDT_SIGNED, 8));
      if (shared) inner->treeFlags |= TREE_NESTED_SWITCH;
      codegenHandlers[OP_SWE](inner);
      codegenHandlers[OP_CASE](node(OP_CASE, VALUE, 2, 2));
      codegenHandlers[OP_BRK](node(OP_BRK));
      codegenHandlers[OP_ENDS](node(OP_ENDS));
      codegenHandlers[OP_BRK](node(OP_BRK));
      codegenHandlers[OP_ENDS](node(OP_ENDS));
      std::string list = compact(printedPiece(), "");
      // Labels: the outer break BLBL0, its dispatch BLBL1, its case BLBL2, then the inner ones.
      std::string innerBreak = shared ? "BLBL0" : "BLBL3";
      size_t innerCase = list.find("LAB sym=BLBL" + std::string(shared ? "4" : "5") + "\n");
      ASSERT_NE(innerCase, std::string::npos) << list;
      EXPECT_EQ(list.substr(innerCase).find("JMP sym=" + innerBreak + "\n"),
                list.substr(innerCase).find("JMP"))
          << list;
      size_t placed = 0;
      for (size_t at = list.find("LAB sym=BLBL0\n"); at != std::string::npos; at = list.find("LAB sym=BLBL0\n", at + 1))
        ++placed;
      EXPECT_EQ(placed, 1u) << list;
      size_t labels = 0;
      for (size_t at = list.find("LAB "); at != std::string::npos; at = list.find("LAB ", at + 1)) ++labels;
      EXPECT_EQ(labels, shared ? 5u : 6u) << list;
      TearDown();
      SetUp();
    }
  }
}

// A CASE, BRK or ENDS outside any switch is W-code the generators do not take.
TEST_F(SwitchTest, SwitchStatementsOutsideASwitchAreRefused) {
  for (uint8_t op : {uint8_t(OP_CASE), uint8_t(OP_BRK), uint8_t(OP_ENDS)}) {
    WcodeNode* statement = node(op, VALUE, 1, 1);
    EXPECT_EXIT((dup2(2, 1), codegenHandlers[op](statement)), testing::ExitedWithCode(16), "KJT4005")
        << int(op);
  }
}

// Cases that jump to the default label need no dispatch of their own.
TEST_F(SwitchTest, PartitionDropsTheCasesOfTheDefaultLabel) {
  SymbolEntry defaultLabel{}, body{};
  // Dropped records go back to the pool: they come from the arena.
  auto record = [](CaseRecord r) { return new (arenaAllocRecord(sizeof(CaseRecord))) CaseRecord(r); };
  CaseRecord* c3 = record({nullptr, nullptr, 8, 3, 3, &body, CASE_VALUE});
  CaseRecord* c2 = record({nullptr, c3, 8, 2, 2, &defaultLabel, CASE_VALUE});
  CaseRecord* c1 = record({nullptr, c2, 8, 1, 1, &defaultLabel, CASE_VALUE});
  CaseRecord head{nullptr, c1, 0, 0, 0, nullptr, CASE_TABLE};
  EXPECT_EQ(partitionCases(&head, &defaultLabel), 1);
  EXPECT_EQ(head.nextGroup, c3);
  c3->label = &defaultLabel;
  EXPECT_EQ(partitionCases(&head, &defaultLabel), 0);
  EXPECT_EQ(head.nextGroup, nullptr);
}

}  // namespace

namespace {

// Switches at level 2 whose bodies are hand-made blocks, generated block by block as the
// driver does, so that SWE looks ahead over the body. A POP stands for a body statement
// (NOP disp=its value1); the jumps print as JMP, JNE (TJP) and JE (FJP) to their label.
class SwitchBodyTest : public SwitchTest {
 protected:
  void SetUp() override {
    SwitchTest::SetUp();
    optLevel = 2;
    codegenHandlers[OP_POP] = [](WcodeNode* n) -> void* {
      appendInstruction(OPC_NOP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, n->value1);
      return nullptr;
    };
    codegenHandlers[OP_LAB] = [](WcodeNode* n) -> void* { return appendLabel(n->symbol), nullptr; };
    codegenHandlers[OP_UJP] = [](WcodeNode* n) -> void* { return jumpTo(OPC_JMP, n); };
    codegenHandlers[OP_TJP] = [](WcodeNode* n) -> void* { return jumpTo(OPC_JNE, n); };
    codegenHandlers[OP_FJP] = [](WcodeNode* n) -> void* { return jumpTo(OPC_JE, n); };
  }
  void TearDown() override {
    currentBlock = nullptr;
    blocks_.clear();
    SwitchTest::TearDown();
  }

  static void* jumpTo(uint8_t opcode, WcodeNode* n) {
    appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, n->symbol, nullptr, 0);
    return nullptr;
  }

  WcodeNode* swe(int16_t selectorRefs = 1) {
    WcodeNode* selector = node(OP_LDC, WDT_SIGNED, 7);
    selector->refCount = selectorRefs;
    return node(OP_SWE, 0, 0, 0, selector);
  }
  WcodeNode* caseOf(CaseLine c) { return node(OP_CASE, c.kind, c.value, c.high); }
  WcodeNode* body(int32_t mark) { return node(OP_POP, 0, mark); }
  WcodeNode* brk() { return node(OP_BRK); }
  WcodeNode* ends() { return node(OP_ENDS); }
  WcodeNode* lab(SymbolEntry* label, int32_t kind = LABEL_STATEMENT) {
    WcodeNode* n = node(OP_LAB, 0, 0, kind);
    n->symbol = label;
    return n;
  }
  WcodeNode* jump(uint8_t op, SymbolEntry* label, int32_t kind = LABEL_STATEMENT) {
    WcodeNode* n = op == OP_UJP ? node(op, 0, 0, kind) : node(op, 0, 0, kind, node(OP_LDC, WDT_SIGNED, 1));
    n->symbol = label;
    return n;
  }

  // Links the blocks, each a run of statements, and generates them in order; the list as
  // compact() prints it from its start.
  std::string generate(const std::vector<std::vector<WcodeNode*>>& blocks) {
    blocks_.assign(blocks.size(), BasicBlock{});
    for (size_t b = 0; b < blocks.size(); ++b) {
      BasicBlock& block = blocks_[b];
      block.next = b + 1 < blocks.size() ? &blocks_[b + 1] : nullptr;
      const std::vector<WcodeNode*>& statements = blocks[b];
      block.first = statements.front();
      for (size_t i = 0; i < statements.size(); ++i) {
        statements[i]->next = i + 1 < statements.size() ? statements[i + 1] : nullptr;
        statements[i]->prev = i ? statements[i - 1] : statements.back();
      }
    }
    for (BasicBlock& block : blocks_) {
      currentBlock = &block;
      for (WcodeNode* s = block.first; s; s = s->next)
        if (s->op != OP_RET && s->op != OP_KGR && s->op != OP_NOP) codegenHandlers[s->op](s);
    }
    return compact(printedPiece(), "");
  }

  std::vector<BasicBlock> blocks_;
};

// BLBL0 is the break label; the case labels follow in the order of the body.
TEST_F(SwitchBodyTest, DispatchesAtTheSwitchAndSettlesEachBreak) {
  // case 1: a; break; case 2: break; case 3: case 4: b; break;
  std::string list = generate({{swe()},
                               {caseOf(value(1)), body(1), brk()},
                               {caseOf(value(2)), brk()},
                               {caseOf(value(3))},
                               {caseOf(value(4)), body(2), brk()},
                               {ends()}});
  // 2 took the break label and is dropped with the default; 3 and 4 share BLBL2. One table
  // over [1, 4] (18) costs no more than 1 and [3, 4] apart (8 + 10). The BRK behind case 2
  // follows a BRK and the last one the ENDS: neither jumps.
  EXPECT_EQ(list,
            "MOV disp=7\nCMP disp=4\nJA sym=BLBL0\nJMP sym=BLBL3 index=vreg scale=4\nALIGN\n"
            "LAB sym=BLBL3\nDD sym=BLBL0\nDD sym=BLBL1\nDD sym=BLBL0\nDD sym=BLBL2\nDD sym=BLBL2\n"
            "LAB sym=BLBL1\nNOP disp=1\nJMP sym=BLBL0\nALIGN\n"
            "LAB sym=BLBL2\nNOP disp=2\nLAB sym=BLBL0\n");
}

// A case that only breaks, right behind the SWE, is reached through the break label alone:
// its BRK needs no jump.
TEST_F(SwitchBodyTest, ABreakRightBehindTheSwitchNeedsNoJump) {
  std::string list = generate({{swe()}, {caseOf(value(7)), brk()}, {caseOf(value(1)), body(1)}, {ends()}});
  EXPECT_EQ(list, "MOV disp=7\nCMP disp=1\nJE sym=BLBL1\nJMP sym=BLBL0\nALIGN\n"
                  "LAB sym=BLBL1\nNOP disp=1\nLAB sym=BLBL0\n");
}

// Cases of one label merge with their neighbours on either side: 101, 100, 102 become the
// range [100, 102], compared apart from the distant 1.
TEST_F(SwitchBodyTest, AdjoiningCasesOfOneLabelMerge) {
  std::string list = generate({{swe()},
                               {caseOf(value(101))},
                               {caseOf(value(100))},
                               {caseOf(value(102)), body(1), brk()},
                               {caseOf(value(1)), body(2)},
                               {ends()}});
  EXPECT_EQ(list,
            "MOV disp=7\nCMP disp=1\nJE sym=BLBL2\nSUB disp=100\nCMP disp=2\nJBE sym=BLBL1\n"
            "JMP sym=BLBL0\nALIGN\nLAB sym=BLBL1\nNOP disp=1\nJMP sym=BLBL0\nALIGN\n"
            "LAB sym=BLBL2\nNOP disp=2\nLAB sym=BLBL0\n");
}

// What follows the ENDS decides where the breaks go: a RET makes them returns and the
// ENDS still places the break label; a UJP becomes their target, the ENDS placing none,
// and a return when its label kind is 1 and the label stands before the RET: a jump of
// that kind over an else-part stays a jump.
TEST_F(SwitchBodyTest, TheStatementAfterTheSwitchTakesTheBreaks) {
  struct Follow {
    const char* what;
    uint8_t op;
    int32_t kind;
    uint8_t afterLabel;  // what the label stands before (no LAB when 0)
    const char* list;
  };
  const Follow follows[] = {
      {"RET", OP_RET, 0, 0,
       "BLBL3\nJMP sym=BLBL1\nALIGN\nLAB sym=BLBL2\nNOP disp=1\nBEGEPIL\nMOV\nPOP\nRET\nALIGN\n"
       "LAB sym=BLBL3\nNOP disp=2\nLAB sym=BLBL1\n"},
      {"UJP to a loop head", OP_UJP, LABEL_LOOP_HEAD, 0,
       "BLBL3\nJMP sym=BLBL0\nALIGN\nLAB sym=BLBL2\nNOP disp=1\nJMP sym=BLBL0\nALIGN\n"
       "LAB sym=BLBL3\nNOP disp=2\nJMP sym=BLBL0\n"},
      {"UJP to the exit", OP_UJP, LABEL_STATEMENT, OP_RET,
       "BLBL3\nJMP sym=BLBL0\nALIGN\nLAB sym=BLBL2\nNOP disp=1\nBEGEPIL\nMOV\nPOP\nRET\nALIGN\n"
       "LAB sym=BLBL3\nNOP disp=2\nJMP sym=BLBL0\nLAB sym=BLBL0\n"},
      {"UJP over an else-part", OP_UJP, LABEL_STATEMENT, OP_POP,
       "BLBL3\nJMP sym=BLBL0\nALIGN\nLAB sym=BLBL2\nNOP disp=1\nJMP sym=BLBL0\nALIGN\n"
       "LAB sym=BLBL3\nNOP disp=2\nJMP sym=BLBL0\nLAB sym=BLBL0\nNOP disp=3\n"},
  };
  for (const Follow& f : follows) {
    SymbolEntry* exit = newLabel(0, LABEL_STATEMENT);  // BLBL0; the break label is BLBL1
    WcodeNode* after = f.op == OP_RET ? node(OP_RET) : jump(OP_UJP, exit, f.kind);
    std::vector<std::vector<WcodeNode*>> blocks = {{swe()},
                                                   {caseOf(value(1)), body(1), brk()},
                                                   {caseOf(value(2)), body(2), brk()},
                                                   {ends(), after}};
    if (f.afterLabel) blocks.push_back({lab(exit), f.afterLabel == OP_RET ? node(OP_RET) : body(3)});
    std::string list = generate(blocks);
    EXPECT_EQ(list, "MOV disp=7\nCMP disp=1\nJE sym=BLBL2\nCMP disp=2\nJE sym=" + std::string(f.list)) << f.what;
    TearDown();
    SetUp();
  }
}

// Jumps to a label that only breaks (LAB L; BRK) become breaks, a TJP keeping its test;
// jumps to a user's label stay as they are.
TEST_F(SwitchBodyTest, JumpsToABreakingLabelBecomeBreaks) {
  struct Target {
    int32_t kind;
    const char* jumps;  // the TJP's and the UJP's, behind case 1's body
  };
  const Target targets[] = {
      {LABEL_STATEMENT, "JNE sym=BLBL1\nNOP disp=1\nJMP sym=BLBL1\nALIGN\n"},
      {LABEL_USER, "JNE sym=BLBL0\nNOP disp=1\nJMP sym=BLBL0\n"},
  };
  for (const Target& t : targets) {
    SymbolEntry* label = newLabel(0, LABEL_STATEMENT);  // BLBL0; the break label is BLBL1
    std::string list = generate({{swe()},
                                 {caseOf(value(1)), jump(OP_TJP, label, t.kind), body(1),
                                  jump(OP_UJP, label, t.kind)},
                                 {lab(label, t.kind), brk()},
                                 {caseOf(value(2)), body(2)},
                                 {ends()}});
    EXPECT_EQ(list, "MOV disp=7\nCMP disp=1\nJE sym=BLBL2\nCMP disp=2\nJE sym=BLBL3\n"
                    "JMP sym=BLBL1\nALIGN\nLAB sym=BLBL2\n" + std::string(t.jumps) +
                    "LAB sym=BLBL0\nJMP sym=BLBL1\nALIGN\nLAB sym=BLBL3\nNOP disp=2\nLAB sym=BLBL1\n")
        << t.kind;
    TearDown();
    SetUp();
  }
}

// A body whose ENDS lies past the blocks at hand is dispatched at ENDS, with none of the
// cases that the look-ahead had collected.
TEST_F(SwitchBodyTest, WithoutItsEndsInReachTheSwitchDispatchesAtEnds) {
  generate({{swe()}, {caseOf(value(1)), body(1), brk()}, {caseOf(value(2)), body(2), brk()}});
  codegenHandlers[OP_ENDS](ends());
  // BLBL1 and BLBL2 went to the look-ahead; BLBL3 is the dispatch label.
  EXPECT_EQ(compact(printedPiece(), ""),
            "MOV disp=7\nJMP sym=BLBL3\nALIGN\nLAB sym=BLBL4\nNOP disp=1\nJMP sym=BLBL0\nALIGN\n"
            "LAB sym=BLBL5\nNOP disp=2\nJMP sym=BLBL0\nALIGN\nJMP sym=BLBL0\nALIGN\n"
            "LAB sym=BLBL3\nCMP disp=1\nJE sym=BLBL4\nCMP disp=2\nJE sym=BLBL5\nLAB sym=BLBL0\n");
}

// A switch inside a case body has its own look-ahead; the outer one passes over it. Three
// deep, the middle switch's look-ahead passes over the innermost one at the ENDS that the
// outer look-ahead found for it, and the breaks after each ENDS go where they did.
TEST_F(SwitchBodyTest, NestedSwitchesDispatchOnTheirOwn) {
  const std::string outer = "MOV disp=7\nCMP disp=1\nJE sym=BLBL1\nCMP disp=2\nJE sym=BLBL2\nJMP sym=BLBL0\nALIGN\n"
                            "LAB sym=BLBL1\n"
                            "MOV disp=7\nCMP disp=5\nJE sym=BLBL4\nCMP disp=6\nJE sym=BLBL5\nJMP sym=BLBL3\nALIGN\n"
                            "LAB sym=BLBL4\n";
  const std::string outerEnd = "LAB sym=BLBL3\nJMP sym=BLBL0\nALIGN\nLAB sym=BLBL2\nNOP disp=2\nLAB sym=BLBL0\n";
  EXPECT_EQ(generate({{swe()},
                      {caseOf(value(1)), swe()},
                      {caseOf(value(5)), body(5), brk()},
                      {caseOf(value(6)), body(6)},
                      {ends(), brk()},
                      {caseOf(value(2)), body(2)},
                      {ends()}}),
            outer + "NOP disp=5\nJMP sym=BLBL3\nALIGN\nLAB sym=BLBL5\nNOP disp=6\n" + outerEnd);
  TearDown();
  SetUp();
  EXPECT_EQ(generate({{swe()},
                      {caseOf(value(1)), swe()},
                      {caseOf(value(5)), swe()},
                      {caseOf(value(8)), body(8), brk()},
                      {ends(), brk()},
                      {caseOf(value(6)), body(6)},
                      {ends(), brk()},
                      {caseOf(value(2)), body(2)},
                      {ends()}}),
            outer +
                "MOV disp=7\nCMP disp=8\nJE sym=BLBL7\nJMP sym=BLBL6\nALIGN\n"
                "LAB sym=BLBL7\nNOP disp=8\nLAB sym=BLBL6\nJMP sym=BLBL3\nALIGN\n"
                "LAB sym=BLBL5\nNOP disp=6\n" + outerEnd);
}

// A selector used again after the switch is dispatched from a copy.
TEST_F(SwitchBodyTest, ASharedSelectorIsDispatchedFromACopy) {
  for (int16_t refs : {int16_t(1), int16_t(2)}) {
    generate({{swe(refs)}, {caseOf(value(1)), body(1)}, {ends()}});
    const InstructionNode* load = instructionPieceHead;
    while (load->opcode != OPC_MOV) load = load->next;
    const InstructionNode* compare = load->next;
    int copies = 0;
    for (; compare->opcode != OPC_CMP; compare = compare->next) copies += compare->opcode == OPC_MOV;
    EXPECT_EQ(copies, refs - 1);
    EXPECT_EQ(compare->operand1.reg == load->operand1.reg, refs == 1) << refs;
    TearDown();
    SetUp();
  }
}

}  // namespace
