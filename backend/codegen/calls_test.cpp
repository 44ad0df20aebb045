// The call generators on hand-made trees: the argument descriptor of register calls,
// argument removal merged over calls, home slots left in the frame, tail calls made as
// jumps, the register slots of 16-bit register calls, and the two smallest built-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "codegen/builtin_table.h"
#include "codegen/calls.h"
#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/loads.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_frame.h"
#include "codegen/stores.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// The definition flag of a prototyped procedure.
constexpr uint32_t prototyped = 0x08;

// Fixture whose tests build a small tree by hand, run a generator on it and inspect the
// instruction list it leaves. The generators keep state between calls (pending stack adjustments,
// the home area maximum, options), so a test that runs several cases empties the list before each
// and resets whatever else the case depends on.
class CallTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerFloatCodeGenerators();
    registerCallGenerators();
    // The call state outlives a single test. A reservation or removal left pending by an earlier
    // test would otherwise show up as an extra SUB or ADD here.
    resetCallState();
    enterProcedure(1);
    procedure.name = "caller";
    procedure.linkage = LINKAGE_CODE_OPTLINK;
    global.storageClass = STORAGE_PUBLIC;
    global.name = "g";
    real.storageClass = STORAGE_PUBLIC;
    real.name = "r";
    // A running maximum over the calls of a procedure: the home slot test expects exactly 16,
    // which holds only if it starts from zero.
    maxHomeArea = 0;
    // Opens a statement, so argument removals may be deferred from here on. Tests that call
    // resetCallState again lose this and must begin a statement themselves to get merging.
    beginStatement(nullptr);
  }
  void TearDown() override {
    // Global switch set by the tail call tests. Left on, it could turn calls of later tests into
    // jumps.
    tailCallsEnabled = false;
    resetCallState();
    GeneratorTest::TearDown();
  }

  // Makes a callee with a given linkage and number of declared parameters. The default of 8
  // exceeds what the tests relying on it pass, so their arguments all belong to the declared part;
  // a smaller number makes the rest variable arguments.
  SymbolEntry& callee(uint8_t linkage, uint16_t parameters = 8, uint32_t flags = prototyped) {
    SymbolEntry& s = callees_.emplace_back();
    s.name = "f";
    s.linkage = linkage;
    s.storageClass = STORAGE_EXTERNAL_REFERENCE;
    // The declared parameter count. With 1 here and three arguments passed, only the first gets a
    // register code in the descriptor.
    s.storageValue2 = parameters;
    s.symbolFlags = flags;
    return s;
  }
  WcodeNode* load(SymbolEntry* symbol, uint8_t type, int32_t size) {
    WcodeNode* n = treeNode(OP_LOD, type, size);
    n->symbol = symbol;
    n->aux = symbol;
    n->height = 1;
    return n;
  }
  WcodeNode* dbl() { return load(&real, WDT_FLOATING, 8); }
  // A call of the callee with the arguments in source order (the operands hold them last
  // first).
  WcodeNode* cup(SymbolEntry& to, const std::vector<WcodeNode*>& arguments, uint8_t type = WDT_VOID, int32_t size = 0) {
    // Reversed because operands are stored last argument first, which is also the order in which
    // stack arguments are pushed. Expected PUSH sequences must be read that way round.
    std::vector<WcodeNode*> operands(arguments.rbegin(), arguments.rend());
    WcodeNode* n = treeNode(OP_CUP, type, size, operands);
    n->symbol = &to;
    // The linkage is set on the node as well as on the symbol. A call through a pointer may have
    // no symbol, and then the node's copy is the only source.
    n->modifier = to.linkage;
    return n;
  }
  // Scans the whole list and keeps the latest match; null when the opcode does not occur, which
  // several tests use to show that no SUB, ADD or JMP was made.
  static const InstructionNode* lastOf(uint8_t opcode) {
    const InstructionNode* found = nullptr;
    for (const InstructionNode* n : instructions())
      if (n->opcode == opcode) found = n;
    return found;
  }

  SymbolEntry global{}, real{};
  // A deque, because callee() hands out references and call nodes keep pointers to the entries:
  // appending to a deque leaves existing elements in place, while a vector could move them.
  std::deque<SymbolEntry> callees_;
};

