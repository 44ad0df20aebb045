// The x87 loads, sign changes, conversions, stores and the rounding of operands on
// hand-made trees: what each appends, with which operand sizes and masks, and which
// register holds the value afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codegen/conversions.h"
#include "codegen/float_codegen.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

using Opcodes = std::vector<uint8_t>;

// Fixture for trees built by hand over seven symbols. A test builds nodes with load(), conv(),
// unary() or storeTo(), runs one generator, then reads the global instruction list through
// opcodes(), first() or instructionListTail. The list grows across calls, so a test that checks
// several cases resets it between them.
class FloatCodegenTest : public GeneratorTest {
 protected:
  // The handler tables are reset before the three registrations, because a reset after them would
  // wipe the generators just entered. The load and conversion generators are needed beside the
  // floating ones, since integer operands and pointers are generated here too.
  void SetUp() override {
    resetReaderFloors();
    resetCodegenHandlers();
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerConversionGenerators();
    registerFloatCodeGenerators();
    enterProcedure(1);
    // Public storage makes a load of these symbols a static memory operand, which the expectations
    // of OPK_STATIC_MEMORY rely on.
    for (SymbolEntry* s : {&d, &f, &ld, &i, &u, &s16, &target}) s->storageClass = STORAGE_PUBLIC;
  }
  void TearDown() override {
    GeneratorTest::TearDown();
    // The option is a global that the rounding test sets to 1; putting it back here keeps that
    // setting from reaching later tests, even when an assertion ends the test early.
    optionValues[OPTION_FLOAT_VALUES_KEPT] = 0;
    resetReaderFloors();
  }

  // A leaf that reads `size` bytes of the symbol. The size belongs to the node, so one symbol can
  // serve several widths, as `ld` does for 4, 8 and 16.
  WcodeNode* load(SymbolEntry* symbol, uint8_t type, int32_t size) {
    WcodeNode* n = treeNode(OP_LOD, type, size);
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }
  WcodeNode* loadD() { return load(&d, WDT_FLOATING, 8); }
  // Built as signed; a test that wants an unsigned constant overwrites the node's type afterwards.
  WcodeNode* constant(int32_t value) {
    WcodeNode* n = treeNode(OP_LDC, WDT_SIGNED, 4);
    n->value1 = value;
    return n;
  }
  WcodeNode* unary(uint8_t op, uint8_t type, int32_t size, WcodeNode* x) { return treeNode(op, type, size, {x}); }
  WcodeNode* conv(uint8_t type, int32_t size, WcodeNode* x) { return unary(OP_CONV, type, size, x); }
  // A floating value computed in a register (an integer converted), with `uses` uses.
  WcodeNode* computed(int32_t size, int16_t uses = 1) {
    WcodeNode* n = conv(WDT_FLOATING, size, load(&i, WDT_SIGNED, 4));
    generateFloatSubtree(n);
    n->refCount = uses;
    // The node keeps its result register while the instructions that computed it are dropped from
    // the list. A later generateFloatSubtree of the node returns that register and appends
    // nothing, so a test sees just the instructions of the operation it checks.
    resetInstructionList();
    return n;
  }
  WcodeNode* storeTo(SymbolEntry* symbol, uint8_t type, int32_t size, WcodeNode* value) {
    WcodeNode* n = treeNode(OP_STR, type, size, {value});
    n->symbol = symbol;
    n->aux = symbol;
    return n;
  }

  static std::vector<const InstructionNode*> instructions() {
    std::vector<const InstructionNode*> list;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next) list.push_back(n);
    return list;
  }
  static Opcodes opcodes() {
    Opcodes list;
    for (const InstructionNode* n : instructions()) list.push_back(n->opcode);
    return list;
  }
  // The earliest instruction with this opcode, or null when there is none; the widening check in
  // the FILD test uses the null to skip cases without a REGRSZ.
  static const InstructionNode* first(uint8_t opcode) {
    for (const InstructionNode* n : instructions())
      if (n->opcode == opcode) return n;
    return nullptr;
  }

  SymbolEntry d{}, f{}, ld{}, i{}, u{}, s16{}, target{};
};

