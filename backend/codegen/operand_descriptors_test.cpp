// Operand descriptors: the leaf operands, indexed and indirect memory operands, the
// folding of address arithmetic and the references the descriptors hold.
#include "codegen/operand_descriptors.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "base/arena.h"
#include "codegen/code_generation.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// The mnemonic is read with a bound of the size of its array, because a name that fills the array
// may have no terminating null.
std::string name(const InstructionNode* node) {
  const char* text = instructionTable[node->opcode].name.text;
  return std::string(text, strnlen(text, sizeof instructionTable[node->opcode].name.text));
}

// Joins the parts that are present with plus signs, so null registers and a null symbol leave no
// gap. The sign of the displacement stays behind the plus: EBP, symbol a and -40 give [EBP+a+-40].
// The scale is shown only with an index register, even when it is 1.
std::string memory(const SymbolEntry* symbol, const VirtualRegister* base, const VirtualRegister* index,
                   int scale, int32_t displacement) {
  std::string text = "[";
  auto part = [&](const std::string& s) { text += (text.size() > 1 ? "+" : "") + s; };
  if (base) part(formatVirtualRegister(base));
  if (index) part(formatVirtualRegister(index) + "*" + std::to_string(scale));
  if (symbol) part(symbol->name);
  // A size of 1 means only the bracket has been written, so an operand with no parts reads [0],
  // while a zero displacement beside another part is left out.
  if (displacement || text.size() == 1) part(std::to_string(displacement));
  return text + "]";
}

// One instruction: mnemonic, operand 1, operand 2 by its kind, the third operand.
std::string format(const InstructionNode* node) {
  std::string text = name(node);
  if (node->kind1 == KIND1_REGISTER) text += " " + formatVirtualRegister(node->operand1.reg);
  if (node->kind1 == KIND1_IMMEDIATE) text += " " + std::to_string(node->operand1.immediate);
  std::string second;
  switch (node->kind2) {
    case OPK_NONE: break;
    case OPK_IMMEDIATE: second = std::to_string(node->displacement); break;
    case OPK_SYMBOL_ADDRESS: second = node->symbol->name; break;
    case OPK_LABEL: second = node->symbol->storageClass ? node->symbol->name : "L"; break;  // made here: L
    case OPK_REGISTER:
      second = formatVirtualRegister(node->base);
      // A register operand can carry a number in its displacement; REGRSZ does, and it is printed
      // as in "v11.dword #10". Zero is not printed.
      if (node->displacement) second += " #" + std::to_string(node->displacement);
      break;
    default:
      // The kind number goes into the text too, so an expectation fails when the parts are right
      // but the instruction was given the wrong addressing form.
      second = "k" + std::to_string(node->kind2) +
               memory(node->symbol, node->base, node->index, node->scale, node->displacement);
  }
  // The comma depends on operand 1: "CMP v11.dword, 9" has one, "CALL check" has only a second
  // operand and gets a space.
  if (!second.empty()) text += (node->kind1 ? ", " : " ") + second;
  if (node->thirdOperand) text += ", " + std::to_string(node->thirdOperand);
  return text;
}

// Follows the piece from its head through the next links. An empty piece gives an empty string,
// which the tests use to require that an operand was folded without any instruction.
std::string pieceText() {
  std::string text;
  for (const InstructionNode* node = instructionPieceHead; node; node = node->next)
    text += (text.empty() ? "" : "; ") + format(node);
  return text;
}

// The descriptor's counterpart of format: memory kinds share the same layout, so a descriptor and
// an instruction operand can be compared by eye. A symbol address shows its offset after the name,
// as in "k2 g+-2".
std::string describe(const OperandDescriptor& d) {
  std::string text = "k" + std::to_string(d.operandKind);
  switch (d.operandKind) {
    case OPK_IMMEDIATE: return text + " " + std::to_string(d.operandOffset);
    case OPK_SYMBOL_ADDRESS:
      return text + " " + d.operandSymbol->name + (d.operandOffset ? "+" + std::to_string(d.operandOffset) : "");
    case OPK_REGISTER: return text + " " + formatVirtualRegister(d.baseRegister);
    default:
      return text + memory(d.operandSymbol, d.baseRegister, d.indexRegister, d.operandScale, d.operandOffset);
  }
}

