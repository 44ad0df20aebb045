// The tree builder, blocks and procedures on units built from record text: operand
// order and the special cases, discarded values, the checks of the numbers a stream
// gives, and the order in which the procedure queue hands procedures out.
#include "reader/statement_trees.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/procedure_queue.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// Messages go to standard output, but an exit test matches standard error, so the child joins the
// two first. The expected end is exit code 16 with the message text.
#define EXPECT_INVALID_WCODE(statement) \
  EXPECT_EXIT((dup2(2, 1), statement), testing::ExitedWithCode(16), "KJT4005")

using Lines = std::vector<std::string>;

// k(a, b) with automatics x, y, z; f defined elsewhere; leaf(a) that makes no calls.
Lines unitSymbols(const Lines& more = {}) {
  Lines lines = unitHeader();
  // Test bodies name symbols by these numbers: 43 is k, 48 f, 49 leaf and 51 v, which returns
  // nothing.
  for (const Lines& p : {procedureSymbol(43, "k", "0"), procedureSymbol(48, "f", "0", 10),
                         procedureSymbol(49, "leaf", "nocalls"), procedureSymbol(51, "v", "0", 9, 0)})
    lines.insert(lines.end(), p.begin(), p.end());
  // The variables are 44 a and 45 b as parameters, then 46 x, 47 y and 50 z as automatics.
  for (const std::string& s : {intSymbol(44, "a", 43, 2), intSymbol(45, "b", 43, 2), intSymbol(46, "x", 43, 1),
                               intSymbol(47, "y", 43, 1), intSymbol(50, "z", 43, 1)})
    lines.push_back(s);
  // Extra symbols go in before the EOF record, which has to close the stream.
  lines.insert(lines.end(), more.begin(), more.end());
  lines.push_back("EOF FmtInt2 a=0 b=0");
  return lines;
}

// LDC records refer to these by literal number, and here number and value are the same.
const Lines literals = {"LIT FmtShortLiteral literal=1 type=5 value=1",
                        "LIT FmtShortLiteral literal=2 type=5 value=2", "EOF FmtInt2 a=0 b=0"};

Lines joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  // The one EOF for all parts; the parts themselves must come without it.
  all.push_back("EOF FmtInt2 a=0 b=0");
  return all;
}

// Every procedure of the code at the level, the module's own list first.
struct Unit {
  ReaderStreams streams;
  std::vector<BasicBlock*> procedures;
  Unit(const Lines& code, int level, const Lines& symbols = unitSymbols(), void (*setUp)() = nullptr)
      : streams(wcodeRecordList(symbols), wcodeRecordList(literals), wcodeRecordList(code)) {
    // The level and the setup hook must be in place before the first nextProcedure call, because
    // the reader already builds differently by level.
    optLevel = uint8_t(level);
    if (setUp) setUp();
    while (BasicBlock* blocks = nextProcedure()) procedures.push_back(blocks);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (BasicBlock* p : procedures) {
      const WcodeNode* entry = procedureEntry(p);
      // The module's own list has no ENT and so no name.
      names.push_back(entry ? entry->symbol->name : "(module)");
    }
    return names;
  }
};

Lines kCode(const Lines& body) { return procedureCode(43, {44, 45}, body); }

// What blockShapes gives for the start of k's first block, whatever body follows.
const Lines entryShapes = {"ENT:k", "PSTR:a", "PSTR:b", "LEX"};

Lines withEntry(Lines shapes) {
  shapes.insert(shapes.begin(), entryShapes.begin(), entryShapes.end());
  return shapes;
}

