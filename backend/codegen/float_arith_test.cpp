// The floating ADD, MPY, SUB and DIV on hand-made trees. The floating loads and conversions
// are not made here: the test registers stand-ins for LOD, IND and CONV (a load is FLD of
// the variable, a conversion only gives a new x87 register and is recorded), so that an
// operand that is not a memory operand shows where it was evaluated.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codegen/float_codegen.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

std::vector<WcodeNode*> conversions;

void* standInFloatLoad(WcodeNode* node) {
  OperandDescriptor d{};
  if (node->op == OP_LOD) {
    d.operandKind = operandKindOfSymbol(node->symbol, &d.baseRegister, &d.operandOffset);
    d.operandSymbol = node->symbol;
  } else {
    describeIndirectOperand(node, &d);
  }
  VirtualRegister* reg = newVirtualRegister(RC_X87);
  appendDescribedInstruction(OPC_FLD, 0, reg, d)->operandSize = uint8_t(node->size > 8 ? 10 : node->size);
  releaseHeldReferences(&d);
  return reg;
}

void* standInFloatConv(WcodeNode* node) {
  conversions.push_back(node);
  dropReference(node->operand(0));
  return newVirtualRegister(RC_X87);
}

class FloatArithTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    conversions.clear();
    registerLoadGenerators();
    registerFloatArithGenerators();
    registerFloatCodegenHandler(OP_LOD, standInFloatLoad);
    registerFloatCodegenHandler(OP_IND, standInFloatLoad);
    registerFloatCodegenHandler(OP_CONV, standInFloatConv);
    enterProcedure(1);
    for (SymbolEntry* s : {&a, &b, &d, &f, &ld, &i, &s16, &c, &u, &p, &code}) s->storageClass = STORAGE_PUBLIC;
    code.storageClass = STORAGE_EXTERNAL_DEFINITION;
    names = {{&a, "a"}, {&b, "b"}, {&d, "d"}, {&f, "f"}, {&ld, "ld"}, {&i, "i"},
             {&s16, "s"}, {&c, "c"}, {&u, "u"}, {&p, "p"}, {&code, "code"}};
  }

  WcodeNode* variable(SymbolEntry* s, uint8_t type, int32_t size) {
    WcodeNode* n = treeNode(OP_LOD, type, size);
    n->symbol = s;
    n->aux = s;
    n->height = 1;
    return n;
  }
  WcodeNode* dbl(SymbolEntry* s) { return variable(s, WDT_FLOATING, 8); }
  WcodeNode* conv(int32_t size, WcodeNode* x) {
    WcodeNode* n = treeNode(OP_CONV, WDT_FLOATING, size, {x});
    n->height = int16_t(x->height + 1);
    return n;
  }
  WcodeNode* arith(uint8_t op, WcodeNode* left, WcodeNode* right, int32_t size = 8) {
    WcodeNode* n = treeNode(op, WDT_FLOATING, size, {right, left});
    n->height = int16_t(std::max(left->height, right->height) + 1);
    return n;
  }
  VirtualRegister* generate(WcodeNode* n) { return generateFloatSubtree(n); }

 public:
  // The operands of the memory cases: doubles, a float, and widened integers and float.
  WcodeNode* doubleA() { return dbl(&a); }
  WcodeNode* doubleB() { return dbl(&b); }
  WcodeNode* doubleD() { return dbl(&d); }
  WcodeNode* floatF() { return variable(&f, WDT_FLOATING, 4); }
  WcodeNode* widenedF() { return conv(8, floatF()); }
  WcodeNode* intI() { return conv(8, variable(&i, WDT_SIGNED, 4)); }
  WcodeNode* shortS() { return conv(8, variable(&s16, WDT_SIGNED, 2)); }

 protected:

  // The instruction list as "OPCODE op1, operand2 size", registers named in the order they
  // appear (x87 ones xN, others rN, the frame register EBP).
  std::vector<std::string> listing() {
    std::map<const VirtualRegister*, std::string> labels;
    int x87 = 0, integer = 0;
    auto label = [&](const VirtualRegister* reg) {
      if (reg == frameRegisterNode) return std::string("EBP");
      auto [it, added] = labels.try_emplace(reg);
      if (added) it->second = reg->registerClass == RC_X87 ? "x" + std::to_string(x87++) : "r" + std::to_string(integer++);
      return it->second;
    };
    std::vector<std::string> lines;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) {
      const InstructionInfo& row = instructionTable[n->opcode];
      std::string line(row.name.text, row.nameLength);
      if (n->kind1 == KIND1_REGISTER) line += " " + label(n->operand1.reg);
      if (n->kind2 == OPK_REGISTER) {
        line += ", " + label(n->base);
      } else if (n->kind2 != OPK_NONE) {
        std::string address;
        auto add = [&](const std::string& part) { address += (address.empty() ? "" : "+") + part; };
        if (n->symbol) add(names[n->symbol]);
        if (n->base) add(label(n->base));
        if (n->index) add(label(n->index) + "*" + std::to_string(n->scale));
        if (n->displacement) add(std::to_string(n->displacement));
        line += ", [" + address + "]";
      }
      if (n->operandSize) line += " " + std::to_string(n->operandSize);
      lines.push_back(line);
    }
    return lines;
  }

  SymbolEntry a{}, b{}, d{}, f{}, ld{}, i{}, s16{}, c{}, u{}, p{}, code{};
  std::map<const SymbolEntry*, std::string> names;
};