class Descriptors : public testing::Test {
 protected:
  // Runs before each test. Some tests register handlers of their own for OP_LOD and OP_NEG, so the
  // handlers are reset here to keep those out of the next test. The sequence numbers restart as
  // well, which lets a test expect the first generated node to be stamped 1.
  void SetUp() override {
    resetReaderFloors();
    resetCodegenHandlers();
    restart();
    resetGeneratorProtocol();
    initVirtualRegisters(1);
    global = symbol("g", STORAGE_STATIC, 0);
    local = symbol("a", STORAGE_AUTOMATIC, -40);
    parameter = symbol("p", 2, 8);
    routine = symbol("check", 10, 0);
    // A label of the W-code's symbols once its LAB is read: data type 15, class 92.
    codeLabel = symbol("fail", STORAGE_LABEL, 0);
    codeLabel->dataType = WDT_LABEL;
  }

  // Numbering from v11 again on an empty piece.
  void restart() {
    // Both resets are needed when one test runs several cases: the expected texts name registers
    // by number and list the whole piece. Label numbers go on across a restart, which is why the
    // second range check case expects BLBL1 after BLBL0.
    resetVirtualRegisters();
    resetInstructionList();
  }

  SymbolEntry* symbol(const char* text, uint8_t storageClass, int32_t offset) {
    SymbolEntry* s = arenaNew<SymbolEntry>();
    s->name = text;
    s->storageClass = storageClass;
    s->offset = offset;
    return s;
  }

  // Builds a node with one reference and one use, so by default whoever evaluates it is its last
  // user and may overwrite its register. Operand counts are not raised here: a test that shares an
  // operand must set its refCount itself. The height is 0 for a leaf and otherwise one more than
  // the tallest operand, so a load over an index over a variable gets 2.
  WcodeNode* node(uint8_t op, uint8_t type, int32_t size, std::initializer_list<WcodeNode*> operands = {}) {
    WcodeNode* n = allocTreeNode(int(operands.size()));
    n->op = op;
    n->type = type;
    n->size = size;
    n->refCount = n->useCount = 1;
    int16_t height = 0;
    for (WcodeNode* operand : operands) {
      n->operands()[n->operandCount++] = operand;
      height = std::max<int16_t>(height, int16_t(operand->height + 1));
    }
    n->height = height;
    return n;
  }
  WcodeNode* variable(uint8_t op, SymbolEntry* s, uint8_t type = WDT_SIGNED, int32_t size = 4) {
    WcodeNode* n = node(op, type, size);
    n->symbol = s;
    return n;
  }
  WcodeNode* constant(int32_t value) {
    WcodeNode* n = node(OP_LDC, WDT_SIGNED, 4);
    n->value1 = value;
    return n;
  }
  // A subtree already generated into a new register of the class.
  WcodeNode* computed(uint8_t registerClass, uint8_t type = WDT_SIGNED, int16_t refCount = 1) {
    // The operator has no operands and is never generated: the result is already set, so
    // evaluation takes the register as it is. Each call uses up the next register number, so the
    // order in which a test builds its nodes decides the v numbers it must expect. Only refCount
    // follows the parameter; useCount stays 1.
    WcodeNode* n = node(OP_ADD, type, operandSizeByClass(registerClass));
    n->result = newVirtualRegister(registerClass);
    n->refCount = refCount;
    return n;
  }
  WcodeNode* indexed(WcodeNode* address, WcodeNode* index, int32_t elementSize) {
    // The operands are stored in the opposite order to the parameters: index first, address
    // second, because describeIndexed takes the base address from the second operand.
    WcodeNode* n = node(OP_IXA, WDT_POINTER, 4, {index, address});
    n->value1 = elementSize;
    return n;
  }

  SymbolEntry *global, *local, *parameter, *routine, *codeLabel;
};