// The descriptor holds twelve 2-bit codes, the first slot in bits 23 and 22: 01 a general
// register, 10 a double in an x87 register, 11 a long double there, 00 the stack. For a double, a
// long double and an int this gives 10 11 01 00, that is 0xB40000.
TEST_F(CallTest, TheDescriptorGivesEachDwordSlotOfARegisterCallItsCode) {
  struct Case {
    const char* what;
    uint16_t parameters;
    std::vector<char> kinds;  // i int, d double, l long double, s 8-byte structure
    int32_t descriptor;
  };
  // In the structure case, the 8 bytes take two slots coded 00 and the int after them gets 01 in
  // the third, giving 0x040000. In the last case six structures use up all 12 slots, so the int
  // has no place left and the value is 0. A call without arguments is marked by -1, distinct from
  // that 0.
  const std::vector<Case> cases = {
      {"no arguments", 0, {}, -1},
      {"a pointer before the variable part", 1, {'i', 'i', 'd'}, 0x400000},
      {"three registers, then the stack", 4, {'i', 'i', 'i', 'i'}, 0x540000},
      {"doubles and a long double", 3, {'d', 'l', 'i'}, 0xB40000},
      {"four x87 registers, then two stack dwords", 5, {'d', 'd', 'd', 'd', 'd'}, 0xAA0000},
      {"a structure's dwords", 2, {'s', 'i'}, 0x040000},
      {"twelve slots at most", 7, {'s', 's', 's', 's', 's', 's', 'i'}, 0},
  };
  SymbolEntry wide{};
  wide.storageClass = STORAGE_PUBLIC;
  for (const Case& c : cases) {
    resetInstructionList();
    SymbolEntry& to = callee(LINKAGE_CODE_OPTLINK, c.parameters);
    std::vector<WcodeNode*> arguments;
    for (char k : c.kinds) {
      if (k == 'i') arguments.push_back(constant(1));
      if (k == 'd') arguments.push_back(dbl());
      if (k == 'l') arguments.push_back(load(&real, WDT_FLOATING, 16));
      if (k == 's') arguments.push_back(load(&wide, WDT_STRUCTURE, 8));
    }
    genCup(cup(to, arguments));
    const InstructionNode* call = lastOf(OPC_CALL);
    ASSERT_NE(call, nullptr) << c.what;
    EXPECT_EQ(call->thirdOperand, c.descriptor) << c.what << std::hex << " got 0x" << call->thirdOperand;
    EXPECT_TRUE(call->nodeFlags & NODE_CALL_MARK1) << c.what;
  }
}

TEST_F(CallTest, SystemCallsLoadTheirDwordCountAndShareOneRemovalAtTheBlockEnd) {
  SymbolEntry& two = callee(LINKAGE_CODE_SYSTEM);
  genCup(cup(two, {constant(1), constant(2)}));
  // Starts a second statement without flushing, so the 8 argument bytes of the first call are
  // still on the stack while the second call pushes its own.
  beginStatement(nullptr);
  genCup(cup(two, {constant(3), constant(4), constant(5)}));
  // Emits what is still pending as one ADD: two dwords of the first call and three of the second,
  // 8 + 12 = 20 bytes.
  flushStackAdjustment();
  std::vector<std::string> lines;
  std::string text = printedPiece();
  // Keeps the mnemonic of each printed line, the text up to its first space.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, text.find(' ', at) - at));
  EXPECT_EQ(lines, (std::vector<std::string>{"PUSH", "PUSH", "MOV", "CALL", "PUSH", "PUSH", "PUSH", "MOV",
                                             "CALL", "ADD"}));
  std::vector<const InstructionNode*> list = instructions();
  EXPECT_EQ(list[2]->displacement, 2);
  EXPECT_EQ(list[7]->displacement, 3);
  EXPECT_EQ(list[9]->displacement, 20);
  EXPECT_EQ(list[9]->operand1.reg, stackPointerNode);
  // The dword count travels with the call; a _System call has no descriptor.
  EXPECT_EQ(list[8]->implicitOperands->slots[1], list[7]->operand1.reg);
  EXPECT_EQ(list[8]->thirdOperand, 0);
}

