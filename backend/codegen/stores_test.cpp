// The store generators on hand-made trees: the known alignment of addresses, the lead and
// tail pieces of copies and fills, string instructions that must not move a register
// another use still holds, loop candidates and discarded stores, pairs of dwords, stores
// through resized registers, calls that return into the destination, and the failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/integer_operators.h"
#include "codegen/loads.h"
#include "codegen/stores.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {


class StoreTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerStoreGenerators();
    enterProcedure(1);
    global.storageClass = STORAGE_PUBLIC;
    local.storageClass = STORAGE_AUTOMATIC;
    local.offset = -8;
    savedLevel = optLevel;
  }
  void TearDown() override {
    optLevel = savedLevel;
    GeneratorTest::TearDown();
  }

  WcodeNode* leaf(uint8_t op, uint8_t type, int32_t size, SymbolEntry* symbol, int32_t offset = 0) {
    WcodeNode* n = treeNode(op, type, size);
    n->symbol = symbol;
    n->aux = symbol;
    n->value2 = offset;
    n->height = 1;
    return n;
  }
  // A value already in a register, with `uses` uses left.
  WcodeNode* inRegister(uint8_t type, int32_t size, int16_t uses) {
    WcodeNode* n = leaf(OP_LOD, type, size, &global);
    generateSubtree(n);
    n->refCount = uses;
    return n;
  }
  WcodeNode* str(WcodeNode* value, SymbolEntry* symbol, int32_t offset, int32_t size) {
    WcodeNode* n = treeNode(OP_STR, value->type, size, {value});
    n->symbol = symbol;
    n->aux = symbol;
    n->value2 = offset;
    n->height = int16_t(value->height + 1);
    return n;
  }
  WcodeNode* sto(WcodeNode* value, WcodeNode* address, int32_t size) {
    WcodeNode* n = treeNode(OP_STO, value->type, size, {value, address});
    n->height = int16_t((value->height > address->height ? value->height : address->height) + 1);
    return n;
  }
  WcodeNode* fill(WcodeNode* value, WcodeNode* address, int32_t count) {
    WcodeNode* n = treeNode(OP_FILL, WDT_NONE, 0, {value, address});
    n->value1 = count;
    return n;
  }

  // (displacement, size) of each store (MOV with operand 2 the destination).
  static std::vector<std::pair<int32_t, int>> storesMade() {
    std::vector<std::pair<int32_t, int>> list;
    for (const InstructionNode* n : instructions())
      if (n->opcode == OPC_MOV && n->direction == 1) list.push_back({n->displacement, n->operandSize});
    return list;
  }
  static const InstructionNode* first(uint8_t opcode) {
    for (const InstructionNode* n : instructions())
      if (n->opcode == opcode) return n;
    return nullptr;
  }

  SymbolEntry global{};
  SymbolEntry local{};
  uint8_t savedLevel = 0;
};

using Opcodes = std::vector<uint8_t>;
using Pieces = std::vector<std::pair<int32_t, int>>;