// b is pushed last, so it is operand 0 in both trees. At level 0 the comparison is four bytes wide
// itself; at level 1 it is one byte under a CONV to four.
TEST(StatementTrees, OperandZeroIsTheTopOfTheStackAndComparisonsWidenAboveLevelZero) {
  Lines body = {"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "SUB FmtBare", "STR FmtSymRef symbol=46",
                "LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "LES FmtBareAlt", "STR FmtSymRef symbol=47"};
  struct Case {
    int level;
    const char* comparison;
    int comparisonSize;
  } cases[] = {{0, "STR:y(LES(LOD:b LOD:a))", 4}, {1, "STR:y(CONV(LES(LOD:b LOD:a)))", 1}};
  for (const Case& c : cases) {
    Unit unit(joined({kCode(body)}), c.level);
    ASSERT_EQ(unit.procedures.size(), 2u);
    BasicBlock* first = unit.procedures[1];
    EXPECT_EQ(blockShapes(first), withEntry({"STR:x(SUB(LOD:b LOD:a))", c.comparison})) << c.level;
    // The first statement's prev is the last statement, here the store of the comparison.
    WcodeNode* store = first->first->prev;
    WcodeNode* value = store->operand(0);
    EXPECT_EQ(value->size, 4);
    // A comparison's value is a signed int, as C gives it.
    EXPECT_EQ(value->type, WDT_SIGNED);
    // Above level 0 the comparison sits one step further down, under the CONV.
    WcodeNode* comparison = c.level ? value->operand(0) : value;
    EXPECT_EQ(comparison->size, c.comparisonSize);
    EXPECT_EQ(comparison->type, WDT_SIGNED);
    // Loads have height 1 and the comparison 2; the store is then 3, or 4 with the CONV in
    // between.
    EXPECT_EQ(store->height, c.level ? 4 : 3);
  }
}

// The remainder is pushed after the quotient, so the first store, into x, takes MOD and the
// second, into y, takes DIV.
TEST(StatementTrees, ADivisionWithRemainderIsAPairThatSharesItsOperands) {
  Unit unit(joined({kCode({"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "DIVR FmtBare",
                           "STR FmtSymRef symbol=46", "STR FmtSymRef symbol=47"})}),
            0);
  BasicBlock* first = unit.procedures[1];
  EXPECT_EQ(blockShapes(first), withEntry({"STR:x(MOD(LOD:b LOD:a))", "STR:y(DIV(LOD:b LOD:a))"}));
  WcodeNode* mod = first->first->prev->prev->operand(0);
  WcodeNode* div = first->first->prev->operand(0);
  EXPECT_EQ(mod->next, div);
  EXPECT_EQ(div->next, mod);
  EXPECT_EQ(div->operand(1), mod->operand(1));
  // One hold comes from the DIV and one from the MOD.
  EXPECT_EQ(div->operand(1)->refCount, 2);
}

TEST(StatementTrees, ADivisionStaysPairedUntilItsLastHolderGoes) {
  Unit unit(joined({kCode({"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "DIVR FmtBare",
                           "STR FmtSymRef symbol=46", "STR FmtSymRef symbol=47"})}),
            0);
  BasicBlock* first = unit.procedures[1];
  WcodeNode* mod = first->first->prev->prev->operand(0);
  WcodeNode* div = first->first->prev->operand(0);
  // A second holder of the quotient, as local CSE makes one.
  ++div->refCount;
  ++div->useCount;
  releaseTree(div, true);
  EXPECT_EQ(div->next, mod);
  EXPECT_EQ(mod->next, div);
  releaseTree(div, true);
  EXPECT_EQ(mod->next, nullptr);
}

// In the OVER case the stack a b becomes T b a: the slot of a loads the temporary and a itself
// goes on top. The three stores then take a, b and T in that order.
TEST(StatementTrees, CopiesOfStackEntriesGoThroughTemporaries) {
  struct Case {
    Lines body;
    Lines shapes;
  } cases[] = {
      {{"LOD FmtSymRef symbol=44", "DUP FmtBare", "STR FmtSymRef symbol=46", "STR FmtSymRef symbol=47"},
       {"STR:T(LOD:a)", "STR:x(LOD:a)", "STR:y(LOD:T)"}},
      {{"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "OVER FmtInt2 a=1 b=1", "STR FmtSymRef symbol=46",
        "STR FmtSymRef symbol=47", "STR FmtSymRef symbol=50"},
       {"STR:T(LOD:a)", "STR:x(LOD:a)", "STR:y(LOD:b)", "STR:z(LOD:T)"}},
  };
  for (const Case& c : cases) {
    Unit unit(joined({kCode(c.body)}), 0);
    BasicBlock* first = unit.procedures[1];
    // Skips the entry statements; the first STR is the one the copy made.
    WcodeNode* store = first->first;
    while (store->op != OP_STR) store = store->next;
    ASSERT_NE(store->symbol, nullptr);
    const std::string temporary = store->symbol->name;
    EXPECT_EQ(temporary.rfind("@YRP", 0), 0u) << temporary;
    EXPECT_TRUE(store->symbol->symbolFlags & SYM_TEMPORARY);
    Lines shapes;
    for (const std::string& s : c.shapes) {
      std::string shape = s;
      // T stands for the temporary, whose name is known just after the build. The loop ends
      // because the inserted name starts with @ and so brings in no new match.
      for (size_t at; (at = shape.find(":T")) != std::string::npos;) shape.replace(at, 2, ":" + temporary);
      shapes.push_back(shape);
    }
    EXPECT_EQ(blockShapes(first), withEntry(shapes));
    WcodeNode* load = first->first->prev->operand(0);
    EXPECT_EQ(store->storageKind, 6);
    EXPECT_EQ(load->storageKind, 6);
    EXPECT_EQ(store->copyPartner, load);
    // The copied entry is held by its store and by its other user.
    EXPECT_EQ(store->operand(0)->refCount, 2);
  }
}

// The body has three discarded values: the load of a copy, a call and a sum. Just the call has an
// effect, so its POP stays.
TEST(StatementTrees, DiscardedValuesWithoutEffectsArePrunedWithTheirCopies) {
  Unit unit(joined({kCode({"LOD FmtSymRef symbol=44", "DUP FmtBare", "STR FmtSymRef symbol=46", "POP FmtBare",
                           "LOD FmtSymRef symbol=44", "CUP FmtCall symbol=48 args=1 flag=0", "POP FmtBare",
                           "LOD FmtSymRef symbol=44", "LDC FmtSymRef symbol=1", "ADD FmtBare", "POP FmtBare"})}),
            0);
  BasicBlock* first = unit.procedures[1];
  // The copy's store and its POP are unlinked; the last statement of the block stays as
  // a NOP.
  EXPECT_EQ(blockShapes(first), withEntry({"STR:x(LOD:a)", "POP(CUP:f(LOD:a))", "NOP"}));
  EXPECT_EQ(first->callCount, 1);
  // The sum's POP was last in the block, so it keeps its place as a NOP but has given up its
  // operands.
  EXPECT_EQ(first->first->prev->operandCount, 0);
}

TEST(StatementTrees, ADiscardedLoadOfAVolatileMemberThroughAnAddressIsKept) {
  // A structure s (60) whose member m (61) is volatile: s.m read through its address.
  Lines symbols = unitSymbols(
      {"SYM FmtSymbolDef symbol=60 size=8 related=0 procedure=0 procedure2=0 attributes=symbol usage=0 "
       "type=16 storage=4 align=4 segment=0 length=1 text=\"s\"",
       "SYM FmtSymbolName symbol=61 size=4 parent=60 offset=4 alias=0 flags=134217728 type=5 length=1 "
       "text=\"m\""});
  // The address of s plus 4 reaches m. The IND carries the symbol of m, and through it the check
  // for volatile access keeps a value that nobody uses.
  Unit unit(joined({kCode({"LDA FmtSymRef symbol=60", "INC FmtInt value=4", "IND FmtSymRef symbol=61", "POP FmtBare"})}),
            0, symbols);
  EXPECT_EQ(blockShapes(unit.procedures[1]), withEntry({"POP(IND:s(INC(LDA:s)))"}));
}

// Two values are loaded and one is stored, so a is still on the stack when the UJP ends the block.
TEST(StatementTrees, ValuesLeftAtABlockBoundaryAreReportedAndReadingGoesOn) {
  testing::internal::CaptureStdout();
  Unit unit(joined({kCode({"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45", "STR FmtSymRef symbol=46",
                           "UJP FmtLabelRef label=1 kind=1"}),
                    procedureCode(49, {}, {})}),
            0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("KJT4005"), std::string::npos) << out;
  // This is an error, not an exit: leaf is still read after it, as the names show.
  EXPECT_EQ(highestSeverity, 12);
  EXPECT_EQ(unit.names(), (std::vector<std::string>{"(module)", "k", "leaf"}));
}

TEST(StatementTrees, CallsTakeTheirOperandsAndMarkTheirCaller) {
  Lines more;
  // The two callees differ from f by linkage: one is built in, the other is 16-bit.
  for (const Lines& p : {procedureSymbol(60, "__alloca", "0", 10, 2, LINKAGE_BUILTIN_CODE),
                         procedureSymbol(61, "far", "0", 10, 2, 7)})
    more.insert(more.end(), p.begin(), p.end());
  struct Case {
    const char* what;
    Lines body;
    const char* shape;
    uint8_t registerUseFlags;
    uint16_t argumentArea16;
  } cases[] = {
      {"arguments through PAR",
       {"LOD FmtSymRef symbol=44", "PAR FmtInt2 a=0 b=1", "LOD FmtSymRef symbol=45", "PAR FmtInt2 a=0 b=0",
        "CUP FmtCall symbol=48 args=2 flag=0", "POP FmtBare"},
       "POP(CUP:f(LOD:b LOD:a))", 0, 0},
      {"a call without a result", {"CUP FmtCall symbol=51 args=0 flag=0"}, "CUP:v", 0, 0},
      {"__alloca", {"LOD FmtSymRef symbol=44", "CUP FmtCall symbol=60 args=1 flag=0", "STR FmtSymRef symbol=46"},
       "STR:x(SNEW:__alloca(LOD:a))", 0x80, 0},
      {"a 16-bit callee", {"LOD FmtSymRef symbol=44", "LOD FmtSymRef symbol=45",
                           "CUP FmtCall symbol=61 args=2 flag=0", "POP FmtBare"},
       nullptr, 0, 8},
  };
  // In the PAR case a comes first but with index 1, so the index and not the order of the records
  // decides the operand: f(b a). The 16-bit callee takes two ints of four bytes, hence an area of
  // 8.
  for (const Case& c : cases) {
    Unit unit(joined({kCode(c.body)}), 0, unitSymbols(more));
    Lines shapes = blockShapes(unit.procedures[1]);
    // The 16-bit case gives no shape and checks just the area and the flags.
    if (c.shape) {
      EXPECT_EQ(shapes.back(), c.shape) << c.what;
    }
    SymbolEntry* k = symbolByNumber(43);
    EXPECT_EQ(k->registerUseFlags, c.registerUseFlags) << c.what;
    EXPECT_EQ(k->argumentArea16, c.argumentArea16) << c.what;
    // __alloca counts as well, because the call is counted before it turns into an SNEW.
    EXPECT_EQ(unit.procedures[1]->callCount, 1) << c.what;
  }
}

TEST(StatementTrees, APairResultIsTheCallAndItsImage) {
  Lines more = procedureSymbol(62, "pair", "0", 9, 3);
  // The type entry goes in front of the procedure symbols, whose result type refers to it as entry
  // 3.
  more.insert(more.begin(), "SYMT FmtTypeEntry entry=3 next=0 related=0 offset=0 size=8 type=26 align=4");
  Unit unit(joined({procedureCode(62, {}, {"CUP FmtCall symbol=62 args=0 flag=0", "RSTR FmtBare"})}), 0,
            unitSymbols(more));
  ASSERT_EQ(unit.procedures.size(), 2u);
  WcodeNode* result = unit.procedures[1]->first->prev;
  // The image was pushed after the call, so it is operand 0 of the result.
  EXPECT_EQ(treeShape(result), "RSTR(IMG CUP:pair)");
  EXPECT_EQ(result->type, 26);
  EXPECT_EQ(result->operand(0)->prev, result->operand(1));
  EXPECT_EQ(result->operand(1)->prev, result->operand(0));
}

TEST(StatementTrees, AReleasedScopeMarkerTakesItsPartnerWithIt) {
  Unit unit(joined({kCode({"BSCP FmtBare", "LOD FmtSymRef symbol=44", "STR FmtSymRef symbol=46", "ESCP FmtBare"})}), 0);
  BasicBlock* first = unit.procedures[1];
  WcodeNode* begin = first->first;
  while (begin->op != OP_BSCP) begin = begin->next;
  WcodeNode* end = first->first->prev;
  ASSERT_EQ(end->op, OP_ESCP);
  EXPECT_EQ(begin->aux, end);
  EXPECT_EQ(end->aux, begin);
  EXPECT_EQ(begin->storageKind, 8);
  // The BSCP stands between other statements, so it is unlinked and released. Its ESCP is last in
  // the block and stays there, turned into a NOP.
  deleteStatement(first, begin);
  EXPECT_EQ(end->op, OP_NOP);
}

TEST(StatementTrees, ANodeTwoStatementsShareGoesBackToTheFreeListOnce) {
  // Both statements' generators used up their references to the shared load.
  WcodeNode* shared = allocTreeNode(0);
  shared->op = OP_LDA;
  // Two uses but no references left, the state after both generators have run.
  shared->useCount = 2;
  WcodeNode* roots[2];
  for (WcodeNode*& root : roots) {
    root = allocTreeNode(1);
    root->op = OP_STR;
    root->refCount = root->useCount = 1;
    root->operandCount = 1;
    root->operands()[0] = shared;
  }
  // The first release already frees the load, since its reference count is below 1. The second one
  // finds it without operand slots and must leave it alone.
  for (WcodeNode* root : roots) releaseTree(root, true);
  // A second release would link the list into a loop: the walk is bounded.
  int onList = 0, walked = 0;
  for (WcodeNode* n = treeNodeFreeList; n && walked < 1000; n = n->next, ++walked) onList += n == shared;
  EXPECT_EQ(onList, 1);
}

TEST(StatementTrees, ANodeOfMoreHoldersThanSixteenBitsCountStaysUntilItsLastRelease) {
  // One constant that every statement of a long block shares.
  constexpr int holders = 40000;
  WcodeNode* shared = allocTreeNode(0);
  shared->op = OP_LDC;
  shared->useCount = shared->refCount = holders;
  for (int i = 1; i < holders; ++i) releaseTree(shared, true);
  // A released node has no slots, so the standard number shows that it is still in use with one
  // hold left.
  EXPECT_EQ(shared->operandSlots, 0 + standardOperandSlots);
  EXPECT_EQ(shared->useCount, 1);
  EXPECT_EQ(shared->refCount, 1);
  releaseTree(shared, true);
  // The last release puts the node at the head of the free list.
  EXPECT_EQ(treeNodeFreeList, shared);
}

TEST(StatementTrees, AReleasedTreeGivesBackTheOperandsWhoseHoldsTheGeneratorsUsedUp) {
  // STR (ADD (CUP of three arguments, LDC)): after generation the inner counts are 0.
  WcodeNode* arguments[3];
  for (WcodeNode*& argument : arguments) {
    argument = allocTreeNode(0);
    argument->op = OP_LDC;
  }
  // Allocated for three operands, this node is handled apart from the small ones: it does not go
  // on the free list.
  WcodeNode* call = allocTreeNode(3);
  call->op = OP_CUP;
  call->operandCount = 3;
  for (int i = 0; i < 3; ++i) call->operands()[i] = arguments[i];
  WcodeNode* constant = allocTreeNode(0);
  constant->op = OP_LDC;
  WcodeNode* sum = allocTreeNode(2);
  sum->op = OP_ADD;
  sum->operandCount = 2;
  sum->operands()[0] = constant;
  sum->operands()[1] = call;
  WcodeNode* store = allocTreeNode(1);
  store->op = OP_STR;
  // Just the root has a hold. The nodes below it have none, and a release must still reach them.
  store->refCount = store->useCount = 1;
  store->operandCount = 1;
  store->operands()[0] = sum;
  releaseTree(store, true);
  std::set<WcodeNode*> free;
  // The size bound ends the walk if the list should ever be very long.
  for (WcodeNode* n = treeNodeFreeList; n && free.size() < 100000; n = n->next) free.insert(n);
  // The call is left out here and checked by its slot count instead.
  for (WcodeNode* n : {store, sum, constant, arguments[0], arguments[1], arguments[2]}) EXPECT_TRUE(free.count(n));
  EXPECT_EQ(call->operandSlots, 0);  // released, freed with the procedure
  freeReleasedLargeNodes();
}

TEST(StatementTrees, EveryNumberFromTheStreamIsCheckedAgainstItsStack) {
  // One more than the 1024 scopes that may be open at once.
  Lines manyScopes(1025, "BSCP FmtBare");
  // Each body breaks one check. For instance, OVER from depth 256 fails on the fixed limit, while
  // OVER from depth 1 over a single entry fails on the size of the stack.
  struct Case {
    const char* what;
    Lines body;
  } cases[] = {
      {"a store with nothing to store", {"STR FmtSymRef symbol=46"}},
      {"an ESCP without its BSCP", {"ESCP FmtBare"}},
      {"OVER from depth 256", {"LOD FmtSymRef symbol=44", "OVER FmtInt2 a=256 b=1"}},
      {"OVER below the stack", {"LOD FmtSymRef symbol=44", "OVER FmtInt2 a=1 b=1"}},
      {"OVER of a negative count", {"LOD FmtSymRef symbol=44", "OVER FmtInt2 a=0 b=-1"}},
      {"a negative parameter index", {"LOD FmtSymRef symbol=44", "PAR FmtInt2 a=0 b=-1"}},
      {"a parameter never given", {"LOD FmtSymRef symbol=44", "PAR FmtInt2 a=0 b=1",
                                   "CUP FmtCall symbol=48 args=2 flag=0", "POP FmtBare"}},
      {"SWP of one entry", {"LOD FmtSymRef symbol=44", "SWP FmtBare"}},
      {"1025 open scopes", manyScopes},
  };
  // Each unit is built in the exit test's child process, so a broken one leaves no state behind
  // for the next.
  for (const Case& c : cases) EXPECT_INVALID_WCODE(Unit(joined({kCode(c.body)}), 0)) << c.what;
}

TEST(StatementTrees, TheOptionsAndTheLineBeforeAnEntryOpenItsProcedure) {
  const std::string option = "OPTN FmtTypedValue value=1 type=111";
  Lines code = kCode({});
  // Puts the option in front of the LOC that procedureCode starts with, which gives OPTN, LOC,
  // ENT.
  code.insert(code.begin(), option);
  Lines leaf = procedureCode(49, {}, {});
  leaf.insert(leaf.begin(), option);
  Unit unit(joined({code, leaf}), 0);
  ASSERT_EQ(unit.names(), (std::vector<std::string>{"(module)", "k", "leaf"}));
  // The module's list ends at its own last record and has not taken k's OPTN.
  EXPECT_EQ(unit.procedures[0]->first->prev->op, OP_DEF);
  for (BasicBlock* procedure : {unit.procedures[1], unit.procedures[2]}) {
    std::vector<uint8_t> opening;
    for (WcodeNode* s = procedure->first; s && opening.size() < 3; s = s->next) opening.push_back(s->op);
    EXPECT_EQ(opening, (std::vector<uint8_t>{OP_OPTN, OP_LOC, OP_ENT}));
    // The last block of k ends in END, so the OPTN of leaf was not drawn into it.
    EXPECT_EQ(procedure->prev->first->prev->op, OP_END);
  }
}

TEST(StatementTrees, ParametersAreChainedOnTheProcedureInOrder) {
  Unit unit(joined({kCode({})}), 0);
  SymbolEntry* k = symbolByNumber(43);
  ASSERT_NE(k->nextParameter, nullptr);
  EXPECT_EQ(k->nextParameter, symbolByNumber(44));
  EXPECT_EQ(k->nextParameter->nextParameter, symbolByNumber(45));
  EXPECT_EQ(k->nextParameter->nextParameter->nextParameter, nullptr);
}

// k calls leaf, which is read after it and makes no calls of its own.
Lines callerThenLeaf(int extraLines) {
  // The LOC records do no work in k; they raise its node count past the queue's limit.
  Lines body(size_t(extraLines), "LOC FmtInt4 a=1 b=2 c=2 d=0");
  for (const char* line : {"LOD FmtSymRef symbol=44", "CUP FmtCall symbol=49 args=1 flag=0", "STR FmtSymRef symbol=46"})
    body.push_back(line);
  return joined({kCode(body), procedureCode(49, {}, {})});
}

// At level 2 the procedures come in the order they are read. At level 3 k waits for leaf, unless k
// alone is too big to be kept waiting.
TEST(ProcedureQueue, AtLevelThreeCallersWaitForTheirCalleesWhileTheQueueIsSmall) {
  struct Case {
    int level;
    int extraLines;
    std::vector<std::string> order;
  } cases[] = {
      {2, 0, {"(module)", "k", "leaf"}},
      {3, 0, {"(module)", "leaf", "k"}},
      // k holds more than the queue's 4096 nodes: it is compiled when read.
      {3, queuedNodeLimit, {"(module)", "k", "leaf"}},
  };
  for (const Case& c : cases) {
    Unit unit(callerThenLeaf(c.extraLines), c.level);
    EXPECT_EQ(unit.names(), c.order) << c.level << " " << c.extraLines;
  }
}

// r(a) returns r(a - 1) or r(a - 2); s(a) calls itself and stores after the call.
Lines recursiveSymbols() {
  Lines more;
  for (const Lines& p : {procedureSymbol(52, "r", "0"), procedureSymbol(54, "s", "0", 9, 0)})
    more.insert(more.end(), p.begin(), p.end());
  // n is the parameter of r and m the parameter of s.
  more.push_back(intSymbol(53, "n", 52, 2));
  more.push_back(intSymbol(55, "m", 54, 2));
  return unitSymbols(more);
}

Lines recursiveCode() {
  Lines selfCall = {"LOD FmtSymRef symbol=53", "LDC FmtSymRef symbol=1", "SUB FmtBare",
                    "CUP FmtCall symbol=52 args=1 flag=0", "RSTR FmtBare", "UJP FmtLabelRef label=1 kind=1"};
  // A zero n jumps to label 2, where the second self-call stands; otherwise the first one runs.
  Lines r = {"LOD FmtSymRef symbol=53", "FJP FmtLabelRef label=2 kind=1"};
  r.insert(r.end(), selfCall.begin(), selfCall.end());
  r.push_back("LAB FmtLabelDef label=2 kind=1");
  // The same sequence serves again with literal 2 in place of 1, so r has two self-calls, each
  // followed by a return.
  selfCall[1] = "LDC FmtSymRef symbol=2";
  r.insert(r.end(), selfCall.begin(), selfCall.end());
  return joined({procedureCode(52, {53}, r),
                 procedureCode(54, {55}, {"LOD FmtSymRef symbol=55", "CUP FmtCall symbol=54 args=1 flag=0",
                                          "LDC FmtSymRef symbol=1", "STR FmtSymRef symbol=55"})});
}

int countOf(BasicBlock* blocks, uint8_t op) {
  int count = 0;
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next) {
      count += s->op == op;
      // Looks one level down as well, so a call under RSTR or STR is found, but one nested deeper
      // is not.
      if (s->operandCount && s->operand(0)->op == op) ++count;
    }
  return count;
}