// Deferred removals add up to 76, 152 and 228 bytes, which stay within popLimit; the fourth call
// brings 304, and one ADD removes them all. The other cases show what prevents this merging: no
// open statement run, linkage 6, or segment model 101.
TEST_F(CallTest, ArgumentRemovalWaitsOnlyWhereItMay) {
  struct Case {
    const char* what;
    uint8_t linkage;
    int calls;
    bool deferred;
    std::vector<int32_t> adds;  // the ADD ESP immediates, in order
    OptionLetter option{};      // an option set for the case, to the value
    int32_t value = 0;
  };
  // 19 pushed dwords make 76 bytes; four calls cross 252.
  const std::vector<Case> cases = {
      {"merged until 252 is crossed", 4, 4, true, {304}},
      {"not deferred", 4, 2, false, {76, 76}},
      {"removed after each call", 6, 2, true, {76, 76}},
      {"under segment model 101", 4, 2, true, {76, 76}, OPTION_SEGMENT_MODEL, SEGMENT_MODEL_ZOL},
      {"under segment model 100", 4, 4, true, {304}, OPTION_SEGMENT_MODEL, SEGMENT_MODEL_KJT},
      {"merged whatever option e holds", 4, 4, true, {304}, OPTION_ENTRY_DESCRIPTOR, 1},
  };
  for (const Case& c : cases) {
    resetInstructionList();
    resetCallState();
    optionValues[OPTION_SEGMENT_MODEL] = optionValues[OPTION_ENTRY_DESCRIPTOR] = 0;
    // Zero stands for a case that sets no option, so only the cases naming one change the table.
    if (c.option) optionValues[c.option] = c.value;
    SymbolEntry& to = callee(c.linkage, 19);
    for (int k = 0; k < c.calls; ++k) {
      // Deferral is off after resetCallState; beginning a statement is what allows it. Skipping
      // this gives the case with an ADD behind each call.
      if (c.deferred) beginStatement(nullptr);
      std::vector<WcodeNode*> arguments;
      for (int a = 0; a < 19; ++a) arguments.push_back(load(&global, WDT_SIGNED, 4));
      genCup(cup(to, arguments));
    }
    // Nothing is flushed at the end, so only removals the generator made by itself are seen. Three
    // merged calls would leave this list empty, which is why the merging cases make four.
    std::vector<int32_t> adds;
    for (const InstructionNode* n : instructions())
      if (n->opcode == OPC_ADD && n->operand1.reg == stackPointerNode) adds.push_back(n->displacement);
    EXPECT_EQ(adds, c.adds) << c.what;
  }
  // The options are global, so the values of the last case must not reach the next test.
  optionValues[OPTION_SEGMENT_MODEL] = optionValues[OPTION_ENTRY_DESCRIPTOR] = 0;
}