TEST_F(StoreTest, AlignmentLeadIsTheDistanceToTheNextDwordOfAKnownAddress) {
  SymbolEntry parameter{}, statik{};
  parameter.storageClass = STORAGE_PARAMETER;
  parameter.offset = 8;
  statik.storageClass = STORAGE_STATIC;
  statik.offset = 5;
  struct Case {
    const char* name;
    WcodeNode* address;
    int32_t offset, lead;
  };
  const Case cases[] = {
      {"automatic 6 below an aligned base", leaf(OP_LDA, WDT_POINTER, 4, &local, 2), 0, 2},
      {"automatic 7 below", leaf(OP_LDA, WDT_POINTER, 4, &local), 1, 3},
      {"static at 5", leaf(OP_LDA, WDT_POINTER, 4, &statik), 0, 3},
      {"parameter member", leaf(OP_STR, WDT_SIGNED, 4, &parameter, 2), 0, 2},
      {"constant address", constant(0x1001, WDT_POINTER), 4, 3},
      {"aligned constant", constant(0x1000, WDT_POINTER), 0, 0},
      {"public: not known", leaf(OP_LDA, WDT_POINTER, 4, &global, 1), 0, 0},
      {"loaded pointer: not known", leaf(OP_LOD, WDT_POINTER, 4, &local, 1), 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(alignmentLead(c.address, c.offset), c.lead) << c.name;
}

// Unrolled copies into an automatic at -8 + offset: the lead up to the dword boundary
// (byte, word, or byte and word), the dwords, the tail (byte, word, or word and byte).
TEST_F(StoreTest, UnrolledCopiesStoreTheLeadTheDwordsAndTheTail) {
  struct Case {
    int32_t offset, size;
    Pieces stores;
  };
  const Case cases[] = {
      {0, 16, {{-8, 4}, {-4, 4}, {0, 4}, {4, 4}}},
      {1, 6, {{-7, 1}, {-6, 2}, {-4, 2}, {-2, 1}}},        // lead 3, tail 3
      {3, 8, {{-5, 1}, {-4, 4}, {0, 2}, {2, 1}}},          // lead 1, tail 3
      {2, 2, {{-6, 2}}},                                   // the lead is the whole copy
      {0, 7, {{-8, 4}, {-4, 2}, {-2, 1}}},
  };
  for (const Case& c : cases) {
    SetUp();
    WcodeNode* source = leaf(OP_LOD, WDT_STRUCTURE, c.size, &global);
    genStore(str(source, &local, c.offset, c.size));
    EXPECT_EQ(storesMade(), c.stores) << c.offset << " " << c.size;
  }
}

// From 5 dwords on the copy is REP MOVSD between ESI and EDI; a shared address register
// that the string instructions move on is set back.
TEST_F(StoreTest, StringCopiesSetBackASharedAddressRegister) {
  WcodeNode* pointer = inRegister(WDT_POINTER, 4, 2);
  VirtualRegister* address = resultRegister(pointer);
  WcodeNode* source = treeNode(OP_IND, WDT_STRUCTURE, 24, {pointer});
  source->height = 2;
  genStore(str(source, &local, 1, 24));  // lead 3 at -7, 5 dwords, tail 1
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_LEA, OPC_MOVSB, OPC_MOVSW, OPC_MOV, OPC_REP, OPC_MOVSD,
                                OPC_MOVSB, OPC_SUB}));
  const InstructionNode* movsd = first(OPC_MOVSD);
  ASSERT_NE(movsd->implicitOperands, nullptr);
  EXPECT_EQ(movsd->implicitOperands->slots[0]->requiredRegister, REG_ECX);
  EXPECT_EQ(movsd->implicitOperands->slots[1]->requiredRegister, REG_EDI);
  EXPECT_EQ(movsd->implicitOperands->slots[2], address);
  EXPECT_EQ(address->requiredRegister, REG_ESI);
  EXPECT_EQ(instructionListTail->operand1.reg, address);
  EXPECT_EQ(instructionListTail->displacement, 24);
  EXPECT_EQ(instructions()[4]->operand1.reg->requiredRegister, REG_ECX);
  EXPECT_EQ(instructions()[4]->displacement, 5);
}

TEST_F(StoreTest, StringCopiesLeaveAnUnsharedAddressRegisterWhereTheCopyEnds) {
  WcodeNode* pointer = inRegister(WDT_POINTER, 4, 1);
  WcodeNode* source = treeNode(OP_IND, WDT_STRUCTURE, 20, {pointer});
  source->height = 2;
  genStore(str(source, &local, 0, 20));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_LEA, OPC_MOV, OPC_REP, OPC_MOVSD}));
}