TEST_F(FloatCodegenTest, FloatingSubtreesGoThroughTheirOwnTable) {
  WcodeNode* floating = loadD();
  WcodeNode* integer = load(&i, WDT_SIGNED, 4);
  EXPECT_EQ(generateSubtree(floating)->registerClass, RC_X87);
  EXPECT_EQ(generateSubtree(integer)->registerClass, RC_DWORD);
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FLD, OPC_MOV}));
  // Calls the integer side's genConv directly: a conversion whose result is floating must still
  // end in an x87 register, here by a FILD of `i`.
  auto* converted = static_cast<VirtualRegister*>(genConv(conv(WDT_FLOATING, 8, load(&i, WDT_SIGNED, 4))));
  EXPECT_EQ(converted->registerClass, RC_X87);
  EXPECT_EQ(instructionListTail->opcode, OPC_FILD);
  EXPECT_EQ(floatCodegenHandlers[OP_MOD], genFloatUnsupported);
  // EXPECT_EXIT matches its pattern against stderr alone, so the child first points stdout at
  // stderr to have the message seen. An operator without a floating generator ends the process
  // with code 16.
  EXPECT_EXIT((dup2(2, 1), generateFloatSubtree(treeNode(OP_MOD, WDT_FLOATING, 8, {loadD(), loadD()}))),
              testing::ExitedWithCode(16), "KJT4005");
}

// A long double occupies 10 bytes of memory on the x87.
TEST_F(FloatCodegenTest, LoadsReadTheOperandSizeIntoANewX87Register) {
  struct Case {
    uint8_t op;
    int32_t size;
    uint8_t operandSize;
    uint8_t kind;
  };
  // The operand size equals the node's size except for 16, which is read as 10 bytes. The IND case
  // has an address in a register, so its operand is base plus displacement instead of static
  // memory.
  for (Case c : {Case{OP_LOD, 4, 4, OPK_STATIC_MEMORY}, Case{OP_LOD, 8, 8, OPK_STATIC_MEMORY},
                 Case{OP_LOD, 16, 10, OPK_STATIC_MEMORY}, Case{OP_IND, 8, 8, OPK_BASE_DISP}}) {
    resetInstructionList();
    WcodeNode* value = load(&d, WDT_FLOATING, c.size);
    if (c.op == OP_IND) {
      value = unary(OP_IND, WDT_FLOATING, c.size, load(&i, WDT_POINTER, 4));
      value->value2 = 8;
    }
    VirtualRegister* r = generateFloatSubtree(value);
    // The tail is used rather than the head because the IND case first loads its pointer with a
    // MOV; the FLD comes last in both forms.
    const InstructionNode* fld = instructionListTail;
    EXPECT_EQ(fld->opcode, OPC_FLD);
    EXPECT_EQ(fld->operand1.reg, r);
    EXPECT_EQ(fld->operandSize, c.operandSize) << c.size;
    EXPECT_EQ(fld->kind2, c.kind);
    EXPECT_EQ(r->registerClass, RC_X87);
  }
}

// A value only this use reads changes its sign in an integer copy: the top dword's bit 31,
// or bit 15 of the long double's exponent word at offset 8.
TEST_F(FloatCodegenTest, SignChangesOfAnUnsharedVariableWorkOnItsIntegerImage) {
  struct Case {
    uint8_t op;
    int32_t size;
    int32_t dwords;
    uint8_t maskOpcode;
    uint32_t mask;
  };
  // Ten bytes need three dwords, and the sign is then bit 15 of the third one. NEG flips the sign
  // with XOR of that bit; ABS clears it with AND of the complement, so 0x80000000 becomes
  // 0x7FFFFFFF and 0x00008000 becomes 0xFFFF7FFF.
  for (Case c : {Case{OP_NEG, 4, 1, OPC_XOR, 0x80000000u}, Case{OP_NEG, 8, 2, OPC_XOR, 0x80000000u},
                 Case{OP_NEG, 16, 3, OPC_XOR, 0x00008000u}, Case{OP_ABS, 8, 2, OPC_AND, 0x7FFFFFFFu},
                 Case{OP_ABS, 16, 3, OPC_AND, 0xFFFF7FFFu}}) {
    resetInstructionList();
    VirtualRegister* r = generateFloatSubtree(unary(c.op, WDT_FLOATING, c.size, load(&ld, WDT_FLOATING, c.size)));
    Opcodes expected;
    // A load and a store for each dword, with the mask between the two of the last dword, where
    // the sign lies. For NEG of size 8 that gives MOV MOV, MOV XOR MOV, then the FLD of the
    // finished copy.
    for (int32_t k = 0; k < c.dwords; ++k) {
      expected.push_back(OPC_MOV);
      if (k == c.dwords - 1) expected.push_back(c.maskOpcode);
      expected.push_back(OPC_MOV);
    }
    expected.push_back(OPC_FLD);
    EXPECT_EQ(opcodes(), expected) << c.size;
    const InstructionNode* mask = first(c.maskOpcode);
    EXPECT_EQ(uint32_t(mask->displacement), c.mask) << c.size;
    // The instruction before the mask loads the last dword: displacement 0, 4 or 8 for one, two or
    // three dwords.
    EXPECT_EQ(mask->prev->displacement, 4 * (c.dwords - 1));  // the sign's dword of ld
    EXPECT_EQ(instructionListTail->operand1.reg, r);
    EXPECT_EQ(instructionListTail->symbol, mask->next->symbol);  // the temporary
  }
}