TEST_F(CallTest, HomeSlotsOfRegisterArgumentsStayInTheFrameUnlessTheStackIsNeeded) {
  SymbolEntry& to = callee(LINKAGE_CODE_OPTLINK, 3);
  // Two ints and a double need 4 + 4 + 8 = 16 bytes of home slots. With nothing to push, these
  // bytes are counted in maxHomeArea for the frame, and ESP is not moved around the call.
  genCup(cup(to, {constant(1), constant(2), dbl()}));
  EXPECT_EQ(lastOf(OPC_SUB), nullptr);
  EXPECT_EQ(lastOf(OPC_ADD), nullptr);
  EXPECT_EQ(maxHomeArea, 16u);
  const InstructionNode* call = lastOf(OPC_CALL);
  EXPECT_EQ(call->implicitOperands->slots[1]->requiredRegister, REG_EAX);
  EXPECT_EQ(call->implicitOperands->slots[2]->requiredRegister, REG_EDX);
  EXPECT_EQ(call->implicitOperands->slots[8]->requiredRegister, REG_ST0);
  // A structure result needs its buffer's address pushed: the home slot is reserved.
  resetInstructionList();
  SymbolEntry buffer{};
  buffer.storageClass = STORAGE_PUBLIC;
  WcodeNode* structured = cup(to, {constant(1)}, WDT_STRUCTURE, 20);
  // The result is to be built directly in a variable; the store linked through copyPartner tells
  // which one, and its address is what the call pushes.
  structured->value3 = AGGREGATE_INTO_VARIABLE;
  WcodeNode* store = treeNode(OP_STR, WDT_STRUCTURE, 20);
  store->symbol = &buffer;
  structured->copyPartner = store;
  genCup(structured);
  flushStackAdjustment();
  std::vector<uint8_t> expected = {OPC_MOV, OPC_SUB, OPC_PUSH, OPC_CALL, OPC_ADD};
  EXPECT_EQ(opcodes(), expected);
  const std::vector<const InstructionNode*> list = instructions();
  EXPECT_EQ(list[2]->kind2, OPK_SYMBOL_ADDRESS);
  EXPECT_EQ(list[2]->symbol, &buffer);
  // One ADD removes both the 4 bytes reserved for the int's home slot and the 4 bytes of the
  // pushed buffer address.
  EXPECT_EQ(list[4]->displacement, 8);
  EXPECT_EQ(maxHomeArea, 16u);
}

TEST_F(CallTest, ATailCallStoresItsArgumentsOverTheParametersAndJumps) {
  tailCallsEnabled = true;
  // Room for the two dword arguments of the callee, which overwrite the caller's own parameters at
  // [EBP+8] and [EBP+12].
  procedure.parameterAreaSize = 8;
  procedure.linkage = LINKAGE_CODE_SYSTEM;
  SymbolEntry& to = callee(LINKAGE_CODE_SYSTEM, 2);
  WcodeNode* call = cup(to, {load(&global, WDT_SIGNED, 4), constant(7)});
  // Marks the call as a tail call directly; the next test leaves the flag off and lets the
  // generator find the return by itself.
  call->treeFlags |= TREE_TAIL_CALL;
  genCup(call);
  // The arguments, then the caller's epilogue (its saves, its frame) and the jump.
  std::vector<uint8_t> expected = {OPC_MOV, OPC_MOV, OPC_MOV,     OPC_MOV, OPC_MOV, OPC_BEGEPIL,
                                   OPC_POP, OPC_POP, OPC_POP,     OPC_MOV, OPC_POP, OPC_JMP};
  EXPECT_EQ(opcodes(), expected);
  const std::vector<const InstructionNode*> list = instructions();
  // The last argument goes to the higher slot: [EBP+12], then [EBP+8].
  EXPECT_EQ(list[1]->direction, 1);
  EXPECT_EQ(list[1]->displacement, 12);
  EXPECT_EQ(list[3]->displacement, 8);
  EXPECT_EQ(list[3]->base, frameRegisterNode);
  EXPECT_EQ(list[11]->symbol, &to);
  EXPECT_EQ(lastOf(OPC_ADD), nullptr);
  // Both fields must be back at rest after the jump, since a following call would otherwise store
  // its arguments into the parameter area instead of pushing them.
  EXPECT_EQ(callState.argumentStoreOffset, -2);
  EXPECT_FALSE(callState.tailCallMode);
  // Register arguments reserve no home slots below the jump: they are the caller's own.
  resetInstructionList();
  SymbolEntry& registers = callee(LINKAGE_CODE_OPTLINK, 2);
  WcodeNode* registerCall = cup(registers, {constant(1), dbl()});
  registerCall->treeFlags |= TREE_TAIL_CALL;
  genCup(registerCall);
  EXPECT_EQ(lastOf(OPC_SUB), nullptr);
  EXPECT_EQ(callState.pendingReservation, 0);
  EXPECT_EQ(instructions().back()->opcode, OPC_JMP);
}