TEST(OperandKinds, FlagsAndMatrixIndex) {
  EXPECT_EQ(kindFlagsOf(OPK_IMMEDIATE), 0x58u);
  EXPECT_EQ(kindFlagsOf(OPK_SCALED_SYMBOL_DISP), 0x63u);
  EXPECT_EQ(kindFlagsOf(operandKindCount), 0u);
  // Walks the addressed memory kinds. Those from OPK_BASE_INDEX up have an index, those below
  // OPK_SCALED_DISP have a base, and the ones between have both.
  for (int kind = OPK_BASE; kind <= OPK_SCALED_SYMBOL_DISP; ++kind) {
    uint32_t flags = kindFlagsOf(uint8_t(kind));
    EXPECT_TRUE(flags & OKF_MEMORY) << kind;
    EXPECT_EQ(bool(flags & OKF_INDEX), kind >= OPK_BASE_INDEX) << kind;
    EXPECT_EQ(bool(flags & OKF_BASE), kind < OPK_SCALED_DISP) << kind;
    // The flag marks kinds addressed through the symbol itself. Kinds 7, 10 and 13 can still carry
    // a symbol, as k7[EBP+a+-40] does, but they are addressed from the frame register.
    EXPECT_EQ(bool(flags & OKF_SYMBOL), kind == 8 || kind == 11 || kind == 14 || kind == 16) << kind;
  }
  EXPECT_EQ(operandMatrixIndex(1, 1), 0);
  EXPECT_EQ(operandMatrixIndex(1, 16), 15);
  // (2 - 1) * 16 + (3 - 1) = 18; the first kind selects the row.
  EXPECT_EQ(operandMatrixIndex(2, 3), 18);
  EXPECT_EQ(operandMatrixIndex(16, 16), operandMatrixSize - 1);
  EXPECT_FALSE(operandMatrixKinds(0, 5));
  // The range must be tested before indexing: 5 and 17 would give 4 * 16 + 16 = 80, which is the
  // entry of 6 and 1, and a kind of 0 in the first place would give a negative index.
  EXPECT_FALSE(operandMatrixKinds(5, 17));
  EXPECT_TRUE(operandMatrixKinds(16, 1));
}

TEST_F(Descriptors, LeafOperands) {
  struct Case {
    WcodeNode* tree;
    const char* operand;
    const char* code;
  } cases[] = {
      {constant(-7), "k1 -7", ""},
      {variable(OP_LODL, global), "k2 g", ""},
      {variable(OP_LDA, global), "k2 g", ""},
      {variable(OP_LOD, global), "k3[g]", ""},
      {variable(OP_LOD, local), "k7[EBP+a+-40]", ""},
      {variable(OP_LOD, parameter, WDT_UNSIGNED, 2), "k7[EBP+p+8]", ""},
      {variable(OP_LOD, global, WDT_SIGNED, 1), "k3[g]", ""},
      {variable(OP_LDA, local), "k5 v11.dword", "LEA v11.dword, k7[EBP+a+-40]"},
  };
  // Only the piece is cleared between cases. Register numbers need no restart, since the last case
  // is the only one that makes a register: the address of an automatic is known only at run time,
  // so it takes a LEA.
  for (const Case& c : cases) {
    resetInstructionList();
    OperandDescriptor d;
    describeOperand(c.tree, &d);
    EXPECT_EQ(describe(d), c.operand);
    EXPECT_EQ(pieceText(), c.code) << c.operand;
  }
}

TEST_F(Descriptors, OffsetWordsAddToVariablesAndAddresses) {
  WcodeNode* field = variable(OP_LOD, global);
  // value2 is the offset word. On a load it moves the memory operand, on an address it changes the
  // constant, and neither needs code.
  field->value2 = 6;
  WcodeNode* address = variable(OP_LDA, global);
  address->value2 = -2;
  OperandDescriptor d;
  describeOperand(field, &d);
  EXPECT_EQ(describe(d), "k3[g+6]");
  describeOperand(address, &d);
  EXPECT_EQ(describe(d), "k2 g+-2");
}