TEST_F(FloatCodegenTest, SignChangesOfRegistersUseTheX87AndSpareOtherUses) {
  WcodeNode* shared = computed(8, 2);
  VirtualRegister* value = resultRegister(shared);
  VirtualRegister* negated = generateFloatSubtree(unary(OP_NEG, WDT_FLOATING, 8, shared));
  // FCHS changes its register in place, so a value with another use is duplicated by FLD first and
  // the sign of the duplicate is changed. The original register stays valid for the remaining
  // reference, whose count falls from 2 to 1.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FLD, OPC_FCHS}));
  EXPECT_NE(negated, value);
  EXPECT_EQ(instructionListTail->operand1.reg, negated);
  EXPECT_EQ(shared->refCount, 1);

  resetInstructionList();
  WcodeNode* last = computed(8);
  // At the last use no duplicate is needed: FABS works on the value's own register, which becomes
  // the result.
  EXPECT_EQ(generateFloatSubtree(unary(OP_ABS, WDT_FLOATING, 8, last)), resultRegister(last));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FABS}));
}

TEST_F(FloatCodegenTest, FloatingConversionsRoundOnlyToASmallerSize) {
  VirtualRegister* narrowed = generateFloatSubtree(conv(WDT_FLOATING, 4, loadD()));
  // An x87 register holds more precision than a float, so narrowing has to go through memory: FST
  // writes 4 bytes to a temporary and FLD reads the rounded value back.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FLD, OPC_FST, OPC_FLD}));
  EXPECT_EQ(instructionListTail->operandSize, 4);
  EXPECT_EQ(instructionListTail->prev->operandSize, 4);
  EXPECT_EQ(instructionListTail->operand1.reg, narrowed);

  resetInstructionList();
  WcodeNode* value = computed(4);
  // Widening loses nothing, so the conversion passes on its operand's register without an
  // instruction.
  EXPECT_EQ(generateFloatSubtree(conv(WDT_FLOATING, 16, value)), resultRegister(value));
  EXPECT_TRUE(opcodes().empty());
  // With two uses the conversion gets a register of its own, made by an FLD from the operand's
  // register; no memory is involved because the size grows.
  WcodeNode* sharedConv = conv(WDT_FLOATING, 8, computed(4));
  sharedConv->refCount = 2;
  generateFloatSubtree(sharedConv);
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FLD}));
  EXPECT_EQ(instructionListTail->kind2, OPK_REGISTER);
}

