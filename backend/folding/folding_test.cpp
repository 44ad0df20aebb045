// The folders on small trees built by hand, printed in prefix form (left operand
// first): integer identities and constants, operand order, the warnings of division by
// zero, floating folds under protection and the literal pool; integer results checked
// against a 32-bit build of the same operations when one can be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "folding/float_folding.h"
#include "folding/fold_support.h"
#include "folding/integer_folding.h"
#include "folding/long_double.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/procedure_queue.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// Builds small trees by hand, or reads them from W-code records, runs the registered handlers over
// them bottom up and compares the printed result with the expected text. The fixture resets the
// global tables and installs the integer folders before each test, and its builders and printer
// hide the right-first operand order. Sizes, types, hold counts and partner links do not show in
// the text, so tests that depend on them check the fields as well. The last test compares integer
// folds with a compiled C program.
constexpr uint8_t S = WDT_SIGNED, U = WDT_UNSIGNED;

class Folding : public testing::Test {
 protected:
  // The folders work on global state, so each test starts from reset tables. Without
  // registerIntegerFolders there would be no guarantee that walk finds a handler in operatorTable,
  // and trees could come back unfolded.
  void SetUp() override {
    resetReaderFloors();
    resetFloatFolding();
    initSymbolTables();
    registerIntegerFolders();
    negationIntroduced = false;
  }

  static SymbolEntry named(const char* name) {
    SymbolEntry symbol{};
    symbol.name = name;
    return symbol;
  }
  // Nodes keep plain pointers to these symbols, so the symbols are members of the fixture and
  // outlive the trees a test builds.
  SymbolEntry x = named("x"), y = named("y"), v = named("v"), f = named("f");
  SymbolEntry volatileX = [] {
    SymbolEntry s = named("vx");
    s.symbolFlags = SYM_VOLATILE;
    return s;
  }();