TEST_F(Descriptors, AGeneratedNodeIsItsRegister) {
  VirtualRegister* made = nullptr;
  registerCodegenHandler(OP_LOD, [](WcodeNode*) -> void* { return newVirtualRegister(RC_DWORD); });
  WcodeNode* shared = variable(OP_LOD, global);
  // With one reference this load would be described as memory, as in LeafOperands. The second
  // reference makes it worth a register, so the handler is called.
  shared->refCount = 2;
  OperandDescriptor d;
  describeOperand(shared, &d);
  made = resultRegister(shared);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(d.operandKind, OPK_REGISTER);
  EXPECT_EQ(d.baseRegister, made);
  EXPECT_EQ(shared->sequence, 1);
  // The unchanged stamp shows that the handler did not run again, as a second run would have
  // stored a new register and a higher number.
  describeOperand(shared, &d);  // never generated twice
  EXPECT_EQ(d.baseRegister, made);
  EXPECT_EQ(shared->sequence, 1);
}

TEST_F(Descriptors, AGeneratorThatGivesNoRegisterEndsTheRun) {
  registerCodegenHandler(OP_NEG, [](WcodeNode*) -> void* { return nullptr; });
  WcodeNode* negation = node(OP_NEG, WDT_SIGNED, 4, {constant(1)});
  negation->line = 17;
  OperandDescriptor d;
  // EXPECT_EXIT matches the text against the child's standard error, so the child first points its
  // standard output there. The parent's output is not affected.
  EXPECT_EXIT((dup2(2, 1), describeOperand(negation, &d)), testing::ExitedWithCode(16), "KJT4005");
}

TEST_F(Descriptors, IndirectOperandsHoldTheirAddress) {
  WcodeNode* address = computed(RC_DWORD, WDT_POINTER);
  WcodeNode* load = node(OP_IND, WDT_SIGNED, 4, {address});
  load->value2 = 12;
  OperandDescriptor d;
  describeOperand(load, &d);
  EXPECT_EQ(describe(d), "k7[v11.dword+12]");
  EXPECT_EQ(d.baseTree, address);
  // The descriptor takes over the load's reference to the address, so the count stays 1 while the
  // operand is in use and reaches 0 only on release. Dropping it earlier would let the register be
  // reused under the operand.
  EXPECT_EQ(address->refCount, 1);
  releaseHeldReferences(&d);
  EXPECT_EQ(address->refCount, 0);
  EXPECT_EQ(d.baseTree, nullptr);

  // Loaded once when the value is used again.
  WcodeNode* sharedAddress = computed(RC_DWORD, WDT_POINTER);
  WcodeNode* shared = node(OP_IND, WDT_UNSIGNED, 2, {sharedAddress});
  shared->refCount = 2;
  resetInstructionList();
  describeOperand(shared, &d);
  EXPECT_EQ(describe(d), "k5 v13.word");
  EXPECT_EQ(pieceText(), "MOV v13.word, k6[v12.dword]");
  EXPECT_EQ(instructionPieceHead->operandSize, 2);
  // Once the value is in v13 the address is no longer needed, so its reference is dropped at once
  // and the descriptor holds nothing.
  EXPECT_EQ(sharedAddress->refCount, 0);
  EXPECT_EQ(d.baseTree, nullptr);

  WcodeNode* through = computed(RC_DWORD, WDT_POINTER);
  WcodeNode* x87 = node(OP_IND, WDT_FLOATING, 8, {through});
  x87->value2 = 4;
  describeIndirectOperand(x87, &d);
  EXPECT_EQ(describe(d), "k7[v14.dword+4]");
}