// The tree flag is not set here: the generator has to look past the call's statement and the KGR
// to find the RET.
TEST_F(CallTest, AReturnAfterTheCallsStatementMakesItAJumpAboveLevelOne) {
  for (bool enabled : {true, false}) {
    resetInstructionList();
    tailCallsEnabled = enabled;
    procedure.parameterAreaSize = 8;
    SymbolEntry& to = callee(LINKAGE_CODE_SYSTEM, 1);
    WcodeNode* call = cup(to, {constant(7)}, WDT_SIGNED, 4);
    WcodeNode* statement = treeNode(OP_RSTR, WDT_SIGNED, 4, {call});
    WcodeNode* kgr = treeNode(OP_KGR, WDT_NONE, 0);
    WcodeNode* ret = treeNode(OP_RET, WDT_NONE, 0);
    statement->next = kgr;
    kgr->next = ret;
    BasicBlock block{};
    block.first = statement;
    // The generator finds the following statements through the current block. It points to a local
    // object, so it is cleared again right after the call.
    currentBlock = &block;
    beginStatement(statement);
    genCup(call);
    currentBlock = nullptr;
    EXPECT_EQ(lastOf(OPC_JMP) != nullptr, enabled);
    EXPECT_EQ(lastOf(OPC_CALL) != nullptr, !enabled);
    // The epilogue is already emitted in front of the jump, so the return and the KGR before it
    // become NOPs; otherwise code would be generated for them after the jump. With tail calls off
    // both stay as they were.
    EXPECT_EQ(ret->op, enabled ? OP_NOP : OP_RET);
    EXPECT_EQ(kgr->op, enabled ? OP_NOP : OP_KGR);
  }
}

TEST_F(CallTest, SixteenBitRegisterCallsFillTheirThreeWordSlots) {
  // A word, a 3-byte and a dword value: AX; DX and BX; pushed.
  SymbolEntry& to = callee(LINKAGE_CODE_FAR16_FASTCALL, 3);
  WcodeNode* three = load(&global, WDT_SIGNED, 3);
  // Gives the 3-byte value a register in advance, as if it had already been evaluated, so the call
  // takes it from there instead of loading it.
  three->result = newVirtualRegister(RC_DWORD);
  three->refCount = 1;
  genCup(cup(to, {load(&global, WDT_SIGNED, 2), three, constant(9)}, WDT_SIGNED, 4));
  const InstructionNode* call = lastOf(OPC_CALL);
  ASSERT_NE(call, nullptr);
  // The CALL names the thunk rather than the 16-bit procedure.
  EXPECT_EQ(call->symbol, symbolTable.thunkCall);
  EXPECT_EQ(call->implicitOperands->slots[1]->requiredRegister, REG_AX);
  EXPECT_EQ(call->implicitOperands->slots[2]->requiredRegister, REG_EDX);
  EXPECT_TRUE(call->nodeFlags & NODE_CALL_MARK1);
  // The work area: 56, 6 for the register slots, 2 for the 10 argument bytes' odd word.
  const InstructionNode* sub = instructions()[0]->opcode == OPC_SUB ? instructions()[0] : lastOf(OPC_SUB);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->displacement, 64);
  std::vector<int32_t> pushed;
  for (const InstructionNode* n : instructions())
    if (n->opcode == OPC_PUSH && n->kind2 == OPK_IMMEDIATE) pushed.push_back(n->displacement);
  // First the dword argument 9, which found no register slot left, then 10, the argument bytes: 2
  // for the word, 4 for the 3-byte value and 4 for the dword.
  EXPECT_EQ(pushed, (std::vector<int32_t>{9, 10, 2}));
}