using Listing = std::vector<std::string>;

// Two operands in memory: the left loaded and the right's normal form applied, or the
// right loaded and the left's reversed form; an integer operand is always the loaded one,
// a 4-byte floating one stays in memory.
TEST_F(FloatArithTest, TwoMemoryOperandsLoadOneAndApplyTheOther) {
  struct Case {
    const char* what;
    uint8_t op;
    WcodeNode* (FloatArithTest::*left)();
    WcodeNode* (FloatArithTest::*right)();
    Listing expected;
  };
  using T = FloatArithTest;
  const Case cases[] = {
      {"a - b", OP_SUB, &T::doubleA, &T::doubleB, {"FLD x0, [a] 8", "FSUB x0, [b] 8"}},
      {"a - f", OP_SUB, &T::doubleA, &T::floatF, {"FLD x0, [a] 8", "FSUB x0, [f] 4"}},
      {"f - a", OP_SUB, &T::floatF, &T::doubleA, {"FLD x0, [a] 8", "FSUBR x0, [f] 4"}},
      {"f / a", OP_DIV, &T::floatF, &T::doubleA, {"FLD x0, [a] 8", "FDIVR x0, [f] 4"}},
      {"a / b", OP_DIV, &T::doubleA, &T::doubleB, {"FLD x0, [a] 8", "FDIV x0, [b] 8"}},
      {"d * i", OP_MPY, &T::doubleD, &T::intI, {"FILD x0, [i] 4", "FMUL x0, [d] 8"}},
      {"i - d", OP_SUB, &T::intI, &T::doubleD, {"FILD x0, [i] 4", "FSUB x0, [d] 8"}},
      {"d - s", OP_SUB, &T::doubleD, &T::shortS, {"FILD x0, [s] 2", "FSUBR x0, [d] 8"}},
      {"s / i", OP_DIV, &T::shortS, &T::intI, {"FILD x0, [i] 4", "FIDIVR x0, [s] 2"}},
      {"i + s", OP_ADD, &T::intI, &T::shortS, {"FILD x0, [s] 2", "FIADD x0, [i] 4"}},
      // A float widened to double is read at its own size.
      {"(double)f - a", OP_SUB, &T::widenedF, &T::doubleA, {"FLD x0, [a] 8", "FSUBR x0, [f] 4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    WcodeNode* left = (this->*k.left)();
    WcodeNode* right = (this->*k.right)();
    WcodeNode* n = arith(k.op, left, right);
    VirtualRegister* result = generate(n);
    EXPECT_EQ(listing(), k.expected);
    EXPECT_EQ(resultRegister(n), result);
    EXPECT_EQ(result->registerClass, RC_X87);
    EXPECT_EQ(instructionListTail->operand1.reg, result);
    EXPECT_EQ(left->refCount + right->refCount, 0);
    EXPECT_TRUE(conversions.empty());
    TearDown();
  }
}

// A signed integer in memory under a CONV is read by the integer forms only when FILD can
// take it as it stands; every other CONV goes through the conversion generator first.
TEST_F(FloatArithTest, ConversionsThatCannotBeReadFromMemoryAreGeneratedFirst) {
  struct Case {
    const char* what;
    uint8_t type;
    int32_t integerSize, convSize;
    bool indirect;
    int16_t convUses, integerUses;
    bool converted;
  };
  const Case cases[] = {
      {"d * (double)i", WDT_SIGNED, 4, 8, false, 1, 1, false},
      {"f * (float)*(int*)p", WDT_SIGNED, 4, 4, true, 1, 1, false},
      {"d * u (unsigned)", WDT_UNSIGNED, 4, 8, false, 1, 1, true},
      {"f * (float)i (the conversion clears bits)", WDT_SIGNED, 4, 4, false, 1, 1, true},
      {"d * c (a char)", WDT_SIGNED, 1, 8, false, 1, 1, true},
      {"the CONV used again", WDT_SIGNED, 4, 8, false, 2, 1, true},
      {"the integer used again", WDT_SIGNED, 4, 8, false, 1, 2, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    SymbolEntry* integerSymbol = k.integerSize == 1 ? &c : k.type == WDT_UNSIGNED ? &u : &i;
    WcodeNode* integer;
    if (k.indirect) {
      integer = treeNode(OP_IND, k.type, k.integerSize, {variable(&p, WDT_POINTER, 4)});
      integer->height = 2;
    } else {
      integer = variable(integerSymbol, k.type, k.integerSize);
    }
    integer->refCount = k.integerUses;
    WcodeNode* converted = conv(k.convSize, integer);
    converted->refCount = k.convUses;
    WcodeNode* other = k.convSize == 4 ? variable(&f, WDT_FLOATING, 4) : dbl(&d);
    generate(arith(OP_MPY, other, converted, k.convSize));
    Listing list = listing();
    ASSERT_FALSE(list.empty());
    if (k.converted) {
      EXPECT_EQ(conversions, std::vector<WcodeNode*>{converted});
      EXPECT_EQ(list.back().rfind("FMUL ", 0), 0u) << list.back();
    } else {
      EXPECT_TRUE(conversions.empty());
      EXPECT_TRUE(std::any_of(list.begin(), list.end(),
                              [](const std::string& line) { return line.rfind("FILD x0, [", 0) == 0; }));
      EXPECT_EQ(integer->refCount, 0);
    }
  }
}

// The integer memory operand of an IND keeps the address's registers, index and scale;
// the held references of the address go once the instruction is made.
TEST_F(FloatArithTest, AnIndexedIntegerOperandCarriesItsIndex) {
  WcodeNode* index = variable(&i, WDT_SIGNED, 4);
  WcodeNode* element = treeNode(OP_IXA, WDT_POINTER, 4, {index, variable(&p, WDT_POINTER, 4)});
  element->value1 = 4;
  element->height = 2;
  WcodeNode* integer = treeNode(OP_IND, WDT_SIGNED, 4, {element});
  integer->height = 3;
  WcodeNode* n = arith(OP_ADD, conv(8, integer), dbl(&d));
  generate(n);
  EXPECT_EQ(listing(), (Listing{"MOV r0, [p]", "MOV r1, [i]", "FILD x0, [r0+r1*4] 4", "FADD x0, [d] 8"}));
  for (WcodeNode* held : {index, element, integer}) EXPECT_EQ(held->refCount, 0);
}

// (a + b) * i: the sum in a register, then the integer form with i in memory.
TEST_F(FloatArithTest, ARegisterWithAnIntegerInMemoryUsesTheIntegerForm) {
  WcodeNode* sum = arith(OP_ADD, dbl(&a), dbl(&b));
  WcodeNode* n = arith(OP_MPY, sum, conv(8, variable(&i, WDT_SIGNED, 4)));
  generate(n);
  EXPECT_EQ(listing(), (Listing{"FLD x0, [a] 8", "FADD x0, [b] 8", "FIMUL x0, [i] 4"}));
  SetUp();
  generate(arith(OP_SUB, shortS(), arith(OP_ADD, dbl(&a), dbl(&b))));
  EXPECT_EQ(listing(), (Listing{"FLD x0, [a] 8", "FADD x0, [b] 8", "FISUBR x0, [s] 2"}));
}

// A register operand takes the result only at its last use; one still needed later is
// copied with FLD first. The shared operands are loaded by the stand-in.
TEST_F(FloatArithTest, ARegisterStillNeededIsCopiedFirst) {
  struct Case {
    const char* what;
    bool leftInRegister, rightInRegister;
    int16_t leftUses, rightUses;
    Listing expected;
  };
  const Case cases[] = {
      {"register - memory, last use", true, false, 1, 1, {"FLD x0, [a] 8", "FSUB x0, [b] 8"}},
      {"register - memory, used again", true, false, 2, 1,
       {"FLD x0, [a] 8", "FLD x1, x0", "FSUB x1, [b] 8"}},
      {"memory - register, last use", false, true, 1, 1, {"FLD x0, [b] 8", "FSUBR x0, [a] 8"}},
      {"memory - register, used again", false, true, 1, 2,
       {"FLD x0, [b] 8", "FLD x1, x0", "FSUBR x1, [a] 8"}},
      {"both last uses: into the right", true, true, 1, 1,
       {"FLD x0, [a] 8", "FLD x1, [b] 8", "FSUBR x1, x0"}},
      {"right used again: into the left", true, true, 1, 2,
       {"FLD x0, [a] 8", "FLD x1, [b] 8", "FSUB x0, x1"}},
      {"left used again: into the right", true, true, 2, 1,
       {"FLD x0, [a] 8", "FLD x1, [b] 8", "FSUBR x1, x0"}},
      {"both used again: a copy of the right", true, true, 2, 2,
       {"FLD x0, [a] 8", "FLD x1, [b] 8", "FLD x2, x1", "FSUBR x2, x0"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    WcodeNode* left = dbl(&a);
    WcodeNode* right = dbl(&b);
    if (k.leftInRegister) generate(left);
    if (k.rightInRegister) generate(right);
    left->refCount = k.leftUses;
    right->refCount = k.rightUses;
    VirtualRegister* leftRegister = resultRegister(left);
    VirtualRegister* rightRegister = resultRegister(right);
    VirtualRegister* result = generate(arith(OP_SUB, left, right));
    EXPECT_EQ(listing(), k.expected);
    EXPECT_TRUE(k.leftUses == 1 || result != leftRegister);
    EXPECT_TRUE(k.rightUses == 1 || result != rightRegister);
    EXPECT_EQ(left->refCount, k.leftUses - 1);
    EXPECT_EQ(right->refCount, k.rightUses - 1);
    TearDown();
  }
}

// The taller operand is generated first, the left one on equal heights.
TEST_F(FloatArithTest, TheTallerOperandIsGeneratedFirst) {
  for (bool rightTaller : {false, true}) {
    SCOPED_TRACE(rightTaller);
    SetUp();
    WcodeNode* left = arith(OP_ADD, dbl(&a), dbl(&b));
    WcodeNode* right = arith(OP_MPY, dbl(&d), dbl(&b));
    if (rightTaller) right->height = 3;
    generate(arith(OP_DIV, left, right));
    Listing list = listing();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list.front(), rightTaller ? "FLD x0, [d] 8" : "FLD x0, [a] 8");
    EXPECT_EQ(list.back(), rightTaller ? "FDIVR x0, x1" : "FDIVR x1, x0");
    TearDown();
  }
}

// x - x is a subtraction of the shared operand, never a constant 0: NaN for an infinity
// or a NaN, and the operand is evaluated. At its last two uses the register takes the
// result; used again later it is copied first.
TEST_F(FloatArithTest, XMinusXSubtractsTheSharedOperand) {
  for (int16_t uses : {2, 3}) {
    SCOPED_TRACE(uses);
    SetUp();
    WcodeNode* x = dbl(&a);
    x->refCount = uses;
    VirtualRegister* result = generate(arith(OP_SUB, x, x));
    Listing expected = uses == 2 ? Listing{"FLD x0, [a] 8", "FSUBR x0, x0"}
                                 : Listing{"FLD x0, [a] 8", "FLD x1, x0", "FSUBR x1, x0"};
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(result == resultRegister(x), uses == 2);
    EXPECT_EQ(x->refCount, uses - 2);
    TearDown();
  }
  SetUp();
  WcodeNode* sum = arith(OP_ADD, dbl(&a), dbl(&b));
  sum->refCount = 2;
  generate(arith(OP_SUB, sum, sum));
  EXPECT_EQ(listing(), (Listing{"FLD x0, [a] 8", "FADD x0, [b] 8", "FSUBR x0, x0"}));
}

// The x87 arithmetic has no 10-byte memory form: a long double operand, also under a
// CONV to double, is loaded as a value.
TEST_F(FloatArithTest, LongDoubleOperandsAreLoadedAsValues) {
  generate(arith(OP_ADD, variable(&ld, WDT_FLOATING, 16), dbl(&a), 16));
  EXPECT_EQ(listing(), (Listing{"FLD x0, [ld] 10", "FADD x0, [a] 8"}));
  SetUp();
  WcodeNode* narrowed = conv(8, variable(&ld, WDT_FLOATING, 16));
  generate(arith(OP_ADD, narrowed, arith(OP_ADD, dbl(&a), dbl(&b))));
  EXPECT_EQ(conversions, std::vector<WcodeNode*>{narrowed});
  EXPECT_EQ(listing(), (Listing{"FLD x0, [a] 8", "FADD x0, [b] 8", "FADD x0, x1"}));
}

// An operand the arithmetic cannot take (a procedure's address) is internal error 7.
TEST_F(FloatArithTest, AnOperandOfNoFloatingKindIsAnInternalError) {
  WcodeNode* n = arith(OP_ADD, dbl(&a), variable(&code, WDT_FLOATING, 8));
  EXPECT_EXIT((dup2(2, 1), generate(n)), testing::ExitedWithCode(16), "KJT4006");
}

}  // namespace