TEST_F(Descriptors, PointerIncrements) {
  struct Case {
    int32_t step;
    int16_t operandUses;
    const char* operand;
    const char* code;
  } cases[] = {
      {1, 1, "k5 v11.dword", "INC v11.dword"},
      {8, 1, "k5 v11.dword", "ADD v11.dword, 8"},
      {8, 2, "k5 v12.dword", "LEA v12.dword, k7[v11.dword+8]"},
      {0, 1, "k5 v11.dword", ""},
  };
  // At its last use the pointer's register is stepped in place, by INC for 1 and ADD for more.
  // When another holder still needs the old value, LEA writes the sum to a new register and leaves
  // v11 alone. A step of 0 only passes the register on.
  for (const Case& c : cases) {
    restart();
    WcodeNode* pointer = computed(RC_DWORD, WDT_POINTER, c.operandUses);
    WcodeNode* inc = node(OP_INC, WDT_POINTER, 4, {pointer});
    inc->value1 = c.step;
    OperandDescriptor d;
    describeOperand(inc, &d);
    EXPECT_EQ(describe(d), c.operand) << c.code;
    EXPECT_EQ(pieceText(), c.code);
    EXPECT_EQ(resultRegister(inc), d.baseRegister);
  }
  WcodeNode* staticInc = node(OP_INC, WDT_POINTER, 4, {variable(OP_LDA, global)});
  staticInc->value1 = 3;
  OperandDescriptor d;
  describeOperand(staticInc, &d);
  EXPECT_EQ(describe(d), "k2 g+3");
}

// A[i] on a static array and on an automatic one, by element size; the index is a
// dword register v11.
TEST_F(Descriptors, ArrayElements) {
  // Sizes 2, 4 and 8 go into the scale. For 12 the index is multiplied first and then treated like
  // size 1. An unscaled index becomes the base of a static array, but on an automatic one EBP
  // already is the base, so it stays an index with scale 1.
  struct Case {
    bool automatic;
    int32_t elementSize;
    const char* operand;
    const char* code;
  } cases[] = {
      {false, 1, "k8[v11.dword+g]", ""},
      {false, 2, "k16[v11.dword*2+g]", ""},
      {false, 4, "k16[v11.dword*4+g]", ""},
      {false, 8, "k16[v11.dword*8+g]", ""},
      {false, 12, "k8[v11.dword+g]", "REGCMUL v11.dword, 12"},
      {true, 1, "k10[EBP+v11.dword*1+a+-40]", ""},
      {true, 4, "k13[EBP+v11.dword*4+a+-40]", ""},
      {true, 8, "k13[EBP+v11.dword*8+a+-40]", ""},
      {true, 12, "k10[EBP+v11.dword*1+a+-40]", "REGCMUL v11.dword, 12"},
  };
  for (const Case& c : cases) {
    restart();
    WcodeNode* index = computed(RC_DWORD);
    WcodeNode* element = node(OP_IND, WDT_SIGNED, 4,
                              {indexed(variable(OP_LDA, c.automatic ? local : global), index, c.elementSize)});
    OperandDescriptor d;
    describeOperand(element, &d);
    EXPECT_EQ(describe(d), c.operand) << c.elementSize;
    EXPECT_EQ(pieceText(), c.code) << c.elementSize;
    // The held reference must sit beside the register it protects, so it moves to baseTree when
    // the index serves as base.
    bool indexIsBase = !c.automatic && (c.elementSize == 1 || c.elementSize == 12);
    EXPECT_EQ(indexIsBase ? d.baseTree : d.indexTree, index);
  }
}

// A narrow index is widened by its own signedness, shared or not, in IXA and ADDA alike.
TEST_F(Descriptors, NarrowIndexesWidenByTheirSignedness) {
  struct Case {
    bool viaAdda;
    uint8_t registerClass;
    uint8_t type;
    int16_t uses;
    const char* code;
  } cases[] = {
      {false, RC_BYTE, WDT_SIGNED, 1, "REGRSZ v11.dword, v11.dword #10"},
      {false, RC_WORD, WDT_UNSIGNED, 1, "REGRSZ v11.dword, v11.dword #5"},
      {false, RC_BYTE, WDT_UNSIGNED, 2, "REGRSZ v12.dword, v11.byte #6"},
      {true, RC_WORD, WDT_UNSIGNED, 1, "REGRSZ v11.dword, v11.dword #5"},
      {true, RC_BYTE, WDT_SIGNED, 1, "REGRSZ v11.dword, v11.dword #10"},
      {true, RC_WORD, WDT_SIGNED, 2, "REGRSZ v12.dword, v11.word #9"},
  };
  for (const Case& c : cases) {
    restart();
    WcodeNode* index = computed(c.registerClass, c.type, c.uses);
    WcodeNode* address = variable(OP_LDA, global);
    WcodeNode* tree = c.viaAdda ? node(OP_ADDA, WDT_POINTER, 4, {index, address}) : indexed(address, index, 4);
    OperandDescriptor d;
    describeAddress(tree, &d);
    EXPECT_EQ(pieceText(), c.code);
    // At its last use the index register itself becomes a dword, which is why both operands print
    // as v11.dword. A shared index keeps its narrow register, and the widened copy is looked up at
    // the head of the block's registers.
    VirtualRegister* wide = c.uses == 1 ? resultRegister(index) : blockRegisters.head;
    EXPECT_EQ(wide->registerClass, RC_DWORD);
    // ADDA adds the integer unscaled, so it can be the base; the element size of 4 in the IXA
    // needs the index position.
    EXPECT_EQ(c.viaAdda ? d.baseRegister : d.indexRegister, wide);
  }
}