TEST_F(CallTest, SixteenBitRegisterDwordsCarryTheirHighWordInTheNextRegister) {
  SymbolEntry& to = callee(LINKAGE_CODE_FAR16_FASTCALL, 1);
  genCup(cup(to, {load(&global, WDT_SIGNED, 4)}));
  // A dword needs two word slots. The shift by 16 brings its high word into the low half of EDX,
  // the register of the second slot.
  const InstructionNode* shift = lastOf(OPC_SHR);
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ(shift->operand1.reg->requiredRegister, REG_EDX);
  EXPECT_EQ(shift->displacement, 16);
}

TEST_F(CallTest, BlockCopiesGoThroughARegisterThenStringsAndDownwardsFromPagesOn) {
  struct Case {
    int32_t bytes;
    std::vector<uint8_t> opcodes;
    int32_t count;  // ECX, 0 without strings
  };
  // 7 bytes go as 4 + 2 + 1, each a load and a store. 15 bytes are 3 dwords by REP MOVSD, then a
  // word and a byte. 4099 bytes are 3 single bytes and 1024 dwords copied with the direction flag
  // set, and CLD must follow because other code expects the flag clear.
  const std::vector<Case> cases = {
      {7, {OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV}, 0},
      {15, {OPC_LEA, OPC_MOV, OPC_MOV, OPC_REP, OPC_MOVSD, OPC_MOVSW, OPC_MOVSB}, 3},
      {4099, {OPC_STD, OPC_LEA, OPC_LEA, OPC_MOVSB, OPC_MOVSB, OPC_MOVSB, OPC_LEA, OPC_LEA, OPC_MOV, OPC_REP,
              OPC_MOVSD, OPC_CLD},
       1024},
  };
  SymbolEntry block{};
  block.storageClass = STORAGE_PUBLIC;
  for (const Case& c : cases) {
    resetInstructionList();
    OperandDescriptor source{};
    source.operandKind = OPK_STATIC_MEMORY;
    source.operandSymbol = &block;
    OperandDescriptor destination{};
    destination.operandKind = OPK_BASE;
    destination.baseRegister = stackPointerNode;
    copyBlock(destination, source, c.bytes);
    EXPECT_EQ(opcodes(), c.opcodes) << c.bytes;
    // Stays null when no string instructions are used; the comparison then takes the count as 0.
    const InstructionNode* count = nullptr;
    for (const InstructionNode* n : instructions())
      if (n->opcode == OPC_MOV && n->operand1.reg && n->operand1.reg->requiredRegister == REG_ECX) count = n;
    EXPECT_EQ(count ? count->displacement : 0, c.count) << c.bytes;
    if (c.bytes == 4099) {
      // The last three bytes first, then the dwords from the last one down.
      EXPECT_EQ(instructions()[1]->displacement, 4098);
      EXPECT_EQ(instructions()[6]->displacement, 4092);
      EXPECT_EQ(instructions()[7]->displacement, 4092);
      EXPECT_EQ(instructions()[7]->base, stackPointerNode);
    }
  }
}

// SNEW as the stack allocation generator leaves it: ESP is the new block.
void* allocateOnStack(WcodeNode*) {
  appendInstruction(OPC_SUB, 0, KIND1_REGISTER, FirstOperand(stackPointerNode), OPK_IMMEDIATE, nullptr, nullptr, 64);
  // Returns ESP itself, not a copy. The value is right only until the next PUSH, so the call
  // generator has to save it first.
  return stackPointerNode;
}