TEST(ProcedureQueue, SelfCallsBeforeAReturnBecomeJumpsToOneLoopHeadAtLevelThree) {
  for (int level : {2, 3}) {
    Unit unit(recursiveCode(), level, recursiveSymbols(),
              [] { readerHooks.canStoreArgumentsOverParameters = [](WcodeNode*, int) { return true; }; });
    ASSERT_EQ(unit.names(), (std::vector<std::string>{"(module)", "r", "s"}));
    BasicBlock* r = unit.procedures[1];
    BasicBlock* s = unit.procedures[2];
    EXPECT_EQ(countOf(s, OP_CUP), 1) << "a call with a statement after it stays";
    if (level == 2) {
      // Level 2 leaves both self-calls of r as they were read.
      EXPECT_EQ(countOf(r, OP_CUP), 2);
      continue;
    }
    EXPECT_EQ(countOf(r, OP_CUP), 0);
    // The loop head opens the second block, right after the LEX.
    EXPECT_EQ(r->first->prev->op, OP_LEX);
    WcodeNode* head = r->next->first;
    ASSERT_EQ(head->op, OP_LAB);
    EXPECT_EQ(head->value2, LABEL_LOOP_HEAD);
    int jumps = 0;
    for (BasicBlock* b = r; b; b = b->next)
      for (WcodeNode* st = b->first; st; st = st->next)
        if (st->op == OP_UJP && st->symbol == head->symbol) {
          ++jumps;
          // The new argument goes into a temporary first and from there into n, so the two
          // statements before a jump are those stores in that order.
          Lines before = {treeShape(st->prev->prev), treeShape(st->prev)};
          std::string temporary = st->prev->operand(0)->symbol->name;
          EXPECT_EQ(before[1], "STR:n(LOD:" + temporary + ")");
          EXPECT_EQ(before[0].rfind("STR:" + temporary + "(SUB(LDC:", 0), 0u) << before[0];
          // The jump ends its block; nothing of the old return follows it.
          EXPECT_EQ(st->next, nullptr);
        }
    EXPECT_EQ(jumps, 2);
  }
}

}  // namespace