TEST_F(Descriptors, IndexesScaledByAMultiplication) {
  WcodeNode* index = computed(RC_DWORD);
  WcodeNode* product = node(OP_MPY, WDT_SIGNED, 4, {constant(8), index});
  WcodeNode* sum = node(OP_ADDA, WDT_POINTER, 4, {product, variable(OP_LDA, local)});
  OperandDescriptor d;
  describeAddress(sum, &d);
  EXPECT_EQ(describe(d), "k13[EBP+v11.dword*8+a+-40]");
  EXPECT_EQ(pieceText(), "");
  // The factor 8 becomes the scale and the descriptor holds the index directly, so the product is
  // used up without being generated.
  EXPECT_EQ(product->refCount, 0);
}

TEST_F(Descriptors, AddedIntegersFoldIntoTheAddress) {
  // Into an indexed address whose base a later statement still holds: the integer at its
  // last use accumulates the base and takes its place.
  WcodeNode* base = computed(RC_DWORD, WDT_POINTER, 2);
  // Registers follow creation order: v11 is the base, v12 the index and v13 the integer. v11 must
  // keep its value for its other holder, so the sum is made in v13.
  WcodeNode* inner = indexed(base, computed(RC_DWORD), 4);
  WcodeNode* sum = node(OP_ADDA, WDT_POINTER, 4, {computed(RC_DWORD), inner});
  OperandDescriptor d;
  describeAddress(sum, &d);
  EXPECT_EQ(describe(d), "k12[v13.dword+v12.dword*4]");
  EXPECT_EQ(pieceText(), "ADD v13.dword, v11.dword");

  // On the frame register the integer takes the base's place in a new register.
  restart();
  WcodeNode* frame = indexed(variable(OP_LDA, local), computed(RC_DWORD), 4);
  // Here base and index are both taken, EBP cannot be added to, and the integer v12 is shared and
  // must not change. The LEA collects the element's address in v13, which leaves the index place
  // free for v12.
  WcodeNode* onFrame = node(OP_ADDA, WDT_POINTER, 4, {computed(RC_DWORD, WDT_SIGNED, 2), frame});
  describeAddress(onFrame, &d);
  EXPECT_EQ(describe(d), "k9[v13.dword+v12.dword*1]");
  EXPECT_EQ(pieceText(), "LEA v13.dword, k13[EBP+v11.dword*4+a+-40]");
}