// Integers reach FILD from memory: a signed dword in place, an unsigned one as the low
// dword of a quadword, narrower ones widened first.
TEST_F(FloatCodegenTest, IntegersAreLoadedByFild) {
  struct Case {
    SymbolEntry* symbol;
    uint8_t type;
    int32_t size;
    Opcodes expected;
    uint8_t fildSize;
  };
  // FILD reads its operand as signed. An unsigned dword 0xFFFFFFFF would load as -1, so it is
  // stored with a zero dword above it and read as 8 bytes, giving 4294967295. Both kinds of 16-bit
  // value fit a signed dword once widened, so 4 bytes are enough for them.
  std::vector<Case> cases = {
      {&i, WDT_SIGNED, 4, {OPC_FILD}, 4},
      {&u, WDT_UNSIGNED, 4, {OPC_MOV, OPC_MOV, OPC_MOV, OPC_FILD}, 8},
      {&s16, WDT_SIGNED, 2, {OPC_MOV, OPC_REGRSZ, OPC_MOV, OPC_FILD}, 4},
      {&s16, WDT_UNSIGNED, 2, {OPC_MOV, OPC_REGRSZ, OPC_MOV, OPC_FILD}, 4},
  };
  // Holds the displacement of the REGRSZ in the two 16-bit cases. The opcodes are the same for
  // both, and this field is what tells sign extension from zero extension.
  std::vector<int32_t> widenings;
  for (const Case& c : cases) {
    resetInstructionList();
    generateFloatSubtree(conv(WDT_FLOATING, 8, load(c.symbol, c.type, c.size)));
    EXPECT_EQ(opcodes(), c.expected) << int(c.type) << " " << c.size;
    EXPECT_EQ(instructionListTail->operandSize, c.fildSize);
    if (const InstructionNode* widening = first(OPC_REGRSZ)) widenings.push_back(widening->displacement);
  }
  ASSERT_EQ(widenings.size(), 2u);
  EXPECT_NE(widenings[0], widenings[1]);  // by the sign, and by zeros
  resetInstructionList();
  generateFloatSubtree(conv(WDT_FLOATING, 8, load(&u, WDT_UNSIGNED, 4)));
  // The store just before the FILD writes the zero upper half, 4 bytes above the address that FILD
  // reads.
  const InstructionNode* high = instructionListTail->prev;
  EXPECT_EQ(high->kind1, KIND1_IMMEDIATE);
  EXPECT_EQ(high->operand1.immediate, 0);
  EXPECT_EQ(high->displacement, instructionListTail->displacement + 4);
}

// A single-precision result keeps at most 24 significant bits of a dword, cut toward
// zero for non-negative values.
TEST_F(FloatCodegenTest, ConstantsForAFloatLoseTheBitsItCannotHold) {
  struct Case {
    int32_t value;
    uint8_t type;
    uint32_t stored;
  };
  // 0x12345679 has 29 significant bits, so the low 5 are cleared and 0x79 becomes 0x60. For
  // negative signed values the length of the complement counts: -1 has complement 0 and loses
  // nothing, while 0x80000001 has complement 0x7FFFFFFE, 31 bits, and loses 7. The same bits as -1
  // taken as unsigned have 32 and lose 8.
  for (Case c : {Case{0x12345679, WDT_SIGNED, 0x12345660u}, Case{0x00FFFFFF, WDT_SIGNED, 0x00FFFFFFu},
                 Case{0x01FFFFFF, WDT_SIGNED, 0x01FFFFFEu}, Case{-1, WDT_SIGNED, 0xFFFFFFFFu},
                 Case{int32_t(0x80000001u), WDT_SIGNED, 0x80000000u},
                 Case{-1, WDT_UNSIGNED, 0xFFFFFF00u}, Case{0x7FFFFFFF, WDT_UNSIGNED, 0x7FFFFF80u}}) {
    resetInstructionList();
    WcodeNode* k = constant(c.value);
    k->type = c.type;
    generateFloatSubtree(conv(WDT_FLOATING, 4, k));
    // The constant is cut while generating, so the first MOV already stores the cut value as an
    // immediate. For an unsigned constant a later MOV stores the upper half, which is why the
    // search is for the first one.
    const InstructionNode* store = first(OPC_MOV);
    EXPECT_EQ(store->kind1, KIND1_IMMEDIATE);
    EXPECT_EQ(uint32_t(store->operand1.immediate), c.stored) << c.value;
    EXPECT_EQ(instructionListTail->operandSize, c.type == WDT_UNSIGNED ? 8 : 4);
    // The cut value must convert to float exactly: going through float and back to double gives
    // the same number as converting to double directly.
    float asFloat = c.type == WDT_UNSIGNED ? float(c.stored) : float(int32_t(c.stored));
    EXPECT_EQ(c.type == WDT_UNSIGNED ? double(c.stored) : double(int32_t(c.stored)), double(asFloat));
  }
}