// FILL of a constant from 12 bytes on: EDI moves on, so an address register that another
// use still holds is copied, never advanced itself.
TEST_F(StoreTest, ConstantFillsAdvanceACopyOfASharedAddressRegister) {
  struct Case {
    int16_t uses;
    bool copied;
  };
  for (const Case& c : {Case{2, true}, Case{1, false}}) {
    SetUp();
    WcodeNode* pointer = inRegister(WDT_POINTER, 4, c.uses);
    VirtualRegister* address = resultRegister(pointer);
    genFill(fill(constant(0xAB), pointer, 14));  // lead 0, 3 dwords, tail 2
    VirtualRegister* edi = first(OPC_STOSD)->implicitOperands->slots[2];
    EXPECT_EQ(edi == address, !c.copied);
    EXPECT_EQ(edi->requiredRegister, REG_EDI);
    if (c.copied) {
      EXPECT_EQ(address->requiredRegister, REG_NONE);
    }
    const InstructionNode* tail = instructionListTail;
    EXPECT_EQ(tail->base, edi);
    EXPECT_EQ(tail->operand1.immediate, 0xABAB);
    EXPECT_EQ(tail->operandSize, 2);
  }
}

TEST_F(StoreTest, ConstantFillsStoreTheLeadBeforeMovingEdiOnToTheDwords) {
  WcodeNode* address = constant(0x1001, WDT_POINTER);  // lead 3
  genFill(fill(constant(7), address, 20));              // then 4 dwords and 1 byte
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_MOV, OPC_MOV, OPC_ADD, OPC_MOV, OPC_MOV, OPC_REP,
                                OPC_STOSD, OPC_MOV}));
  EXPECT_EQ(storesMade(), (Pieces{{0, 1}, {1, 2}, {0, 1}}));
  auto list = instructions();
  EXPECT_EQ(list[2]->operand1.immediate, 0x0707);
  EXPECT_EQ(list[3]->displacement, 3);           // ADD EDI, lead
  EXPECT_EQ(list[4]->displacement, 0x07070707);  // EAX
  EXPECT_EQ(list[5]->displacement, 4);           // ECX
}

// FILL of a variable byte from 12 bytes on: lead + 4 byte stores, the dword they make
// loaded into EAX, REP STOSD from the next dword, the remainder from AX and AL; a value
// still used gets its class back.
TEST_F(StoreTest, VariableFillsReplicateTheByteAndStoreTheRemainderFromEax) {
  WcodeNode* value = inRegister(WDT_SIGNED, 4, 2);
  VirtualRegister* byte = resultRegister(value);
  WcodeNode* address = constant(0x1002, WDT_POINTER);  // lead 2
  genFill(fill(value, address, 17));                    // 6 bytes, 2 dwords, remainder 3
  EXPECT_EQ(storesMade(), (Pieces{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {0, 2}, {2, 1}}));
  const InstructionNode* lea = first(OPC_LEA);
  EXPECT_EQ(lea->displacement, 6);
  EXPECT_EQ(lea->operand1.reg->requiredRegister, REG_EDI);
  EXPECT_EQ(instructionListTail->opcode, OPC_REGRSZ);
  EXPECT_EQ(byte->registerClass, RC_DWORD);
  EXPECT_EQ(value->refCount, 1);
}

TEST_F(StoreTest, LoopCandidatesGetARegloopAndAnUnneededStoreOnlyItsSideEffects) {
  WcodeNode* shared = leaf(OP_LOD, WDT_SIGNED, 4, &global);
  shared->refCount = 2;
  int calls = 0;
  static int* callCount = nullptr;
  callCount = &calls;
  registerCodegenHandler(OP_CUP, [](WcodeNode* n) -> void* {
    ++*callCount;
    return newVirtualRegister(registerClassBySize(uint32_t(n->size)));
  });
  WcodeNode* call = treeNode(OP_CUP, WDT_SIGNED, 4);
  WcodeNode* sum = treeNode(OP_ADD, WDT_SIGNED, 4, {call, shared});
  WcodeNode* store = str(sum, &local, 0, 4);
  store->treeFlags = TREE_LOOP_CANDIDATE | TREE_DISCARDED_VALUE;
  store->value3 = int32_t(0x00050003);  // the inner loop's depth, its call mask
  store->value4 = int32_t(0x00070000);  // a record field, not the marker's
  genStore(store);
  EXPECT_EQ(opcodes(), (Opcodes{OPC_REGLOOP, OPC_MOV}));  // the shared load only
  const InstructionNode* regloop = instructionPieceHead;
  EXPECT_EQ(regloop->operand1.immediate, 5);
  EXPECT_EQ(regloop->displacement, 1);
  EXPECT_EQ(regloop->thirdOperand, 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shared->refCount, 1);
  EXPECT_EQ(sum->refCount, 0);
  EXPECT_EQ(resultRegister(sum), nullptr);
}

