// The register operators on hand-made blocks: LGR takes its block slot's value, SGR binds
// the stored value in the slot of its register, and KGR runs name the kept registers in
// REGASGP (six a node, one value a register) and REGASFP pseudo-instructions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_table.h"
#include "codegen/loads.h"
#include "codegen/register_operators.h"

namespace {

class RegisterOperators : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    initVirtualRegisters(1);
    registerLoadGenerators();
    registerRegisterOperatorGenerators();
    currentBlock = &block;
  }
  void TearDown() override {
    currentBlock = nullptr;
    instructionListHooks = {};
    GeneratorTest::TearDown();
  }

  // Binds the block's slot index of the kind of the register code.
  VirtualRegister* bind(int slot, SymbolEntry* variable, int32_t registerCode, uint32_t size = 4) {
    BlockRegisterSlot& s = registerCode >= REG_ST0 ? block.floatRegisters[slot] : block.generalRegisters[slot];
    s = {newRegisterVariable(registerCode, size), variable, registerCode};
    return s.value;
  }
  WcodeNode* lgr(uint8_t type, int32_t registerCode, uint16_t flags = 0) {
    WcodeNode* n = treeNode(OP_LGR, type, type == WDT_FLOATING ? 8 : 4);
    n->value2 = registerCode;
    n->treeFlags = flags;
    return n;
  }
  // A KGR of the register for the variable; consecutive ones linked as a block's run.
  WcodeNode* kgr(SymbolEntry* variable, int32_t registerCode) {
    WcodeNode* n = treeNode(OP_KGR, WDT_NONE, 0);
    n->symbol = variable;
    n->value2 = registerCode;
    return n;
  }
  void link(const std::vector<WcodeNode*>& statements) {
    for (size_t i = 0; i + 1 < statements.size(); ++i) {
      statements[i]->next = statements[i + 1];
      statements[i + 1]->prev = statements[i];
    }
    statements.front()->prev = statements.back();
    block.first = statements.front();
  }
  static std::vector<VirtualRegister*> implicit(const InstructionNode* n) {
    std::vector<VirtualRegister*> list;
    for (int i = 0; n->implicitOperands && i < implicitSlotCount; ++i)
      if (n->implicitOperands->slots[i]) list.push_back(n->implicitOperands->slots[i]);
    return list;
  }

  BasicBlock block{};
  SymbolEntry a{}, b{}, c{}, d{}, e{}, f{}, g{};
};

TEST_F(RegisterOperators, LgrTakesTheValueOfTheSlotWithItsRegister) {
  VirtualRegister* edx = bind(1, &a, REG_EDX);
  VirtualRegister* st1 = bind(3, &d, REG_ST0 + 1);
  struct Case {
    uint8_t type;
    int32_t registerCode;
    uint16_t flags;
    VirtualRegister* value;
    bool x87VariableStays;
  } cases[] = {
      {WDT_SIGNED, REG_EDX, TREE_LAST_REGISTER_USE, edx, true},   // the general slot stays bound
      {WDT_FLOATING, REG_ST0 + 1, 0, st1, true},
      {WDT_SIGNED, REG_ECX, 0, nullptr, true},                      // no slot has ECX
      {WDT_FLOATING, REG_ST0, 0, nullptr, true},
      {WDT_FLOATING, REG_ST0 + 1, TREE_LAST_REGISTER_USE, st1, false},  // its last use ends the variable
  };
  for (const Case& t : cases) {
    WcodeNode* n = lgr(t.type, t.registerCode, t.flags);
    EXPECT_EQ(genLgr(n), t.value) << t.registerCode;
    EXPECT_EQ(resultRegister(n), t.value);
    EXPECT_EQ(n->sequence != 0, t.value != nullptr);
    EXPECT_EQ(block.floatRegisters[3].variable != nullptr, t.x87VariableStays) << t.registerCode;
  }
  WcodeNode* kept = lgr(WDT_SIGNED, REG_EDX, TREE_KEEPS_REGISTER);
  genLgr(kept);
  EXPECT_EQ(kept->useCount, 3);  // held to the block's end
  EXPECT_EQ(kept->refCount, 3);
  EXPECT_EQ(block.generalRegisters[1].variable, &a);
  EXPECT_TRUE(opcodes().empty());
  EXPECT_EQ(edx->requiredRegister, REG_EDX);
  EXPECT_TRUE(edx->registerFlags & VR_PROCEDURE_WIDE);
  EXPECT_EQ(st1->registerClass, RC_X87);
}