// The count byte by the top byte: bit lengths, and for the signed table the bit length of
// the complement from 128 on.
TEST_F(FloatCodegenTest, RegistersForAFloatAreCutByTheShiftTable) {
  commandLineState.optionArgumentIndex[CL_O] = 1;  // the tables' bytes are stored
  WcodeNode* x = load(&u, WDT_UNSIGNED, 4);
  generateFloatSubtree(conv(WDT_FLOATING, 4, x));
  VirtualRegister* v = resultRegister(x);
  // After the load, XOR clears an index register, SHLD shifts the top 8 bits of the value into it,
  // and the MOV fetches the count from the table. SAR then SAL by that count clears as many low
  // bits and restores the upper ones. The last two MOVs store the low dword and its zero upper
  // half for the 8-byte FILD.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_XOR, OPC_SHLD, OPC_MOV, OPC_SAR, OPC_SAL, OPC_MOV, OPC_MOV,
                                OPC_FILD}));
  const InstructionNode* shld = first(OPC_SHLD);
  EXPECT_EQ(shld->base, v);
  EXPECT_EQ(shld->thirdOperand, 8);
  const InstructionNode* count = shld->next;
  EXPECT_EQ(count->kind2, OPK_BASE_SYMBOL_DISP);
  EXPECT_EQ(count->base, shld->operand1.reg);
  // A variable shift on x86 takes its count from CL, so the table byte has to be loaded into that
  // register.
  EXPECT_EQ(count->operand1.reg->requiredRegister, REG_CL);
  EXPECT_EQ(count->next->operand1.reg, v);
  EXPECT_EQ(count->next->base, count->operand1.reg);

  resetInstructionList();
  generateFloatSubtree(conv(WDT_FLOATING, 4, load(&i, WDT_SIGNED, 4)));
  SymbolEntry* signedTable = first(OPC_SHLD)->next->symbol;
  ASSERT_NE(signedTable, count->symbol);
  struct Entry {
    int top;
    uint8_t unsignedCount, signedCount;
  };
  // Finds the table's bytes in the static data: the symbol's offset less the start of the chunk
  // gives the position inside the chunk. It looks at the first chunk alone, so the table has to
  // lie there.
  auto bytesOf = [](SymbolEntry* table) {
    const DataChunk* chunk = dataStateOf(table).firstChunk;
    return chunk->data + (uint32_t(table->offset) - chunk->segmentOffset);
  };
  const uint8_t* unsignedCounts = bytesOf(count->symbol);
  const uint8_t* signedCounts = bytesOf(signedTable);
  // A top byte of n significant bits means 24 + n in the dword, so cutting n leaves the 24 a float
  // holds. For the signed table 0xC0 has complement 0x3F and count 6, 0xFE has complement 1 and
  // count 1, and 0xFF has count 0. Below 0x80 both tables agree.
  for (Entry e : {Entry{0, 0, 0}, Entry{1, 1, 1}, Entry{3, 2, 2}, Entry{0x7F, 7, 7}, Entry{0x80, 8, 7},
                  Entry{0xBF, 8, 7}, Entry{0xC0, 8, 6}, Entry{0xF0, 8, 4}, Entry{0xFE, 8, 1},
                  Entry{0xFF, 8, 0}}) {
    EXPECT_EQ(unsignedCounts[e.top], e.unsignedCount) << e.top;
    EXPECT_EQ(signedCounts[e.top], e.signedCount) << e.top;
  }
}