  static WcodeNode* node(uint8_t op, uint8_t type, int32_t size) {
    WcodeNode* n = newFoldNode(op, type, size, nullptr, nullptr);
    n->line = 7;
    return n;
  }
  static WcodeNode* ldc(int32_t value, uint8_t type = S, int32_t size = 4) {
    WcodeNode* n = node(OP_LDC, type, size);
    n->value1 = value;
    return n;
  }
  static WcodeNode* lod(SymbolEntry* symbol, uint8_t type = S, int32_t size = 4) {
    WcodeNode* n = node(OP_LOD, type, size);
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  static WcodeNode* lda(SymbolEntry* symbol, int32_t offset) {
    WcodeNode* n = node(OP_LDA, WDT_POINTER, 4);
    n->symbol = symbol;
    n->aux = symbol;
    n->value2 = offset;
    return n;
  }
  WcodeNode* call() { WcodeNode* n = node(OP_CUP, S, 4); n->symbol = &f; return n; }
  // The operand goes in as the right one and so lands in slot 0, the only slot a unary node uses.
  static WcodeNode* un(uint8_t op, WcodeNode* a, uint8_t type = S, int32_t size = 4) {
    return newFoldNode(op, type, size, a, nullptr);
  }
  static WcodeNode* bin(uint8_t op, WcodeNode* left, WcodeNode* right, uint8_t type = S) {
    // Callers name the left operand first, as it is printed, but newFoldNode takes the right one
    // first. A floating node takes the size of its right operand, while other nodes are 4 bytes
    // whatever their operands are.
    WcodeNode* n = newFoldNode(op, type, type == WDT_FLOATING ? right->size : 4, right, left);
    n->line = 7;
    return n;
  }
  // A load of a floating literal of the value.
  static WcodeNode* literal(double value, int32_t size = 8) {
    uint8_t bytes[16] = {};
    if (size == 4) {
      float f = float(value);
      std::memcpy(bytes, &f, 4);
    } else {
      std::memcpy(bytes, &value, 8);
    }
    // The bytes are defined as static data first; the symbol is then fetched through the highest
    // literal number, which is taken to be the one just made. Nothing may define another literal
    // between the two steps.
    newStaticData(0, WDT_FLOATING, 1, uint32_t(size), 1, bytes, size_t(size));
    WcodeNode* n = node(OP_LOD, WDT_FLOATING, size);
    n->symbol = literalByNumber(literalTable.highestNumber)->symbol;
    n->aux = n->symbol;
    return n;
  }

  // The walk of the optimizer in miniature: operands first, then the node's handler.
  static WcodeNode* walk(WcodeNode* n) {
    // Slot 0, the right operand, is walked first. The result is stored back because a handler may
    // return another node than the one it was given.
    for (int i = 0; i < n->operandCount; ++i) n->operands()[i] = walk(n->operand(i));
    OptimizerHandler handler = operatorTable[n->op].optimizerHandler;
    // An operator without a handler keeps its node, with the operands already folded.
    return handler ? handler(n) : n;
  }

  static std::string floatText(const WcodeNode* n) {
    const LiteralEntry* l = literalByNumber(n->symbol->literalNumber);
    char text[40];
    if (l->size == 4) {
      float value;
      std::memcpy(&value, l->value, 4);
      // Six digits hide the rounding of a 4-byte sum such as 0.1f + 0.2f, which prints as 0.3f.
      // The 17 digits used for 8 bytes tell any two different doubles apart.
      std::snprintf(text, sizeof text, "%gf", double(value));
    } else {
      double value;
      std::memcpy(&value, l->value, 8);
      std::snprintf(text, sizeof text, "%.17g", value);
    }
    return text;
  }

  static std::string show(const WcodeNode* n) {
    switch (n->op) {
      case OP_LDC: return std::to_string(n->value1);
      case OP_LDA: return "&" + std::string(n->symbol->name) + "+" + std::to_string(n->value2);
      case OP_LOD:
        // A floating load prints its value only when its symbol has a literal number; a load of
        // the variable x with floating type still prints as x.
        if (n->type == WDT_FLOATING && n->symbol->literalNumber) return floatText(n);
        return std::string(n->symbol->name) + (n->value2 ? "+" + std::to_string(n->value2) : "");
      case OP_CUP: return std::string(n->symbol->name) + "()";
      default: break;
    }
    std::string text = "(" + std::string(operatorTable[n->op].name);
    if (n->op == OP_INC || n->op == OP_DEC) text += " " + std::to_string(n->value1);
    // The symbol may be null, as in a load through a computed pointer: (IND +12 y) has no name
    // before the offset, while a store to v at 8 prints v+8.
    if (n->op == OP_STR || n->op == OP_IND) text += " " + std::string(n->symbol ? n->symbol->name : "") +
                                                    "+" + std::to_string(n->value2);
    // Counting down from the last slot prints the left operand first, so x - 5 reads (SUB x 5)
    // although 5 sits in slot 0.
    for (int i = n->operandCount - 1; i >= 0; --i) text += " " + show(const_cast<WcodeNode*>(n)->operand(i));
    return text + ")";
  }
  static std::string folded(WcodeNode* n) { return show(walk(n)); }
};

// Unsigned x / 8 becomes a shift by 3 and unsigned x % 8 a mask of 7, but the signed forms stay:
// -7 / 8 is 0, while an arithmetic shift of -7 by 3 gives -1. Products with 0 fold to 0 only when
// the other operand may be dropped, so a call, a pointer load and a volatile load all keep their
// node. Masks combine by their common bits, 12 & 10 being 8.
TEST_F(Folding, IntegerIdentitiesAndOperandOrder) {
  struct Case {
    WcodeNode* tree;
    const char* expected;
  } cases[] = {
      {bin(OP_SUB, lod(&x), ldc(5)), "(INC -5 x)"},
      {bin(OP_SUB, ldc(5), lod(&x)), "(INC 5 (NEG x))"},
      {bin(OP_DIV, lod(&x, U), ldc(8, U), U), "(SRL x 3)"},
      {bin(OP_DIV, lod(&x), ldc(8)), "(DIV x 8)"},
      {bin(OP_MOD, lod(&x, U), ldc(8, U), U), "(ANDI x 7)"},
      {bin(OP_MOD, lod(&x), ldc(8)), "(MOD x 8)"},
      {bin(OP_DIV, ldc(0), lod(&x)), "0"},
      {bin(OP_DIV, ldc(0), call()), "(DIV 0 f())"},
      {bin(OP_MPY, lod(&x), ldc(0)), "0"},
      {bin(OP_MPY, call(), ldc(0)), "(MPY f() 0)"},
      {bin(OP_ANDI, call(), ldc(0)), "(ANDI f() 0)"},
      {bin(OP_MPY, un(OP_IND, lod(&y, WDT_POINTER)), ldc(0)), "(MPY (IND +0 y) 0)"},
      {bin(OP_MPY, lod(&volatileX), ldc(0)), "(MPY vx 0)"},
      {bin(OP_ADD, un(OP_NEG, lod(&x)), un(OP_NEG, lod(&y))), "(NEG (ADD x y))"},
      {bin(OP_ORI, lod(&x), ldc(-1)), "-1"},
      {bin(OP_MOD, call(), ldc(1)), "(MOD f() 1)"},
      {bin(OP_MOD, lod(&x), ldc(-1)), "0"},
      {bin(OP_MPY, ldc(8), lod(&x)), "(SLA x 3)"},
      {bin(OP_MPY, lod(&x), ldc(-1)), "(NEG x)"},
      {bin(OP_DIV, lod(&x, U), ldc(-1, U), U), "(DIV x -1)"},
      {bin(OP_XORI, lod(&x), ldc(-1)), "(COM x)"},
      {bin(OP_LES, ldc(3), lod(&x)), "(GRT x 3)"},
      {bin(OP_MOD, un(OP_NEG, lod(&x)), un(OP_NEG, lod(&y))), "(MOD (NEG x) (NEG y))"},
      {bin(OP_SUB, un(OP_NEG, lod(&x)), un(OP_NEG, lod(&y))), "(ADD (NEG x) y)"},
      {bin(OP_ADD, bin(OP_ADD, lod(&x), ldc(3)), ldc(4)), "(INC 7 x)"},
      {bin(OP_ANDI, bin(OP_ANDI, lod(&x), ldc(12)), lod(&y)), "(ANDI (ANDI x y) 12)"},
      {bin(OP_ANDI, bin(OP_ANDI, lod(&x), ldc(12)), ldc(10)), "(ANDI x 8)"},
      {bin(OP_ADD, lda(&v, 4), ldc(8)), "&v+12"},
      {bin(OP_ADDA, ldc(4096, WDT_POINTER), ldc(8)), "(ADDA 4096 8)"},
      {bin(OP_SUBA, lda(&v, 4), ldc(8), WDT_POINTER), "&v+-4"},
      {bin(OP_LES, lda(&v, 4), lda(&v, 8)), "1"},
      {bin(OP_SLA, lod(&x), ldc(-2)), "(SRA x 2)"},
      {un(OP_INC, un(OP_INC, lod(&x)), S), "x"},
  };
  for (Case& c : cases) EXPECT_EQ(folded(c.tree), c.expected) << c.expected;
}

TEST_F(Folding, ChainsPutCallsFirstAndConstantsLast) {
  SymbolEntry z = named("z");
  // Distinct numbers give the loads a fixed order to be checked. In the product the call comes
  // first and then x, y, z; in the sum the negated y leads and the plain loads follow in the same
  // order.
  x.number = 1, y.number = 2, z.number = 3;
  EXPECT_EQ(folded(bin(OP_MPY, bin(OP_MPY, lod(&x), lod(&y)), bin(OP_MPY, lod(&z), call()))),
            "(MPY (MPY f() x) (MPY y z))");
  EXPECT_EQ(folded(bin(OP_ADD, bin(OP_ADD, lod(&z), un(OP_NEG, lod(&y))), bin(OP_ADD, lod(&y), lod(&x)))),
            "(ADD (ADD (NEG y) x) (ADD y z))");
  // Below the top of a chain nothing moves: the top gathers the whole chain.
  walkerServices.parentOperator = [] { return uint8_t(OP_MPY); };
  EXPECT_EQ(folded(bin(OP_MPY, bin(OP_MPY, lod(&x), lod(&y)), bin(OP_MPY, lod(&z), call()))),
            "(MPY (MPY x y) (MPY z f()))");
  // The services are global, so the default is put back; otherwise later folds would still see a
  // MPY as their parent and leave chains unsorted.
  walkerServices = WalkerServices{};
}

// A comparison can drop its widenings when both sides keep their value and order in one byte. The
// constant 100 fits a signed byte, 200 does not (the limit is 127), yet 200 fits an unsigned byte
// with its limit of 255. Operands of different narrow signedness stay wide, and so do signed bytes
// compared as unsigned ints.
TEST_F(Folding, ComparisonsOfWidenedValuesAreDoneNarrow) {
  auto widened = [](SymbolEntry* symbol, uint8_t from, uint8_t to) { return un(OP_CONV, lod(symbol, from, 1), to); };
  struct Case {
    WcodeNode* tree;
    const char* expected;
    int32_t operandSize;
  } cases[] = {
      {bin(OP_LES, widened(&x, S, S), widened(&y, S, S), U), "(LES x y)", 1},
      {bin(OP_LES, widened(&x, S, S), ldc(100), U), "(LES x 100)", 1},
      {bin(OP_LES, widened(&x, S, S), ldc(200), U), "(LES (CONV x) 200)", 4},
      {bin(OP_LES, widened(&x, U, S), ldc(200), U), "(LES x 200)", 1},
      {bin(OP_LES, widened(&x, S, U), widened(&y, S, U), U), "(LES (CONV x) (CONV y))", 4},
      {bin(OP_LES, widened(&x, S, S), ldc(1, U), U), "(LES (CONV x) 1)", 4},
      {bin(OP_LES, widened(&x, S, S), widened(&y, U, S), U), "(LES (CONV x) (CONV y))", 4},
  };
  for (Case& c : cases) {
    WcodeNode* tree = walk(c.tree);
    EXPECT_EQ(show(tree), c.expected);
    // The printed text has no sizes, so this shows the width. Slot 0 is the right operand, which
    // means that in the case of x < 100 it is the constant itself that must have become one byte.
    EXPECT_EQ(tree->operand(0)->size, c.operandSize) << c.expected;
  }
  // Arithmetic only where the parent takes the narrow value.
  EXPECT_EQ(folded(bin(OP_ADD, widened(&x, S, S), widened(&y, S, S))), "(ADD (CONV x) (CONV y))");
  // This stands in for a parent that takes the narrow value. For sums and products the low byte of
  // the result depends only on the low bytes of the operands: 100 + 100 is 200, whose low byte is
  // the same in either width.
  walkerServices.narrowingAllowed = [](WcodeNode*) { return uint8_t(1); };
  // The narrow sum comes back widened to the node's size: a product with a wide operand
  // stays wide over it, one with a narrow operand is narrowed in turn.
  WcodeNode* sum = walk(bin(OP_ADD, widened(&x, S, S), widened(&y, S, S)));
  EXPECT_EQ(show(sum), "(CONV (ADD x y))");
  EXPECT_EQ(sum->size, 4);
  EXPECT_EQ(sum->operand(0)->size, 1);
  // The load of v is 4 bytes wide and has no CONV to strip, so only the inner sum is narrowed and
  // its CONV stays between the two operators.
  WcodeNode* wide = walk(bin(OP_MPY, bin(OP_ADD, widened(&x, S, S), widened(&y, S, S)), lod(&v)));
  EXPECT_EQ(show(wide), "(MPY (CONV (ADD x y)) v)");
  EXPECT_EQ(wide->size, 4);
  WcodeNode* narrow = walk(bin(OP_MPY, bin(OP_ADD, widened(&x, S, S), widened(&y, S, S)), widened(&v, S, S)));
  EXPECT_EQ(show(narrow), "(CONV (MPY (ADD x y) v))");
  EXPECT_EQ(narrow->operand(0)->size, 1);
  // Division is expected to stay wide even while narrowing is allowed, unlike the sum and the
  // product above.
  EXPECT_EQ(folded(bin(OP_DIV, widened(&x, S, S), widened(&y, S, S))), "(DIV (CONV x) (CONV y))");
  walkerServices = WalkerServices{};
  // A size that no integer has (the stream gives it) is never narrowed to.
  for (int32_t size : {-8, 0, 3}) {
    WcodeNode* odd = lod(&x, S, 1);
    odd->size = size;
    EXPECT_EQ(show(walk(bin(OP_LES, un(OP_CONV, odd, S), ldc(100), U))), "(LES (CONV x) 100)") << size;
  }
}

// Trees as the reader builds them from W-code: x = a - 5; y = 5 - a; z = a * 8.
TEST_F(Folding, TreesReadFromWcodeFold) {
  std::vector<std::string> symbols = unitHeader();
  for (const auto& part : {procedureSymbol(43, "k", "0")}) symbols.insert(symbols.end(), part.begin(), part.end());
  for (const std::string& line : {intSymbol(44, "a", 43, 2), intSymbol(46, "x", 43, 1), intSymbol(47, "y", 43, 1),
                                  intSymbol(50, "z", 43, 1)})
    symbols.push_back(line);
  symbols.push_back("EOF FmtInt2 a=0 b=0");
  std::vector<std::string> literals = {"LIT FmtShortLiteral literal=1 type=5 value=5",
                                       "LIT FmtShortLiteral literal=2 type=5 value=8", "EOF FmtInt2 a=0 b=0"};
  // The records are in postfix order, with the left operand pushed first: a, then 5, then SUB
  // gives a - 5. The second statement pushes 5 first and so yields 5 - a, which has to fold
  // differently.
  std::vector<std::string> code = procedureCode(
      43, {44},
      {"LOD FmtSymRef symbol=44", "LDC FmtSymRef symbol=1", "SUB FmtBare", "STR FmtSymRef symbol=46",
       "LDC FmtSymRef symbol=1", "LOD FmtSymRef symbol=44", "SUB FmtBare", "STR FmtSymRef symbol=47",
       "LOD FmtSymRef symbol=44", "LDC FmtSymRef symbol=2", "MPY FmtBare", "STR FmtSymRef symbol=50"});
  code.push_back("EOF FmtInt2 a=0 b=0");
  ReaderStreams streams(wcodeRecordList(symbols), wcodeRecordList(literals), wcodeRecordList(code));
  optLevel = 0;
  std::vector<std::string> stored;
  while (BasicBlock* blocks = nextProcedure())
    for (WcodeNode* statement = blocks->first; statement; statement = statement->next)
      if (statement->op == OP_STR) {
        // Only the stored value, in slot 0 of the STR, is walked; the STR itself is not given to
        // its handler. The result goes back into the slot before it is printed.
        statement->operands()[0] = walk(statement->operand(0));
        stored.push_back(std::string(statement->symbol->name) + "=" + show(statement->operand(0)));
      }
  EXPECT_EQ(stored, (std::vector<std::string>{"x=(INC -5 a)", "y=(INC 5 (NEG a))", "z=(SLA a 3)"}));
}

// Results wrap to 32 bits: 65536 * 65536 is 2 to the 32nd and leaves 0, and INT32_MIN / -1 gives
// INT32_MIN again. Shift counts are not reduced modulo 32: a count of 40 leaves 0 for a left or
// logical shift and only sign bits, -1, for an arithmetic one, as does a count of -1. Unsigned -7
// / 2 halves 4294967289 and gives 2147483644.
TEST_F(Folding, ConstantsFoldOnTargetWidths) {
  struct Case {
    uint8_t op;
    int32_t a, b;
    uint8_t type;
    int32_t expected;
  } cases[] = {
      {OP_DIV, INT32_MIN, -1, S, INT32_MIN}, {OP_MOD, INT32_MIN, -1, S, 0},
      {OP_ADD, INT32_MAX, 1, S, INT32_MIN},  {OP_MPY, 65536, 65536, S, 0},
      {OP_SLA, 1, 40, S, 0},                 {OP_SRA, -16, 40, S, -1},
      {OP_SRL, -16, 40, U, 0},               {OP_SRA, -16, 2, S, -4},
      {OP_SRA, -16, -1, S, -1},              {OP_DIV, -7, 2, U, int32_t(0xFFFFFFF9u / 2)},
      {OP_LES, -1, 1, S, 1},                 {OP_LES, -1, 1, U, 0},
      {OP_SUB, INT32_MIN, 1, S, INT32_MAX},
  };
  for (const Case& c : cases) {
    WcodeNode* tree = walk(bin(c.op, ldc(c.a, c.type), ldc(c.b, c.type), c.type));
    // The operator is checked before the value, because value1 of a node that did not fold is not
    // a result.
    ASSERT_EQ(tree->op, OP_LDC) << operatorTable[c.op].name << " " << c.a << " " << c.b;
    EXPECT_EQ(tree->value1, c.expected) << operatorTable[c.op].name << " " << c.a << " " << c.b;
  }
}

// A folded comparison is a signed int; two constants compare signed only when both are.
TEST_F(Folding, FoldedComparisonsAreSignedInts) {
  WcodeNode* sameAddress = walk(bin(OP_NEQ, lda(&v, 0), lda(&v, 0)));
  EXPECT_EQ(show(sameAddress), "0");
  EXPECT_EQ(sameAddress->type, S);
  EXPECT_EQ(folded(bin(OP_GRT, ldc(-5), ldc(0))), "0");
  // With one unsigned side the comparison is unsigned, so -1 counts as 4294967295 and is greater
  // than 0. The next line has the unsigned constant on the other side.
  EXPECT_EQ(folded(bin(OP_GRT, ldc(-1, U), ldc(0))), "1");
  EXPECT_EQ(folded(bin(OP_GRT, ldc(-1), ldc(0, U))), "1");
}

TEST_F(Folding, UnaryConstantsAndConversions) {
  // Only the low byte 0xFF of 0x1FF is kept; it reads as -1 when signed and as 255 when unsigned.
  EXPECT_EQ(folded(un(OP_CONV, ldc(0x1FF), S, 1)), "-1");
  EXPECT_EQ(folded(un(OP_CONV, ldc(0x1FF), U, 1)), "255");
  // The signed byte is extended by its own type, giving 0xFFFFFFFF, and the printer shows that
  // word as a signed int although the result is unsigned.
  EXPECT_EQ(folded(un(OP_CONV, ldc(-1, S, 1), U, 4)), "-1");
  EXPECT_EQ(folded(un(OP_CONV, ldc(255, U, 1), S, 4)), "255");
  EXPECT_EQ(folded(un(OP_NEG, ldc(INT32_MIN))), std::to_string(INT32_MIN));
  EXPECT_EQ(folded(un(OP_ABS, ldc(INT32_MIN))), std::to_string(INT32_MIN));
  EXPECT_EQ(folded(un(OP_NOT, ldc(5))), "0");
  EXPECT_EQ(folded(un(OP_COM, ldc(0))), "-1");
  EXPECT_EQ(folded(un(OP_CONV, lod(&x))), "x");
  // Widening from 2 to 4 bytes and going back to 2 loses nothing, so both conversions disappear.
  EXPECT_EQ(folded(un(OP_CONV, un(OP_CONV, lod(&x, S, 2), S, 4), S, 2)), "x");
  WcodeNode* null = walk(un(OP_CONV, ldc(0), WDT_POINTER, 4));
  // A null data pointer ends as a signed constant, the same rule that becomeConstant applies.
  EXPECT_EQ(null->type, WDT_SIGNED);
}

TEST_F(Folding, DivisionByZeroIsKeptAndWarnedOncePerNode) {
  WcodeNode* division = bin(OP_DIV, ldc(7), ldc(0));
  WcodeNode* remainder = bin(OP_MOD, lod(&x), ldc(0));
  testing::internal::CaptureStdout();
  EXPECT_EQ(folded(division), "(DIV 7 0)");
  // The same node is walked a second time on purpose: it must stay a division without printing its
  // warning again.
  EXPECT_EQ(folded(division), "(DIV 7 0)");
  EXPECT_EQ(folded(remainder), "(MOD x 0)");
  WcodeNode* unlined = bin(OP_DIV, lod(&x), ldc(0));
  unlined->line = 0;
  walk(unlined);
  std::string out = testing::internal::GetCapturedStdout();
  auto count = [&](const std::string& id) {
    size_t n = 0;
    for (size_t at = out.find(id); at != std::string::npos; at = out.find(id, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("KJT4017"), 1u) << out;
  EXPECT_EQ(count("KJT4024"), 1u) << out;
}

TEST_F(Folding, AFoldedDivisionLeavesItsRemainderPartner) {
  WcodeNode* quotient = bin(OP_DIV, lod(&x, U), ldc(8, U), U);
  WcodeNode* remainder = bin(OP_MOD, lod(&x, U), lod(&y, U), U);
  // The two nodes point at each other through next, as a quotient and remainder pair does. When
  // the quotient becomes a shift, changeOperator has to clear both directions, although the
  // remainder itself has not been folded.
  quotient->next = remainder;
  remainder->next = quotient;
  EXPECT_EQ(folded(quotient), "(SRL x 3)");
  EXPECT_EQ(quotient->next, nullptr);
  EXPECT_EQ(remainder->next, nullptr);
}

TEST_F(Folding, SharedNodesKeepTheirOtherHolders) {
  WcodeNode* five = ldc(5);
  // The constant starts with two holds, the tree's and this one. Had the fold negated it in place,
  // the other holder would see -5; it must still read 5, with one hold left once the tree has let
  // go.
  addHold(five);
  WcodeNode* tree = walk(bin(OP_SUB, lod(&x), five));
  EXPECT_EQ(show(tree), "(INC -5 x)");
  EXPECT_EQ(five->value1, 5);
  EXPECT_EQ(five->refCount, 1);
  // An element address that a copy and a store share keeps its increment inside: taken
  // up above it, the increment would reach one holder alone.
  auto element = [&] {
    // The index is x + 1 and the scale in value1 is 4, so the address is v + (x + 1) * 4. Moving
    // the constant out of the index gives an increment of 4 above the IXA.
    WcodeNode* index = un(OP_INC, lod(&x), S);
    index->value1 = 1;
    WcodeNode* address = bin(OP_IXA, lda(&v, 0), index, WDT_POINTER);
    address->value1 = 4;
    return address;
  };
  EXPECT_EQ(folded(element()), "(INC 4 (IXA &v+0 x))");
  WcodeNode* shared = element();
  addHold(shared);
  EXPECT_EQ(folded(shared), "(IXA &v+0 (INC 1 x))");
}

TEST_F(Folding, IndirectionsAndStoresThroughAddresses) {
  WcodeNode* load = un(OP_IND, lda(&v, 4));
  // The offset of the load adds to that of the address: 4 + 2 makes it a direct load of v at 6.
  load->value2 = 2;
  EXPECT_EQ(folded(load), "v+6");
  WcodeNode* indexed = bin(OP_IXA, lod(&y, WDT_POINTER), ldc(3), WDT_POINTER);
  // A constant index is multiplied by the scale, 3 * 4, and the 12 becomes the offset of the load,
  // leaving the pointer y alone.
  indexed->value1 = 4;
  EXPECT_EQ(folded(un(OP_IND, indexed)), "(IND +12 y)");
  WcodeNode* member = un(OP_IND, un(OP_INC, lod(&y, WDT_POINTER), WDT_POINTER));
  member->operand(0)->value1 = 8;
  // The increment of 8 under the load joins the load's own offset of 4. foldIndirect is called
  // directly here, so the INC reaches it without being walked first.
  member->value2 = 4;
  EXPECT_EQ(show(foldIndirect(member)), "(IND +12 y)");
  // A constant added to a constant address: the load goes through the address.
  WcodeNode* absolute = un(OP_IND, bin(OP_ADDA, ldc(4096, WDT_POINTER), ldc(12), WDT_POINTER));
  EXPECT_EQ(folded(absolute), "(IND +12 4096)");
  // The address is the left operand and the value the right one; with a known address the store
  // names the symbol directly and keeps just the value as operand.
  WcodeNode* store = bin(OP_STO, lda(&v, 8), lod(&x));
  EXPECT_EQ(show(foldStoreThroughAddress(store)), "(STR v+8 x)");
  WcodeNode* wide = bin(OP_IXA, lod(&y, WDT_POINTER), un(OP_INC, lod(&x), S), WDT_POINTER);
  wide->operand(0)->value1 = 2;
  // With a scale of 12 the IXA is expected to turn into an explicit product. The address y + (x +
  // 2) * 12 splits into y + x * 12 and a constant 24, which ends up outermost.
  wide->value1 = 12;
  EXPECT_EQ(folded(wide), "(INC 24 (ADDA y (MPY x 12)))");
}

// Three cases must stay as they are: a zero divide, an overflow to 1e309 and an underflow to
// 1e-600. The last two are within reach of the 80-bit format, so they fail only on the way back to
// 8 bytes.
TEST_F(Folding, FloatingLiteralsFoldUnlessAnExceptionIsRaised) {
  struct Case {
    uint8_t op;
    double a, b;
    const char* expected;
  } cases[] = {
      {OP_DIV, 1.0, 0.0, "(DIV 1 0)"},
      {OP_MPY, 1e308, 10.0, "(MPY 1e+308 10)"},
      {OP_ADD, 1.5, 2.25, "3.75"},
      {OP_LES, 2.0, 3.0, "1"},
      {OP_MPY, 1e-300, 1e-300, "(MPY 1e-300 1e-300)"},
  };
  for (const Case& c : cases) {
    WcodeNode* tree = bin(c.op, literal(c.a), literal(c.b), WDT_FLOATING);
    // The node is built as floating so that it takes its 8-byte size from the literal; only then
    // does it get the integer type of a comparison result.
    if (c.op == OP_LES) tree->type = U;
    EXPECT_EQ(folded(tree), c.expected);
  }
  WcodeNode* sum = bin(OP_ADD, literal(0.1, 4), literal(0.2, 4), WDT_FLOATING);
  EXPECT_EQ(floatText(walk(sum)), "0.3f");
  EXPECT_EQ(sum->size, 4);
}

// FloatFoldCallback is a plain function pointer and cannot carry a capture, so the record is
// global and has to be cleared by its user. The pointers are only compared, not followed, since
// the operands may be gone by then.
std::vector<std::pair<WcodeNode*, int>> forgotten;
void forget(WcodeNode* operand, int flag) { forgotten.emplace_back(operand, flag); }

TEST_F(Folding, TheCallbackHearsOfEachOperandBeforeItGoes) {
  forgotten.clear();
  WcodeNode* right = literal(2.0);
  WcodeNode* left = literal(3.0);
  WcodeNode* product = bin(OP_MPY, left, right, WDT_FLOATING);
  EXPECT_EQ(floatText(foldFloatWithCallback(product, forget)), "6");
  // The count is an ASSERT because the two lines after it index the vector. The expected order is
  // right before left, the order of the slots.
  ASSERT_EQ(forgotten.size(), 2u);
  EXPECT_EQ(forgotten[0], std::make_pair(right, 1));
  EXPECT_EQ(forgotten[1], std::make_pair(left, 1));
  forgotten.clear();
  // A fold without a callback must not fall back on the one passed to the previous fold.
  foldFloatBinary(bin(OP_ADD, literal(1.0), literal(1.0), WDT_FLOATING));
  EXPECT_TRUE(forgotten.empty());
}

TEST_F(Folding, ConversionsFoldAsTheGeneratedCodeComputes) {
  // The fraction is cut off toward zero, so 2.7 gives 2 and -2.7 gives -2 rather than -3.
  EXPECT_EQ(folded(un(OP_CONV, literal(2.7), S, 4)), "2");
  EXPECT_EQ(folded(un(OP_CONV, literal(-2.7), S, 4)), "-2");
  EXPECT_EQ(folded(un(OP_CONV, literal(3e9), U, 4)), std::to_string(int32_t(3000000000u)));
  // The value is above the signed limit of 2147483647 and the conversion is kept, while the
  // unsigned case before it fits below 4294967296. Comparing just the start leaves out how the
  // literal prints.
  EXPECT_EQ(folded(un(OP_CONV, literal(3e9), S, 4)).substr(0, 5), "(CONV");
  EXPECT_EQ(folded(un(OP_CONV, ldc(-1, U), WDT_FLOATING, 8)), "4294967295");
  // This is 2 to the 24th plus 1, one bit more than a float holds; the fold still goes through,
  // with the value rounded to 4 bytes.
  EXPECT_EQ(folded(un(OP_CONV, ldc(16777217), WDT_FLOATING, 4)), "1.67772e+07f");
  EXPECT_EQ(folded(un(OP_NEG, literal(1.5), WDT_FLOATING, 8)), "-1.5");
}

// The reciprocal must be exact: 1/4 is 0.25, but 1/3 has no finite binary form and so the division
// stays. The tiny divisor is a power of two as well, yet its reciprocal, 2 to the 1030th, is
// beyond the largest double.
TEST_F(Folding, DivisionByAPowerOfTwoBecomesAProduct) {
  EXPECT_EQ(folded(bin(OP_DIV, lod(&x, WDT_FLOATING, 8), literal(4.0), WDT_FLOATING)), "(MPY x 0.25)");
  EXPECT_EQ(folded(bin(OP_DIV, lod(&x, WDT_FLOATING, 8), literal(3.0), WDT_FLOATING)), "(DIV x 3)");
  EXPECT_EQ(folded(bin(OP_DIV, lod(&x, WDT_FLOATING, 8), literal(0x1p-1030), WDT_FLOATING)).substr(0, 4),
            "(DIV");
  EXPECT_EQ(folded(bin(OP_ADD, lod(&x, WDT_FLOATING, 8), un(OP_NEG, lod(&y, WDT_FLOATING, 8), WDT_FLOATING, 8),
                       WDT_FLOATING)),
            "(SUB x y)");
}

TEST_F(Folding, EqualResultsShareOneLiteral) {
  WcodeNode* a = walk(bin(OP_ADD, literal(1.0), literal(2.0), WDT_FLOATING));
  WcodeNode* b = walk(bin(OP_MPY, literal(1.5), literal(2.0), WDT_FLOATING));
  WcodeNode* c = walk(bin(OP_SUB, literal(0.0), literal(3.0), WDT_FLOATING));
  // Two different operations both give 3, so they must end on one symbol; the third gives -3 and
  // needs its own.
  EXPECT_EQ(a->symbol, b->symbol);
  EXPECT_NE(a->symbol, c->symbol);
  // Pool literals are named by the module's generated-name counter.
  EXPECT_EQ(std::string(a->symbol->name).rfind("@CONS", 0), 0u) << a->symbol->name;
  EXPECT_STRNE(a->symbol->name, c->symbol->name);
  // A zero result is a literal too (kept in uninitialised data), and folds again.
  WcodeNode* nothing = walk(bin(OP_SUB, literal(1.0), literal(1.0), WDT_FLOATING));
  EXPECT_EQ(floatText(nothing), "0");
  EXPECT_EQ(folded(bin(OP_ADD, nothing, literal(2.0), WDT_FLOATING)), "2");
  uint8_t zero[8] = {}, negativeZero[8] = {};
  // Byte 7 holds the sign of a little-endian double. The two zeros compare equal as numbers but
  // have to be separate literals, so the lookup must go by the bytes.
  negativeZero[7] = 0x80;
  SymbolEntry* plus = internFloatLiteral(zero, 8, true);
  EXPECT_NE(plus, internFloatLiteral(negativeZero, 8, true));
  EXPECT_EQ(plus, internFloatLiteral(zero, 8, false));
  // The size is part of the match: four zero bytes do not find the 8-byte zero, and without create
  // the answer is null.
  EXPECT_EQ(internFloatLiteral(zero, 4, false), nullptr);
  // Many values in few chains keep their order and are all found again.
  for (int i = 0; i < 300; ++i) {
    double value = i * 0.5;
    internFloatLiteral(reinterpret_cast<const uint8_t*>(&value), 8, true);
  }
  for (int i = 0; i < 300; ++i) {
    // Halves are exact in binary, so computing the value again gives the same bytes as in the
    // first loop, and a lookup without create must find each one.
    double value = i * 0.5;
    EXPECT_NE(internFloatLiteral(reinterpret_cast<const uint8_t*>(&value), 8, false), nullptr) << i;
  }
}

TEST_F(Folding, RotatesTakeTheCountModulo32) {
  // The top bit leaves on the left and comes back at the bottom, 2 + 1 = 3. Further down, a count
  // of 33 acts as 1, and -1 acts as 31, which turns a right rotation into one to the left.
  EXPECT_EQ(rotateLeft32(0x80000001u, 1), 3u);
  EXPECT_EQ(rotateLeft32(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(rotateRight32(1u, 33), 0x80000000u);
  EXPECT_EQ(rotateRight32(1u, -1), 2u);
  EXPECT_EQ(longDoubleToInt32(2.5L), 2);
  // A value outside the int range gives INT32_MIN, the result x86 delivers for a conversion that
  // does not fit.
  EXPECT_EQ(longDoubleToInt32(1e10L), INT32_MIN);
}

// The same operations done at run time by a 32-bit build on volatile operands.
TEST_F(Folding, IntegerFoldsAgreeWithA32BitBuild) {
  struct Case {
    uint8_t op;
    const char* c;
    int32_t a, b;
    bool isSigned;
  } cases[] = {
      {OP_ADD, "+", INT32_MAX, 1, true},   {OP_MPY, "*", 123456789, 987654321, true},
      {OP_DIV, "/", -7, 2, true},          {OP_MOD, "%", -7, 2, true},
      {OP_DIV, "/", -7, 2, false},         {OP_MOD, "%", -7, 2, false},
      {OP_DIV, "/", INT32_MIN, 3, true},   {OP_SRA, ">>", -16, 3, true},
      {OP_SRL, ">>", -16, 3, false},       {OP_SLA, "<<", 0x40000001, 2, true},
      {OP_ANDI, "&", 0x0F0F, 0x00FF, true}, {OP_XORI, "^", -1, 0x1234, true},
      {OP_LES, "<", -1, 1, false},         {OP_GEQ, ">=", -1, 1, true},
  };
  // A directory of its own, gone at the end: runs side by side never share the files.
  struct OwnDirectory {
    std::string path = testing::TempDir() + "fold_peer.XXXXXX";
    OwnDirectory() {
      // mkdtemp writes the final name over the X characters in place. On failure the path is
      // emptied, which stops the test at the ASSERT and keeps the destructor from removing
      // anything.
      if (!mkdtemp(path.data())) path.clear();
    }
    ~OwnDirectory() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  } own;
  ASSERT_FALSE(own.path.empty());
  const std::string& dir = own.path;
  std::ofstream source(dir + "/fold_peer.c");
  source << "#include <stdio.h>\nint main(void) {\n";
  for (const Case& c : cases) {
    const char* type = c.isSigned ? "int" : "unsigned";
    // Unsigned operands are written with a u suffix, so -7 becomes -7u, that is 4294967289. The
    // result is cast to int to match value1, which is a signed word for both types.
    source << "  { volatile " << type << " a = " << c.a << (c.isSigned ? "" : "u") << ", b = " << c.b
           << (c.isSigned ? "" : "u") << "; printf(\"%d\\n\", (int)(a " << c.c << " b)); }\n";
  }
  source << "  return 0;\n}\n";
  // Closing writes out the buffered text; the compiler would otherwise read an incomplete source.
  source.close();
  std::string program = dir + "/fold_peer";
  std::string build = "gcc -m32 -O0 -o " + program + " " + dir + "/fold_peer.c 2>/dev/null";
  // Many machines lack the 32-bit libraries, so a failed build skips the comparison instead of
  // failing it.
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "gcc -m32 cannot build";
  FILE* output = popen(program.c_str(), "r");
  ASSERT_NE(output, nullptr);
  for (const Case& c : cases) {
    long expected = 0;
    // The program prints one line per case in the order of the table, so this loop has to read one
    // number for each case in the same order.
    ASSERT_EQ(std::fscanf(output, "%ld", &expected), 1);
    uint8_t type = c.isSigned ? S : U;
    WcodeNode* tree = walk(bin(c.op, ldc(c.a, type), ldc(c.b, type), type));
    ASSERT_EQ(tree->op, OP_LDC) << c.c;
    EXPECT_EQ(tree->value1, int32_t(expected)) << c.a << " " << c.c << " " << c.b;
  }
  pclose(output);
}

}  // namespace