TEST_F(Descriptors, RangeChecksAlwaysTrapOnFailure) {
  struct Case {
    int which;  // 0 no routine, 1 a routine to call, 2 a code label to jump to
    const char* code;
  } cases[] = {
      {0, "SUB v11.dword, 2; CMP v11.dword, 9; JB BLBL0; INT 4; LAB BLBL0"},
      {1, "SUB v11.dword, 2; CMP v11.dword, 9; JB BLBL1; CALL check; LAB BLBL1"},
      {2, "SUB v11.dword, 2; CMP v11.dword, 9; JAE fail"},
  };
  for (const Case& c : cases) {
    restart();
    // The lower bound 2 is subtracted first and the compare uses 11 - 2 = 9. One unsigned compare
    // covers both ends: 10 becomes 8 and passes, 11 becomes 9 and fails, and 1 wraps to a huge
    // value and fails. A label handler needs no skip label, since the inverted jump goes straight
    // to it.
    WcodeNode* array = indexed(variable(OP_LDA, global), computed(RC_DWORD), 4);
    array->value2 = 1;
    array->value3 = 2;
    array->aux = reinterpret_cast<void*>(intptr_t(11));  // the upper bound, as the reader keeps it
    array->symbol = c.which == 1 ? routine : c.which == 2 ? codeLabel : nullptr;
    OperandDescriptor d;
    describeAddress(array, &d);
    EXPECT_EQ(pieceText(), c.code);
    EXPECT_EQ(describe(d), "k16[v11.dword*4+g]");
  }
}

TEST_F(Descriptors, ASharedIndexIsCopiedBeforeItIsLowered) {
  // The other holder still needs v11, so the subtraction and the multiplication work on a copy.
  // Index 3 gives (3 - 1) * 12 = 24 bytes into g. After the copy the reference is dropped and v12
  // belongs to no tree, so indexTree stays null.
  WcodeNode* index = computed(RC_DWORD, WDT_SIGNED, 2);
  WcodeNode* array = indexed(variable(OP_LDA, global), index, 12);
  array->value3 = 1;
  OperandDescriptor d;
  describeAddress(array, &d);
  EXPECT_EQ(pieceText(), "MOV v12.dword, v11.dword; SUB v12.dword, 1; REGCMUL v12.dword, 12");
  EXPECT_EQ(describe(d), "k8[v12.dword+g]");
  EXPECT_EQ(index->refCount, 1);
  EXPECT_EQ(d.indexTree, nullptr);
}

// An element's address keeps the counts the element retained for it, and for the operands
// of a computed address, only while the element lives: at the element's last use they are
// the holders' again, both for the element's memory and for its address as a value.
TEST_F(Descriptors, AnElementRetainsItsAddressesCountsUntilItsOwnLastUse) {
  for (bool asValue : {false, true}) {
    restart();
    // The count starts at 0 because the pointer already has its result and has used up its
    // operand.
    WcodeNode* sum = computed(RC_DWORD, WDT_SIGNED, 0);
    WcodeNode* pointer = node(OP_IND, WDT_POINTER, 4, {sum});
    pointer->result = newVirtualRegister(RC_DWORD);
    pointer->refCount = 2;  // a later statement holds it too
    WcodeNode* element = indexed(pointer, computed(RC_DWORD), 4);
    OperandDescriptor d;
    if (asValue) describeOperand(element, &d);
    else describeAddress(element, &d);
    // Retaining lifts the pointer from 2 to 3. As an address the descriptor still holds its
    // reference; as a value the element is already in a register, so that one is gone and 2
    // remain.
    EXPECT_EQ(pointer->refCount, asValue ? 2 : 3) << asValue;
    EXPECT_EQ(sum->refCount, 1) << asValue;
    // This is the element's last use, which gives back the counts retained for the pointer and for
    // its operand sum. Releasing the descriptor then drops what it still holds, and both ways end
    // with the one reference of the later statement.
    dropReference(element);
    releaseHeldReferences(&d);
    EXPECT_EQ(pointer->refCount, 1) << asValue;
    EXPECT_EQ(pointer->useCount, 1) << asValue;
    EXPECT_EQ(sum->refCount, 0) << asValue;
    EXPECT_EQ(sum->useCount, 1) << asValue;
  }
}

// A variable operator whose record named no symbol is invalid W-code, not a null access.
TEST_F(Descriptors, AVariableWithoutSymbolIsInvalidWcode) {
  VirtualRegister* base;
  int32_t offset;
  // The call ends the run in the child process, so base and offset are never read and need no
  // starting value.
  EXPECT_EXIT((dup2(2, 1), operandKindOfSymbol(nullptr, &base, &offset)), testing::ExitedWithCode(16), "KJT4005");
}

}  // namespace