// The control word is saved, changed for the FIST and restored; an unsigned dword comes
// from the low half of a popping 8-byte FIST.
TEST_F(FloatCodegenTest, ConversionsToIntegersSetTheRoundingAroundTheFist) {
  struct Case {
    uint8_t op;
    uint8_t type;
    int32_t size;
    Opcodes control;
    uint8_t fist;
    uint8_t fistSize;
    uint8_t resultClass;
  };
  // Signed results narrower than a dword are also stored by a 4-byte FIST and then taken from its
  // low bytes. The unsigned dword needs 8 bytes, since values from 2147483648 up do not fit a
  // signed dword, and the 8-byte integer store exists only in the popping form.
  std::vector<Case> cases = {
      {OP_CONV, WDT_SIGNED, 4, {OPC_OR}, OPC_FIST, 4, RC_DWORD},
      {OP_RND, WDT_SIGNED, 4, {OPC_OR, OPC_AND}, OPC_FIST, 4, RC_DWORD},
      {OP_CONV, WDT_UNSIGNED, 4, {OPC_OR}, OPC_FISTP, 8, RC_DWORD},
      {OP_CONV, WDT_SIGNED, 2, {OPC_OR}, OPC_FIST, 4, RC_WORD},
      {OP_CONV, WDT_SIGNED, 1, {OPC_OR}, OPC_FIST, 4, RC_BYTE},
  };
  for (const Case& c : cases) {
    resetInstructionList();
    WcodeNode* node = unary(c.op, c.type, c.size, loadD());
    VirtualRegister* r = generateSubtree(node);
    // FSTCW saves the control word to memory; a MOV brings it into a register for the change, and
    // the next MOV stores the changed word for FLDCW. FCLEX stands before the second FLDCW so that
    // flags raised by the FIST are gone when the saved exception masks return.
    Opcodes expected = {OPC_FLD, OPC_FSTCW, OPC_MOV};
    expected.insert(expected.end(), c.control.begin(), c.control.end());
    Opcodes rest = {OPC_MOV, OPC_FLDCW, c.fist, OPC_FCLEX, OPC_FLDCW, OPC_MOV};
    expected.insert(expected.end(), rest.begin(), rest.end());
    if (c.size == 2) expected.push_back(OPC_REGRSZ);
    EXPECT_EQ(opcodes(), expected) << int(c.op) << " " << c.size;
    EXPECT_EQ(first(c.fist)->operandSize, c.fistSize);
    EXPECT_EQ(r->registerClass, c.resultClass);
    const InstructionNode* save = first(OPC_FSTCW);
    EXPECT_EQ(first(OPC_FCLEX)->next->symbol, save->symbol);  // the saved word restored
    // The low six bits mask the x87 exceptions in both cases. Bits 10 and 11 select the rounding:
    // 0x0C3F sets both, which truncates, while for RND the OR leaves them alone and the AND with
    // 0xF33F clears them, which rounds to nearest.
    EXPECT_EQ(first(OPC_OR)->displacement, c.op == OP_RND ? 0x003F : 0x0C3F);
    if (c.op == OP_RND) {
      EXPECT_EQ(first(OPC_AND)->displacement, 0xF33F);
    }
  }
}

TEST_F(FloatCodegenTest, APoppingFistStoresADuplicateOfAValueStillNeeded) {
  WcodeNode* shared = computed(8, 2);
  generateSubtree(conv(WDT_UNSIGNED, 4, shared));
  const InstructionNode* fistp = first(OPC_FISTP);
  // FISTP removes the value it stores, so a value with a further use is first duplicated by an FLD
  // from its register, and the FISTP takes the duplicate.
  EXPECT_EQ(first(OPC_FLD)->base, resultRegister(shared));
  EXPECT_EQ(fistp->operand1.reg, first(OPC_FLD)->operand1.reg);
  EXPECT_NE(fistp->operand1.reg, resultRegister(shared));
}

TEST_F(FloatCodegenTest, StoresOfUngeneratedVariablesCopyDwordsThroughRegisters) {
  for (int32_t size : {4, 8, 16}) {
    resetInstructionList();
    WcodeNode* value = load(&ld, WDT_FLOATING, size);
    storeFloat(storeTo(&target, WDT_FLOATING, size, value));
    Opcodes expected;
    // A plain copy needs no x87 register: one MOV pair for size 4, two for 8 and three for 16,
    // which covers the 10 bytes of a long double.
    for (int32_t k = 0; k < (size > 8 ? 3 : size / 4); ++k) {
      expected.push_back(OPC_MOV);
      expected.push_back(OPC_MOV);
    }
    EXPECT_EQ(opcodes(), expected) << size;
    EXPECT_EQ(instructionListTail->symbol, &target);
    EXPECT_EQ(value->refCount, 0);
  }
  resetInstructionList();
  WcodeNode* shared = loadD();
  // With another use pending the copy alone is not enough: the value is also loaded by FLD, so
  // that the node has a result register for the remaining reference.
  shared->refCount = 2;
  storeFloat(storeTo(&target, WDT_FLOATING, 8, shared));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_FLD}));
  EXPECT_NE(resultRegister(shared), nullptr);
  EXPECT_EQ(shared->refCount, 1);
}