// If the allocation took its turn among the pushes, its 64 bytes would lie between the arguments
// already pushed and the one still to come, and the callee would not find them side by side.
TEST_F(CallTest, WithStackAllocatedAtRunTimeTheAllocatingArgumentGoesBeforeThePushes) {
  registerCodegenHandler(OP_SNEW, allocateOnStack);
  procedure.registerUseFlags = 0x80;
  SymbolEntry& to = callee(LINKAGE_CODE_SYSTEM, 3);
  genCup(cup(to, {treeNode(OP_SNEW, WDT_POINTER, 4), constant(1), load(&global, WDT_SIGNED, 4)}));
  std::vector<uint8_t> expected = {OPC_SUB, OPC_MOV, OPC_PUSH, OPC_PUSH, OPC_PUSH, OPC_MOV, OPC_CALL};
  EXPECT_EQ(opcodes(), expected);
  const std::vector<const InstructionNode*> list = instructions();
  // The first argument is the copy of ESP made before the pushes.
  EXPECT_EQ(list[1]->base, stackPointerNode);
  // The first argument is pushed last, just before the dword count is loaded, and it must be the
  // saved register, because ESP has moved by two pushes since then.
  EXPECT_EQ(list[4]->base, list[1]->operand1.reg);
}

// A call through a pointer names no procedure: the CALL keeps the linkage code of the
// call for register assignment, and a direct call is known by its callee.
TEST_F(CallTest, ACallThroughAPointerKeepsItsLinkageForAssignment) {
  struct Case {
    uint8_t linkage;
    int recordIndex;
  };
  // Linkage codes are not indexes into linkageRecords: code 6 uses record 2 and code 11 record 7.
  for (const Case& c : {Case{LINKAGE_CODE_SYSTEM, 0}, Case{6, 2}, Case{LINKAGE_CODE_OPTLINK, 3}, Case{11, 7}}) {
    resetInstructionList();
    // The first operand of a CFP is the procedure pointer; arguments follow it.
    WcodeNode* call = treeNode(OP_CFP, WDT_VOID, 0, {load(&global, WDT_POINTER, 4)});
    call->modifier = c.linkage;
    genCfp(call);
    const InstructionNode* instruction = lastOf(OPC_CALL);
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(calledProcedure(instruction), nullptr);
    EXPECT_EQ(calledLinkageCode(instruction), c.linkage);
    EXPECT_EQ(calledLinkage(instruction), &linkageRecords[c.recordIndex]) << int(c.linkage);
    EXPECT_FALSE(calleePassesArgumentsInMemory(instruction));
  }
  // Through a pointer to a register-convention procedure with an open parameter list, the
  // descriptor goes behind the call, as behind a named call of such a procedure.
  for (uint32_t flags : {SYM_PROTOTYPE | SYM_ARGUMENTS_IN_MEMORY, SYM_PROTOTYPE}) {
    resetInstructionList();
    SymbolEntry& type = callee(LINKAGE_CODE_OPTLINK, 1, flags);
    WcodeNode* call = treeNode(OP_CFP, WDT_SIGNED, 4, {load(&global, WDT_POINTER, 4), constant(1)});
    call->modifier = LINKAGE_CODE_OPTLINK;
    // For a call through a pointer the symbol describes the type of procedure called. It supplies
    // the parameter count and the flags that decide on the descriptor and on arguments in memory.
    call->symbol = &type;
    genCfp(call);
    const InstructionNode* instruction = lastOf(OPC_CALL);
    EXPECT_EQ(calledLinkageCode(instruction), LINKAGE_CODE_OPTLINK);
    EXPECT_EQ(calleePassesArgumentsInMemory(instruction), flags != SYM_PROTOTYPE);
    EXPECT_EQ(instruction->thirdOperand, 0x400000);  // the descriptor: one register argument
  }
  resetInstructionList();
  SymbolEntry& to = callee(6, 1);
  genCup(cup(to, {constant(1)}));
  EXPECT_EQ(calledProcedure(lastOf(OPC_CALL)), &to);
  EXPECT_EQ(calledLinkageCode(lastOf(OPC_CALL)), 6);
  // A built-in without its expansion is called by the register convention.
  resetInstructionList();
  // No table entry is put into callCount here, unlike in the built-in tests below, so the call
  // takes the ordinary path.
  SymbolEntry& builtin = callee(LINKAGE_BUILTIN_CODE, 1);
  genCup(cup(builtin, {constant(1)}));
  EXPECT_EQ(calledLinkageCode(lastOf(OPC_CALL)), LINKAGE_CODE_OPTLINK);
  EXPECT_EQ(calledLinkage(lastOf(OPC_CALL)), &linkageRecords[3]);
}