// The changed-flag comes from the loop flag, not from the discarded-value bit: a write-back
// of a variable the outer loop does not change has displacement 0.
TEST_F(StoreTest, WriteBackOfAnUnchangedVariableHasChangedFlagZero) {
  struct Case {
    uint16_t flags;
    int32_t displacement;
  };
  for (const Case& c : {Case{TREE_LOOP_CANDIDATE_WIDE | TREE_DISCARDED_VALUE, 0}, Case{TREE_LOOP_CANDIDATE, 1},
                        Case{TREE_LOOP_CANDIDATE_WIDE, 0}}) {
    resetInstructionList();
    WcodeNode* store = str(leaf(OP_LDC, WDT_SIGNED, 4, nullptr), &local, 0, 4);
    store->treeFlags = c.flags;
    store->value3 = int32_t(0x00020011);
    genStore(store);
    bool discarded = c.flags & TREE_DISCARDED_VALUE;
    ASSERT_EQ(opcodes(), (discarded ? Opcodes{OPC_REGLOOP} : Opcodes{OPC_REGLOOP, OPC_MOV}));
    const InstructionNode* regloop = instructionPieceHead;
    EXPECT_EQ(regloop->operand1.immediate, 2);
    EXPECT_EQ(regloop->displacement, c.displacement) << c.flags;
    EXPECT_EQ(regloop->thirdOperand, 0x11);
    if (!discarded) {
      EXPECT_EQ(regloop->next->symbol, &local);  // the instruction after it names the variable
    }
  }
}

// A pair of dwords: the address of a procedure and the frame it runs in, or a copy of
// a variable through one register.
TEST_F(StoreTest, PairsStoreAProcedureWithItsFrameOrCopyTwoDwords) {
  SymbolEntry nested{}, other{};
  nested.dataType = other.dataType = WDT_FUNCTION;
  nested.storageClass = other.storageClass = STORAGE_EXTERNAL_DEFINITION;
  nested.nestingLevel = 2;
  other.nestingLevel = 1;
  for (SymbolEntry* procedure : {&nested, &other}) {
    SetUp();
    WcodeNode* lda = leaf(OP_LDA, 3, 8, procedure);
    genStore(str(lda, &local, 0, 8));
    auto list = instructions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->kind1, KIND1_SYMBOL_ADDRESS);
    EXPECT_EQ(list[0]->operand1.symbol, procedure);
    EXPECT_EQ(list[0]->symbol, &local);
    EXPECT_EQ(list[1]->displacement, -4);
    if (procedure == &nested) {
      EXPECT_EQ(list[1]->operand1.reg, frameRegisterNode);
    } else {
      EXPECT_EQ(list[1]->kind1, KIND1_IMMEDIATE);
    }
  }
  SetUp();
  genStore(str(leaf(OP_LOD, 3, 8, &global), &local, 0, 8));
  EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV}));
  EXPECT_EQ(storesMade(), (Pieces{{-8, 4}, {-4, 4}}));
  EXPECT_EQ(instructions()[0]->operand1.reg, instructions()[2]->operand1.reg);
}