TEST_F(FloatCodegenTest, StoresOfRegistersUseFstAndPopForTenBytes) {
  struct Case {
    int32_t size;
    int16_t uses;
    Opcodes expected;
    uint8_t operandSize;
  };
  // The x87 stores 4 and 8 bytes without popping, but 10 bytes only by FSTP. A long double with a
  // further use is therefore duplicated first, and the pop removes the duplicate.
  std::vector<Case> cases = {{4, 1, {OPC_FST}, 4},
                             {8, 2, {OPC_FST}, 8},
                             {16, 1, {OPC_FSTP}, 10},
                             {16, 2, {OPC_FLD, OPC_FSTP}, 10}};
  for (const Case& c : cases) {
    resetInstructionList();
    WcodeNode* value = computed(c.size, c.uses);
    WcodeNode* store = storeTo(&target, WDT_FLOATING, c.size, value);
    storeFloat(store);
    EXPECT_EQ(opcodes(), c.expected) << c.size << " " << c.uses;
    EXPECT_EQ(instructionListTail->operandSize, c.operandSize);
    EXPECT_EQ(instructionListTail->direction, 1);
    // A single expected instruction means the value's own register was stored; with the extra FLD
    // the stored register has to be a different one.
    EXPECT_EQ(instructionListTail->operand1.reg == resultRegister(value), c.expected.size() == 1);
    EXPECT_EQ(value->refCount, c.uses - 1);
    EXPECT_EQ(store->refCount, 0);
  }
}

// The store's size rounds: a CONV of a floating value that only the store reads is not
// generated.
TEST_F(FloatCodegenTest, StoresSkipTheirOwnFloatingConversion) {
  WcodeNode* value = computed(8);
  WcodeNode* narrowing = conv(WDT_FLOATING, 4, value);
  storeFloat(storeTo(&target, WDT_FLOATING, 4, narrowing));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FST}));
  EXPECT_EQ(instructionListTail->operand1.reg, resultRegister(value));
  // The conversion stays without a result, yet the reference it held on its operand is dropped, as
  // the zero count below shows.
  EXPECT_EQ(resultRegister(narrowing), nullptr);
  EXPECT_EQ(value->refCount, 0);
}

// Only a signed dword is stored by FIST in place; the other sizes would write bytes the
// destination does not have, or fail outside the word's range.
TEST_F(FloatCodegenTest, ConvertedStoresFistIntoTheDestinationOrThroughATemporary) {
  struct Case {
    uint8_t type;
    int32_t size;
    uint8_t fist;
    uint8_t fistSize;
    bool throughTemporary;
  };
  for (Case c : {Case{WDT_SIGNED, 4, OPC_FIST, 4, false}, Case{WDT_UNSIGNED, 4, OPC_FISTP, 8, true},
                 Case{WDT_SIGNED, 2, OPC_FIST, 4, true}, Case{WDT_UNSIGNED, 1, OPC_FIST, 4, true}}) {
    resetInstructionList();
    WcodeNode* value = loadD();
    storeFloatConverted(storeTo(&target, c.type, c.size, value));
    const InstructionNode* fist = first(c.fist);
    ASSERT_NE(fist, nullptr);
    EXPECT_EQ(fist->operandSize, c.fistSize);
    EXPECT_EQ(fist->symbol == &target, !c.throughTemporary) << int(c.type) << " " << c.size;
    if (c.throughTemporary) {
      EXPECT_EQ(instructionListTail->symbol, &target);
      // The integer is 4 or 8 bytes in the temporary, but the final MOV writes just the
      // destination's size, so bytes behind a 1- or 2-byte target are left alone.
      EXPECT_EQ(instructionListTail->operandSize, c.size);
      EXPECT_EQ(first(OPC_FCLEX)->next->next->symbol, fist->symbol);  // the low bytes of the integer
    }
    EXPECT_EQ(value->refCount, 0);
  }
}

// The stores hand over a store of CONV(double): the double goes to FIST as it is, never
// through a narrower float temporary first.
TEST_F(FloatCodegenTest, AConvertedStoreTakesTheConversionsFloatingOperand) {
  for (int32_t size : {4, 2}) {
    resetInstructionList();
    WcodeNode* product = computed(8);
    WcodeNode* conversion = conv(WDT_SIGNED, size, product);
    storeFloatConverted(storeTo(&target, WDT_SIGNED, size, conversion));
    // An FST here would mean a detour through a rounded copy. A float temporary would turn
    // 16777217 into 16777216 before the conversion, although the double holds it exactly.
    for (const InstructionNode* n : instructions()) EXPECT_NE(n->opcode, OPC_FST) << size;
    ASSERT_NE(first(OPC_FIST), nullptr);
    EXPECT_EQ(first(OPC_FIST)->operandSize, 4);
    // The conversion is skipped rather than generated, so both its own reference and the one it
    // held on the product must be released.
    EXPECT_EQ(conversion->refCount, 0);
    EXPECT_EQ(product->refCount, 0);
  }
}