// Same fixture under another name, so the built-in expansions form a test suite of their own.
class BuiltinTest : public CallTest {};

// CDQ fills EDX with the sign of EAX, then XOR and SUB negate a negative value: for -5, EDX is -1,
// XOR gives 4 and subtracting -1 gives 5. This destroys the value in EAX, so an argument with a
// further use is copied by a second MOV first.
TEST_F(BuiltinTest, AbsCopiesAnArgumentStillInUseBeforeCdq) {
  for (int16_t uses : {1, 2}) {
    resetInstructionList();
    SymbolEntry& to = callee(LINKAGE_BUILTIN_CODE, 1);
    // For a built-in, callCount holds its place in the built-in table, which selects the
    // expansion.
    to.callCount = findBuiltin("__labs");
    WcodeNode* argument = load(&global, WDT_SIGNED, 4);
    argument->refCount = uses;
    VirtualRegister* result = static_cast<VirtualRegister*>(genCup(cup(to, {argument}, WDT_SIGNED, 4)));
    std::vector<uint8_t> expected = {OPC_MOV, OPC_CDQ, OPC_XOR, OPC_SUB};
    if (uses > 1) expected.insert(expected.begin() + 1, OPC_MOV);
    EXPECT_EQ(opcodes(), expected) << uses;
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->requiredRegister, REG_EAX);
    // With a single use the argument's own register becomes the result; with two the result must
    // be a different one, so that the remaining use still finds the old value.
    EXPECT_EQ(resultRegister(argument) == result, uses == 1) << uses;
    EXPECT_EQ(argument->refCount, uses - 1);
  }
}

TEST_F(BuiltinTest, ParmdwordsReadsTheSavedCountOfASystemProcedure) {
  SymbolEntry saved{};
  saved.storageClass = STORAGE_AUTOMATIC;
  saved.offset = -1;
  saved.size = 1;
  saved.related = &procedure;
  procedure.linkage = LINKAGE_CODE_SYSTEM;
  // Stands in for what procedure entry sets up: a one-byte automatic variable in which a _System
  // procedure keeps the dword count it received.
  procedureEntryState.dwordCountTemporary = &saved;
  SymbolEntry& to = callee(LINKAGE_BUILTIN_CODE, 0);
  to.callCount = findBuiltin("__parmdwords");
  VirtualRegister* result = static_cast<VirtualRegister*>(genCup(cup(to, {}, WDT_UNSIGNED, 1)));
  // Cleared before the first ASSERT, which may leave the test early: the global would then keep
  // pointing to a local variable that is gone.
  procedureEntryState.dwordCountTemporary = nullptr;
  ASSERT_EQ(instructions().size(), 1u);
  const InstructionNode* move = instructions()[0];
  EXPECT_EQ(move->opcode, OPC_MOV);
  EXPECT_EQ(move->symbol, &saved);
  EXPECT_EQ(move->base, frameRegisterNode);
  // The count is a single byte, so the result is a byte register, loaded without widening.
  EXPECT_EQ(result->registerClass, RC_BYTE);
}

TEST_F(BuiltinTest, ParmdwordsOutsideASystemProcedureEndsTheCompilation) {
  SymbolEntry& to = callee(LINKAGE_BUILTIN_CODE, 0);
  to.callCount = findBuiltin("__parmdwords");
  WcodeNode* call = cup(to, {}, WDT_UNSIGNED, 1);
  // The death test matches only what the child process writes to standard error, so dup2 first
  // sends its standard output there too. The generator must then end the process with code 16 and
  // this message number.
  EXPECT_EXIT((dup2(2, 1), genCup(call)), testing::ExitedWithCode(16), "KJT4042");
}

}  // namespace