TEST_F(RegisterOperators, SgrBindsItsValueRequiredInTheRegisterInTheSlot) {
  bind(0, &b, REG_EAX);
  struct Case {
    int32_t registerCode;
    int32_t firstWord;  // 0: a store rewritten in a loop, whose value loses a use
    bool generated;     // the value has no result yet
    int slot;           // where the binding lands: the slot with the register, else the first free
    int16_t valueUses;
  } cases[] = {{REG_EAX, 0, false, 0, 1}, {REG_ESI, 1, false, 1, 2}, {REG_EDI, 1, true, 2, 2}};
  for (const Case& t : cases) {
    resetInstructionList();
    WcodeNode* value = treeNode(OP_LDC, WDT_SIGNED, 4);
    value->value1 = 7;
    value->useCount = 2;
    VirtualRegister* held = t.generated ? nullptr : newVirtualRegister(RC_DWORD);
    value->result = held;
    WcodeNode* sgr = treeNode(OP_SGR, WDT_SIGNED, 4, {value});
    sgr->symbol = &a;
    sgr->value1 = t.firstWord;
    sgr->value2 = t.registerCode;
    VirtualRegister* reg = static_cast<VirtualRegister*>(genSgr(sgr));
    ASSERT_NE(reg, nullptr);
    if (held) {
      EXPECT_EQ(reg, held);
    }
    EXPECT_EQ(opcodes().size(), t.generated ? 1u : 0u);  // the constant's MOV
    EXPECT_EQ(reg->requiredRegister, t.registerCode);
    EXPECT_TRUE(reg->registerFlags & VR_PROCEDURE_WIDE);
    EXPECT_EQ(block.generalRegisters[t.slot].value, reg);
    EXPECT_EQ(block.generalRegisters[t.slot].variable, &a);
    EXPECT_EQ(block.generalRegisters[t.slot].registerCode, t.registerCode);
    EXPECT_EQ(value->useCount, t.valueUses) << t.registerCode;
    EXPECT_EQ(sgr->useCount, 0);
    EXPECT_EQ(resultRegister(sgr), reg);
  }
}

TEST_F(RegisterOperators, SgrAroundAnInnerLoopMakesRegloopFirst) {
  for (uint16_t flag : {TREE_LOOP_CANDIDATE, TREE_LOOP_CANDIDATE_WIDE}) {
    resetInstructionList();
    WcodeNode* value = treeNode(OP_LDC, WDT_SIGNED, 4);
    WcodeNode* sgr = treeNode(OP_SGR, WDT_SIGNED, 4, {value});
    sgr->symbol = &a;
    sgr->value2 = REG_EBX;
    sgr->value3 = (3 << 16) | 0x12;  // the inner loop's depth, its call mask
    sgr->treeFlags = flag;
    genSgr(sgr);
    ASSERT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGLOOP, OPC_MOV}));
    const InstructionNode* loop = instructions()[0];
    EXPECT_EQ(loop->kind1, KIND1_IMMEDIATE);
    EXPECT_EQ(loop->operand1.immediate, 3);
    EXPECT_EQ(loop->kind2, 0);
    EXPECT_EQ(loop->displacement, flag == TREE_LOOP_CANDIDATE ? 1 : 0);  // changed by the outer loop
    EXPECT_EQ(loop->thirdOperand, 0);  // the call mask goes with the write-back only
  }
}

TEST_F(RegisterOperators, SgrOfAnAggregateIsAnInternalError) {
  WcodeNode* value = treeNode(OP_LOD, WDT_STRUCTURE, 6);
  WcodeNode* sgr = treeNode(OP_SGR, WDT_STRUCTURE, 6, {value});
  sgr->value2 = REG_EAX;
  EXPECT_EXIT((dup2(2, 1), genSgr(sgr)), testing::ExitedWithCode(16), "KJT4005");
}

TEST_F(RegisterOperators, KgrRunsShareOneMarkedRegasgpOfSixRegistersAtMost) {
  SymbolEntry* variables[] = {&a, &b, &c, &d, &e, &f, &g};
  const int32_t codes[] = {REG_EAX, REG_EBX, REG_ECX, REG_EDX, REG_EDI, REG_ESI};
  std::vector<VirtualRegister*> values;
  for (int i = 0; i < 6; ++i) values.push_back(bind(i, variables[i], codes[i]));
  std::vector<WcodeNode*> run;
  for (int i = 0; i < 6; ++i) run.push_back(kgr(variables[i], codes[i]));
  run.push_back(kgr(&a, REG_EAX));  // a again: nothing more
  link(run);
  genKgr(run[0]);
  ASSERT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGASGP}));
  EXPECT_EQ(implicit(instructionListTail), values);
  EXPECT_TRUE(instructionListTail->nodeFlags & NODE_OPTIMIZER);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(resultRegister(run[size_t(i)]), values[size_t(i)]);
    EXPECT_EQ(run[size_t(i)]->symbol, nullptr);
    EXPECT_EQ(run[size_t(i)]->useCount, 0);
  }
  EXPECT_EQ(resultRegister(run[6]), nullptr);
  EXPECT_EQ(run[6]->useCount, 1);
  EXPECT_EQ(genKgr(run[1]), resultRegister(run[1]));  // generated with its run
  EXPECT_EQ(opcodes().size(), 1u);

  // A seventh register, and a second value of a register named already, each take a
  // new REGASGP; the first after a marked one adds to it.
  block.generalRegisters[0] = {newRegisterVariable(REG_EAX, 4), &g, REG_EAX};
  WcodeNode* again = kgr(&g, REG_EAX);
  WcodeNode* next = kgr(&b, REG_EBX);
  link({again, next});
  genKgr(again);
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGASGP, OPC_REGASGP}));
  EXPECT_EQ(implicit(instructionListTail), (std::vector<VirtualRegister*>{block.generalRegisters[0].value, values[1]}));
}