// A register of another class than the store is resized for it; when it is still used
// it gets its class back, and when it also addresses the destination a copy is resized.
TEST_F(StoreTest, NarrowStoresResizeTheValueOrACopyOfIt) {
  struct Case {
    int16_t uses;
    bool addressesDestination;
    Opcodes expected;
  };
  const Case cases[] = {
      {1, false, {OPC_REGRSZ, OPC_MOV}},
      {2, false, {OPC_REGRSZ, OPC_MOV, OPC_REGRSZ}},
      {2, true, {OPC_MOV, OPC_REGRSZ, OPC_MOV}},
  };
  for (const Case& c : cases) {
    SetUp();
    WcodeNode* value = inRegister(WDT_POINTER, 4, c.uses);
    WcodeNode* address = c.addressesDestination ? value : inRegister(WDT_POINTER, 4, 1);
    if (c.addressesDestination) ++value->refCount;
    resetInstructionList();
    genStore(sto(value, address, 1));
    EXPECT_EQ(opcodes(), c.expected) << c.uses << c.addressesDestination;
    EXPECT_EQ(resultRegister(value)->registerClass, c.uses == 1 ? RC_BYTE : RC_DWORD);
    const InstructionNode* store = first(OPC_MOV);
    if (c.addressesDestination) store = instructions()[2];
    EXPECT_EQ(store->operandSize, 1);
    EXPECT_EQ(store->base, resultRegister(address));
  }
}

TEST_F(StoreTest, ReadModifyWriteThroughAnAddressNeedsLevelOne) {
  for (uint8_t level : {1, 0}) {
    SetUp();
    registerIntegerOperatorGenerators();
    optLevel = level;
    WcodeNode* pointer = leaf(OP_LOD, WDT_POINTER, 4, &global);
    WcodeNode* loaded = treeNode(OP_IND, WDT_SIGNED, 4, {leaf(OP_LOD, WDT_POINTER, 4, &global)});
    loaded->height = 2;
    WcodeNode* decrement = treeNode(OP_INC, WDT_SIGNED, 4, {loaded});
    decrement->value1 = -3;
    decrement->height = 3;
    genStore(sto(decrement, pointer, 4));
    if (level == 1) {
      EXPECT_EQ(opcodes(), (Opcodes{OPC_MOV, OPC_SUB}));
      EXPECT_EQ(instructionListTail->operand1.immediate, 3);
      EXPECT_EQ(instructionListTail->kind2, OPK_BASE);
    } else {
      EXPECT_EQ(instructionListTail->opcode, OPC_MOV);
      EXPECT_EQ(instructionListTail->direction, 1);
    }
  }
}

TEST_F(StoreTest, ACallReturningAnAggregateDeliversItIntoTheDestination) {
  static WcodeNode* generatedCall = nullptr;
  registerCodegenHandler(OP_CUP, [](WcodeNode* n) -> void* {
    generatedCall = n;
    return newVirtualRegister(RC_DWORD);
  });
  WcodeNode* call = treeNode(OP_CUP, WDT_STRUCTURE, 24);
  WcodeNode* result = treeNode(OP_IND, WDT_STRUCTURE, 24, {call});
  WcodeNode* pointer = inRegister(WDT_POINTER, 4, 1);
  resetInstructionList();
  WcodeNode* store = sto(result, pointer, 24);
  genStore(store);
  EXPECT_EQ(generatedCall, call);
  EXPECT_EQ(aggregateDestinationKind(call), AGGREGATE_THROUGH_ADDRESS);
  EXPECT_EQ(call->copyPartner, store);
  EXPECT_EQ(instructionPieceHead, nullptr);  // no copy
}

TEST_F(StoreTest, ImpossibleStoresAreInternalErrors) {
  struct Case {
    const char* name;
    WcodeNode* store;
  };
  WcodeNode* discarded = str(treeNode(OP_CUP, WDT_VOID, 0), &local, 0, 4);
  discarded->treeFlags = TREE_DISCARDED_VALUE;
  const Case cases[] = {
      {"a value of no storable type", str(treeNode(OP_CUP, WDT_VOID, 0), &local, 0, 4)},
      {"a pair from a computed value", str(treeNode(OP_CUP, 3, 8), &local, 0, 8)},
      {"an aggregate from a register", str(inRegister(WDT_STRUCTURE, 4, 1), &local, 0, 4)},
      {"a discarded value of no type", discarded},
  };
  for (const Case& c : cases)
    EXPECT_EXIT((dup2(2, 1), genStore(c.store)), testing::ExitedWithCode(16), "KJT4005") << c.name;
}

}  // namespace