TEST_F(FloatCodegenTest, ComputedOperandsAreRoundedThroughOneTemporaryPerProcedure) {
  // The local `first` hides the fixture's first() in this test. The conversion keeps the size, so
  // it shares its operand's register and generating it appends nothing.
  WcodeNode* first = conv(WDT_FLOATING, 4, computed(4));
  // Changing the operator after generation makes the finished value look like the result of an
  // addition; the register is already there, so no ADD is generated. The same trick is used for
  // the other nodes below.
  first->operand(0)->op = OP_ADD;  // a value computed at the x87's precision
  VirtualRegister* unrounded = generateFloatSubtree(first);
  VirtualRegister* rounded = prepareFloatOperand(first);
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FST, OPC_FLD}));
  EXPECT_NE(rounded, unrounded);
  // The node's result is replaced by the rounded register, so later readers of the node get the
  // rounded value as well.
  EXPECT_EQ(resultRegister(first), rounded);
  EXPECT_EQ(instructionListTail->operandSize, 4);
  SymbolEntry* temporary = instructionListTail->symbol;
  // Eight bytes serve both a float and a double, which lets the double rounded next reuse the
  // temporary.
  EXPECT_EQ(temporary->size, 8u);
  WcodeNode* second = computed(8);
  second->op = OP_MPY;
  prepareFloatOperand(second);
  EXPECT_EQ(instructionListTail->symbol, temporary);

  resetInstructionList();
  WcodeNode* longDouble = computed(16);
  longDouble->op = OP_ADD;
  WcodeNode* negatedLoad = unary(OP_NEG, WDT_FLOATING, 8, computed(8));
  negatedLoad->operand(0)->op = OP_LOD;
  WcodeNode* fromInteger = computed(8);
  // Three values that are not rounded: a long double, which has no smaller size to be rounded to,
  // a sign change of a loaded variable, and a value converted from an integer.
  for (WcodeNode* kept : {longDouble, negatedLoad, fromInteger})
    EXPECT_EQ(prepareFloatOperand(kept), generateFloatSubtree(kept));
  optionValues[OPTION_FLOAT_VALUES_KEPT] = 1;
  // With the option on, even the multiplication is left in its current register.
  EXPECT_EQ(prepareFloatOperand(second), resultRegister(second));
  // The one instruction since the reset comes from generating the NEG, the only node here that had
  // no register yet; none of the calls added an FST or FLD.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_FCHS}));
}

TEST_F(FloatCodegenTest, TheFloatingZeroIsOneStaticLiteral) {
  SymbolEntry* zero = floatZeroSymbol();
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(floatZeroSymbol(), zero);
  // The zero must be the newest literal in the table, so the second call above cannot have added
  // another.
  const LiteralEntry* literal = literalByNumber(literalTable.highestNumber);
  EXPECT_EQ(literal->symbol, zero);
  EXPECT_EQ(literal->dataType, WDT_FLOATING);
  EXPECT_EQ(literal->size, 4u);
  uint8_t zeroBytes[4] = {};
  EXPECT_EQ(std::memcmp(literal->value, zeroBytes, 4), 0);
}

// A discarded value is dropped from the x87 stack at its only use, and kept for a further one.
TEST_F(FloatCodegenTest, ADiscardedValueIsPoppedAtItsOnlyUse) {
  for (int16_t uses : {1, 2}) {
    resetInstructionList();
    WcodeNode* value = loadD();
    // The outcome depends on the node's useCount, not on the refCount that the other tests set.
    value->useCount = uses;
    VirtualRegister* reg = static_cast<VirtualRegister*>(discardFloatValue(value));
    EXPECT_EQ(opcodes(), uses == 1 ? (Opcodes{OPC_FLD, OPC_FSTP}) : (Opcodes{OPC_FLD})) << uses;
    if (uses == 1) {
      // Both operands of the FSTP are the value's own register: the store changes nothing, and the
      // pop is its whole effect.
      EXPECT_EQ(instructionListTail->operand1.reg, reg);
      EXPECT_EQ(instructionListTail->base, reg);
    }
  }
}

}  // namespace