TEST_F(RegisterOperators, KgrAfterAnotherInstructionStartsANewRegasgp) {
  VirtualRegister* ecx = bind(0, &a, REG_ECX);
  ecx->registerFlags |= VR_MEMORY_VALUE;  // its first write is its definition
  appendRegisterInstruction(OPC_REGASGP, KIND1_NONE, FirstOperand(), nullptr, nullptr, 0);  // not a KGR's
  WcodeNode* k = kgr(&a, REG_ECX);
  link({k});
  genKgr(k);
  ASSERT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGASGP, OPC_REGASGP}));
  EXPECT_TRUE(implicit(instructions()[0]).empty());
  EXPECT_EQ(implicit(instructions()[1]), std::vector<VirtualRegister*>{ecx});
  EXPECT_EQ(ecx->useCount, 1);
  EXPECT_EQ(ecx->definingInstruction, instructions()[1]);
}

TEST_F(RegisterOperators, X87KgrNamesTheHeldRegistersInRegasfp) {
  VirtualRegister* st0 = bind(0, &d, REG_ST0, 8);
  VirtualRegister* st2 = bind(2, &e, REG_ST0 + 2, 8);
  block.floatRegisters[1] = {nullptr, nullptr, REG_ST0 + 1};  // given up: cleared
  WcodeNode* k = kgr(&d, REG_ST0);
  k->value1 = 1 << 2;  // ST(2)'s variable ends here
  k->value3 = 1;       // counts as a use
  WcodeNode* general = kgr(&a, REG_EAX);
  VirtualRegister* eax = bind(0, &a, REG_EAX);
  link({k, general});
  genKgr(k);
  ASSERT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGASFP, OPC_REGASGP}));
  EXPECT_EQ(implicit(instructions()[0]), (std::vector<VirtualRegister*>{st0, st2}));
  EXPECT_EQ(implicit(instructions()[1]), std::vector<VirtualRegister*>{eax});
  EXPECT_EQ(st0->useCount, 2);
  EXPECT_EQ(st2->useCount, 1) << "a variable that ends at the marker keeps no use past it";
  EXPECT_EQ(block.floatRegisters[0].variable, &d);
  EXPECT_EQ(block.floatRegisters[2].variable, nullptr);
  EXPECT_EQ(block.floatRegisters[2].value, st2);
  EXPECT_EQ(block.floatRegisters[1].registerCode, 0);
  EXPECT_EQ(resultRegister(k), st2);
  EXPECT_EQ(k->symbol, nullptr);
  EXPECT_EQ(resultRegister(general), eax);
}

// A variable that ends at the marker stands only in the layout before the jump, which
// then drops it on both paths.
TEST_F(RegisterOperators, X87KgrAfterAJumpAlsoNamesThemBeforeTheJump) {
  VirtualRegister* st0 = bind(0, &d, REG_ST0, 8);
  VirtualRegister* st1 = bind(1, &e, REG_ST0 + 1, 8);
  SymbolEntry label{};
  WcodeNode* jump = treeNode(OP_UJP, WDT_NONE, 0);
  WcodeNode* k = kgr(&d, REG_ST0);
  k->value1 = 1 << 1;  // ST(1)'s variable ends here
  k->value3 = 1;
  link({jump, k});
  appendInstruction(OPC_JMP, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, &label, nullptr, 0);
  appendInstruction(OPC_ALIGN, 0, KIND1_IMMEDIATE, FirstOperand(4), 0, nullptr, nullptr, 0);
  genKgr(k);
  ASSERT_EQ(opcodes(), (std::vector<uint8_t>{OPC_REGASFP, OPC_JMP, OPC_ALIGN, OPC_REGASFP}));
  EXPECT_EQ(implicit(instructions()[0]), (std::vector<VirtualRegister*>{st0, st1}));
  EXPECT_EQ(implicit(instructions()[3]), std::vector<VirtualRegister*>{st0});
  EXPECT_EQ(st1->useCount, 1);
}

}  // namespace
