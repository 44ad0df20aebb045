// The register pseudo-instructions on hand-made pieces run through a small backward walk:
// REGASGP placements (in place, by moves, by one exchange, along a chain, under pressure,
// of spilled values), impossible demands, REGRSZ in place and between two values, REGDEP's
// costs and preferences, REGSPIL, and the table. Assigned pieces are run on tokens to
// check that every read finds its value and every demanded value stands where it must.
#include "regalloc/register_pseudo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "reader/reader_test_support.h"
#include "regalloc/register_state.h"
#include "regalloc/register_test_support.h"

namespace {

class RegisterPseudoTest : public RegisterWalkTest {
 protected:
  static VirtualRegister* value(uint8_t required = REG_NONE, uint8_t registerClass = RC_DWORD) {
    VirtualRegister* v = newVirtualRegister(registerClass);
    v->requiredRegister = required;
    if (registerClass == RC_BYTE) v->registerFlags |= VR_BYTE_ADDRESSABLE;
    return v;
  }
  static InstructionNode* define(VirtualRegister* v, int32_t immediate = 1) {
    return appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(v), OPK_IMMEDIATE, nullptr, nullptr, immediate);
  }
  static InstructionNode* add(VirtualRegister* a, VirtualRegister* b) {
    return appendRegisterInstruction(OPC_ADD, KIND1_REGISTER, FirstOperand(a), nullptr, b, 0);
  }
  static InstructionNode* pseudo(uint8_t opcode, const std::vector<VirtualRegister*>& slots) {
    InstructionNode* n = appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
    for (size_t i = 0; i < slots.size(); ++i)
      if (slots[i]) setImplicitOperand(n, int(i), slots[i]);
    return n;
  }
  static InstructionNode* resize(VirtualRegister* to, VirtualRegister* from, int32_t mode) {
    return appendRegisterInstruction(OPC_REGRSZ, KIND1_REGISTER, FirstOperand(to), nullptr, from, mode);
  }

  // The backward walk: pseudo-instructions through the table, the others through the
  // operand assignment; the state is checked after every step; afterStep runs right after
  // an ordinary instruction was assigned.
  void walk(const std::function<void(InstructionNode*)>& afterStep = {}) {
    saveUseCounts();
    resetRegisterState();
    currentInstruction = lastInstruction();
    while (currentInstruction) {
      uint8_t opcode = currentInstruction->opcode;
      if (opcode >= OPC_REGASGP && opcode <= OPC_REGRSZ) {
        pseudoInstructionHandlers[opcode - pseudoHandlerBase]();
        expectConsistentState();
        continue;
      }
      InstructionNode* assigned = currentInstruction;
      assignOperandRegisters();
      expectConsistentState();
      if (afterStep && currentInstruction == assigned) afterStep(assigned);
      currentInstruction = currentInstruction->prev;
    }
  }

  // Runs the assigned piece on tokens (which value a register or memory cell holds):
  // every register the piece's own instructions read holds its value. At the point after
  // `point` (null: the start), each demanded value must stand in its register.
  static void expectEveryReadFindsItsValue(const InstructionNode* point = nullptr,
                                           const std::map<uint8_t, const VirtualRegister*>& demanded = {}) {
    std::map<uint8_t, const VirtualRegister*> regs;
    std::map<std::pair<const SymbolEntry*, int32_t>, const VirtualRegister*> memory;
    auto checkPoint = [&] {
      for (const auto& [reg, v] : demanded) EXPECT_EQ(regs[reg], v) << "demanded in " << int(reg);
    };
    if (!point) checkPoint();
    int step = 0;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next, ++step) {
      uint8_t first = generalOf(n->register1), base = generalOf(n->physicalBase);
      std::pair<const SymbolEntry*, int32_t> cell{n->symbol, n->displacement};
      bool memoryOperand = kindFlagsOf(n->kind2) & OKF_MEMORY;
      bool copies = n->opcode == OPC_MOV || n->opcode == OPC_MOVZX || n->opcode == OPC_MOVSX;
      if (n->kind1 == KIND1_REGISTER && n->operand1.reg) {
        const VirtualRegister* v = n->operand1.reg;
        ASSERT_NE(first, 0) << "step " << step;
        if (n->kind2 == KIND2_REGISTER && n->base) {
          EXPECT_EQ(regs[base], n->base) << "step " << step << " reads its second operand";
        }
        if (!copies || n->direction == 1) {
          EXPECT_EQ(regs[first], v) << "step " << step << " reads its first operand";
        }
        if (n->direction == 1 && memoryOperand) memory[cell] = regs[first];
        else if (n->direction == 0) regs[first] = v;
      } else {
        applyRepair(n, regs, memory, first, base, cell);
      }
      if (n == point) checkPoint();
    }
  }

  static std::vector<const InstructionNode*> repairs() {
    std::vector<const InstructionNode*> found;
    for (const InstructionNode* n : instructions())
      if (n->kind1 == KIND1_REGISTER && !n->operand1.reg) found.push_back(n);
    return found;
  }
};

TEST_F(RegisterPseudoTest, RequiredRegistersInPlaceByMovesAndByOneExchange) {
  // v and w are placed below by their preferences then; the REGASGP asks for others.
  struct Case {
    uint8_t belowV, belowW, demandV, demandW;
    std::vector<uint8_t> repairOpcodes;
  };
  const Case cases[] = {
      {REG_EAX, REG_EBX, REG_EAX, REG_EBX, {}},
      {REG_EBX, REG_EAX, REG_EAX, REG_EBX, {OPC_XCHG}},
      {REG_ECX, REG_EBX, REG_EAX, REG_EBX, {OPC_MOV}},
      {REG_ECX, REG_EDX, REG_EDX, REG_ECX, {OPC_XCHG}},
      {REG_ECX, REG_EDX, REG_EAX, 0, {OPC_MOV}},  // w asks for nothing and stays
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* v = value(c.belowV);
    VirtualRegister* w = value(c.belowW);
    define(v);
    InstructionNode* above = define(w);
    pseudo(OPC_REGASGP, {v, w});
    InstructionNode* use = add(v, w);
    walk([&](InstructionNode* assigned) {
      if (assigned != use) return;
      v->requiredRegister = c.demandV;
      w->requiredRegister = c.demandW;
    });
    std::vector<uint8_t> found;
    for (const InstructionNode* n : repairs()) found.push_back(n->opcode);
    EXPECT_EQ(found, c.repairOpcodes) << int(c.belowV) << int(c.belowW);
    EXPECT_EQ(generalOf(use->register1), c.belowV);
    std::map<uint8_t, const VirtualRegister*> demanded{{c.demandV, v}};
    if (c.demandW) demanded[c.demandW] = w;
    expectEveryReadFindsItsValue(above, demanded);
  }
}

TEST_F(RegisterPseudoTest, RequiredRegistersFollowAlongAChain) {
  // Below: a in EAX, b in EBX, c in ECX; above, a wants EBX, b ECX, c EDX.
  VirtualRegister* a = value(REG_EAX);
  VirtualRegister* b = value(REG_EBX);
  VirtualRegister* c = value(REG_ECX);
  define(a);
  define(b);
  InstructionNode* above = define(c);
  pseudo(OPC_REGASGP, {a, b, c});
  InstructionNode* use1 = add(a, b);
  add(c, a);
  walk([&](InstructionNode* assigned) {
    if (assigned != use1) return;
    a->requiredRegister = REG_EBX;
    b->requiredRegister = REG_ECX;
    c->requiredRegister = REG_EDX;
  });
  EXPECT_LE(repairs().size(), 3u);
  expectEveryReadFindsItsValue(above, {{REG_EBX, a}, {REG_ECX, b}, {REG_EDX, c}});
}

TEST_F(RegisterPseudoTest, TwoByteValuesTradeTheirRegistersWhenNoOtherByteRegisterIsFree) {
  // Four byte values fill EAX..EDX below; above, two of them ask for each other's register.
  VirtualRegister* a = value(REG_EAX, RC_BYTE);
  VirtualRegister* b = value(REG_EBX, RC_BYTE);
  VirtualRegister* c = value(REG_ECX, RC_BYTE);
  VirtualRegister* d = value(REG_EDX, RC_BYTE);
  define(a);
  define(b);
  define(c);
  InstructionNode* above = define(d);
  pseudo(OPC_REGASGP, {a, b, c, d});
  InstructionNode* use = add(a, b);
  add(c, d);
  walk([&](InstructionNode* assigned) {
    if (assigned != use) return;
    c->requiredRegister = REG_EDX;
    d->requiredRegister = REG_ECX;
  });
  std::vector<uint8_t> found;
  for (const InstructionNode* n : repairs()) found.push_back(n->opcode);
  EXPECT_EQ(found, std::vector<uint8_t>{OPC_XCHG});
  expectEveryReadFindsItsValue(above, {{REG_EAX, a}, {REG_EBX, b}, {REG_EDX, c}, {REG_ECX, d}});
}

TEST_F(RegisterPseudoTest, RequiredRegistersUnderPressureSpillOthersNeverAListedValue) {
  // Six values live across the REGASGP fill every register; two listed values must take
  // EAX and EDX, whose holders are live below, and a third listed value any register.
  VirtualRegister* live[6];
  for (auto*& each : live) define(each = value());
  VirtualRegister* x = value(REG_EAX);
  VirtualRegister* y = value(REG_EDX);
  VirtualRegister* z = value();
  define(x);
  define(y);
  InstructionNode* above = define(z);
  pseudo(OPC_REGASGP, {x, y, z});
  add(x, y);
  add(z, x);
  for (int i = 0; i < 6; ++i) add(live[i], live[(i + 1) % 6]);
  walk();
  expectEveryReadFindsItsValue(above, {{REG_EAX, x}, {REG_EDX, y}});
  int stores = 0;
  for (const InstructionNode* n : repairs()) stores += n->direction == 1;
  EXPECT_GT(stores, 0) << "the pressure spills";
}

TEST_F(RegisterPseudoTest, TheVictimThatMakesRoomIsNeverAListedValue) {
  // Every register is full at the REGASGP, where x must take one. The best victim by
  // distance would be z, listed in ESI and not referenced for 30 instructions above:
  // another holder must go instead.
  VirtualRegister* z = value(REG_ESI);
  define(z);
  for (int i = 0; i < 30; ++i) appendInstruction(OPC_NOP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  VirtualRegister* h[5];
  for (uint8_t i = 0; i < 5; ++i) define(h[i] = value(uint8_t(REG_EAX + i)));
  VirtualRegister* x = value();
  InstructionNode* above = define(x);
  pseudo(OPC_REGASGP, {x, z});
  add(h[0], h[1]);
  add(h[2], h[3]);
  add(h[4], z);
  walk();
  expectEveryReadFindsItsValue(above, {{REG_ESI, z}});
  EXPECT_NE(above->register1, REG_ESI);
}

TEST_F(RegisterPseudoTest, ASpilledValueDemandedInARegisterStoresItselfThere) {
  VirtualRegister* v = value();
  VirtualRegister* sum = value();
  define(sum);
  InstructionNode* above = define(v);
  pseudo(OPC_REGASGP, {v});
  InstructionNode* between = define(value());
  add(sum, v);
  walk([&](InstructionNode* assigned) {
    if (assigned != between) return;
    spillRegister(v->currentRegister);
    v->requiredRegister = REG_ESI;
  });
  std::vector<uint8_t> found;
  for (const InstructionNode* n : repairs()) found.push_back(n->opcode);
  EXPECT_EQ(found, (std::vector<uint8_t>{OPC_MOV, OPC_MOV}));  // the store, the reload
  EXPECT_EQ(repairs().front()->direction, 1);
  EXPECT_EQ(generalOf(above->register1), REG_ESI);
  expectEveryReadFindsItsValue(above, {{REG_ESI, v}});
}

TEST_F(RegisterPseudoTest, ConsecutiveRequiredRegistersAndThePiecesHead) {
  // Two REGASGP at the piece's head, one call: the walk ends with no current instruction;
  // a value whose last reference was a REGASGP gives up its register.
  VirtualRegister* v = value(REG_ECX);
  VirtualRegister* w = value(REG_EDI);
  InstructionNode* top = pseudo(OPC_REGASGP, {v});
  pseudo(OPC_REGASGP, {w});
  add(w, v);
  saveUseCounts();
  resetRegisterState();
  currentInstruction = lastInstruction();
  assignOperandRegisters();
  currentInstruction = currentInstruction->prev;
  pseudoInstructionHandlers[OPC_REGASGP - pseudoHandlerBase]();
  EXPECT_EQ(currentInstruction, nullptr);
  EXPECT_EQ(instructionPieceHead->opcode, OPC_ADD);
  for (const InstructionNode* n : instructions()) EXPECT_NE(n, top);
  EXPECT_EQ(registerState[REG_ECX].holder, nullptr);
  EXPECT_EQ(registerState[REG_EDI].holder, nullptr);
  EXPECT_EQ(v->savedUseCount, 0);
  expectConsistentState();
}

TEST_F(RegisterPseudoTest, ImpossibleDemandsAreInternalErrors) {
  struct Case {
    const char* what;
    void (*build)();
  };
  const Case cases[] = {
      {"two values in one register", [] { pseudo(OPC_REGASGP, {value(REG_EBX), value(REG_EBX)}); }},
      {"a register no value can take", [] { pseudo(OPC_REGASGP, {value(REG_EBP)}); }},
      {"every register held by a procedure-wide value", [] {
         pseudo(OPC_REGASGP, {value()});
         for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
           registerState[reg] = {newGlobalVirtualRegister(RC_DWORD), RS_PROCEDURE_VALUE, 0};
           registerState[reg].holder->currentRegister = reg;
           registerState[reg].holder->savedUseCount = 1;
         }
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          c.build();
          currentInstruction = lastInstruction();
          pseudoInstructionHandlers[currentInstruction->opcode - pseudoHandlerBase]();
        },
        testing::ExitedWithCode(16), "KJT4005")
        << c.what;
  }
}

TEST_F(RegisterPseudoTest, ResizeBetweenTwoValuesBecomesARealInstruction) {
  struct Case {
    int32_t mode;
    uint8_t sourceClass, opcode, destinationClass;
    uint8_t generatedClass = RC_DWORD;  // the destination's class as generated
  };
  const Case cases[] = {
      {RC_BYTE | 0x04, RC_BYTE, OPC_MOVZX, RC_DWORD},
      {RC_WORD | 0x08, RC_WORD, OPC_MOVSX, RC_DWORD},
      {RC_BYTE, RC_BYTE, OPC_MOV, RC_BYTE},  // a byte copy: the destination becomes a byte
      {RC_DWORD, RC_DWORD, OPC_MOV, RC_DWORD},
      {RC_WORD, RC_WORD, OPC_MOV, RC_WORD},  // unextended: a copy of the source's width
      {RC_DWORD | 0x04, RC_DWORD, OPC_MOV, RC_DWORD, RC_WORD},  // narrowing: nothing to extend
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* s = value(REG_NONE, c.sourceClass);
    VirtualRegister* d = value(REG_NONE, c.generatedClass);
    VirtualRegister* sum = value();
    define(sum);
    define(s);
    InstructionNode* node = resize(d, s, c.mode);
    add(sum, d);
    walk();
    EXPECT_EQ(node->opcode, c.opcode) << c.mode;
    EXPECT_EQ(node->displacement, 0);
    EXPECT_EQ(d->registerClass, c.destinationClass) << c.mode;
    EXPECT_NE(node->register1, 0);
    EXPECT_EQ(generalOf(node->physicalBase), generalOf(instructionPieceHead->next->register1));
    if (c.opcode == OPC_MOV) {
      EXPECT_EQ(classOfRegister(node->register1), classOfRegister(node->physicalBase)) << c.mode;
    }
    expectEveryReadFindsItsValue();
  }
}

TEST_F(RegisterPseudoTest, ResizeInPlace) {
  // v is a byte above the REGRSZ and a dword below it (mode: byte, zero-extend).
  SymbolEntry* label = newLabel(1, 0);
  struct Case {
    const char* what;
    uint8_t below;  // where v is below (its preferred register), or 0 to spill it
    int32_t mode;
    std::vector<uint8_t> repairOpcodes;
  };
  const Case cases[] = {
      {"in a byte register: MOVZX r,r", REG_EBX, RC_BYTE | 0x04, {OPC_MOVZX}},
      {"a plain resize inserts nothing", REG_EBX, RC_BYTE, {}},
      {"in ESI: to a byte register, extended back", REG_ESI, RC_BYTE | 0x08, {OPC_MOVSX}},
      {"spilled: its reload extends", 0, RC_BYTE | 0x08, {OPC_MOV, OPC_MOVSX}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* v = value(c.below ? c.below : REG_ECX);
    VirtualRegister* u = value();
    InstructionNode* definition = define(v);
    v->registerClass = RC_BYTE;  // as generated: the class before the size change
    resize(v, v, c.mode);
    v->registerClass = RC_DWORD;
    InstructionNode* between = define(u);
    appendInstruction(OPC_JE, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
    add(v, u);
    walk([&](InstructionNode* assigned) {
      if (!c.below && assigned == between) spillRegister(v->currentRegister);
    });
    std::vector<uint8_t> found;
    for (const InstructionNode* n : repairs()) found.push_back(n->opcode);
    EXPECT_EQ(found, c.repairOpcodes) << c.what;
    EXPECT_EQ(v->registerClass, RC_BYTE) << c.what;
    EXPECT_TRUE(v->registerFlags & VR_BYTE_ADDRESSABLE);
    EXPECT_LE(generalOf(definition->register1), REG_EDX) << c.what << ": a byte outside the byte registers";
    EXPECT_EQ(definition->register1, generalOf(definition->register1) + 16) << c.what;
    if (!c.below) {
      const InstructionNode* reload = repairs().front();
      EXPECT_EQ(reload->direction, 1) << "the store above";
      EXPECT_EQ(repairs().back()->opcode, OPC_MOVSX);
      EXPECT_EQ(repairs().back()->operandSize, 1);
    }
    if (c.below == REG_ESI) {
      EXPECT_EQ(repairs().front()->register1, REG_ESI);
      EXPECT_EQ(repairs().front()->physicalBase, definition->register1);
    }
    expectEveryReadFindsItsValue();
  }
}

// A value that is a dword above the REGRSZ and a byte below it (or keeps its class) needs
// no extension, whatever the mode's extension bits say: the low bytes are in place.
TEST_F(RegisterPseudoTest, ANarrowingResizeInPlaceExtendsNothing) {
  struct Case {
    int32_t mode;
    uint8_t belowClass;
  };
  for (const Case c : {Case{RC_DWORD | 0x04, RC_BYTE}, Case{RC_DWORD | 0x08, RC_WORD}, Case{RC_WORD | 0x04, RC_WORD}}) {
    TearDown();
    SetUp();
    VirtualRegister* v = value(REG_EBX);
    VirtualRegister* u = value(REG_NONE, c.belowClass);
    InstructionNode* definition = define(v);
    resize(v, v, c.mode);
    v->registerClass = c.belowClass;
    define(u);
    add(u, v);
    walk();
    EXPECT_TRUE(repairs().empty()) << c.mode;
    EXPECT_EQ(definition->register1, REG_EBX + 8 * (c.mode & 3)) << c.mode;
    expectEveryReadFindsItsValue();
  }
}

TEST_F(RegisterPseudoTest, DependenciesSetPreferencesAndCosts) {
  // EBX is preserved by the procedure's linkage and unused: 0x7FFF without a given cost.
  const LinkageRecord* linkage = linkageRecordFor(&procedure);
  ASSERT_TRUE(linkagePreservesRegister(linkage, REG_EBX));
  ASSERT_FALSE(linkagePreservesRegister(linkage, REG_ECX));
  resetRegisterState();
  InstructionNode* above = define(value());
  VirtualRegister* inEdx = value();
  VirtualRegister* holderPrefersEdi = value(REG_EDI);
  VirtualRegister* wide = newGlobalVirtualRegister(RC_DWORD);
  currentInstruction = above;
  vacateRegister(REG_EDX, inEdx);
  vacateRegister(REG_EAX, holderPrefersEdi);
  std::vector<VirtualRegister*> slots(13, nullptr);
  slots[REG_EAX] = inEdx;  // recorded for EAX, sitting in EDX while EAX prefers EDI elsewhere
  slots[REG_ESI] = wide;   // procedure-wide: keeps its preference
  slots[6 + REG_EDX] = reinterpret_cast<VirtualRegister*>(uintptr_t(40));
  slots[6 + REG_ESI] = reinterpret_cast<VirtualRegister*>(uintptr_t(0x12345));
  InstructionNode* node = appendInstruction(OPC_REGDEP, 0, KIND1_NONE, FirstOperand(), 0, nullptr, nullptr, 0);
  ImplicitOperands* implicit = attachImplicitOperands(node);
  for (int i = 0; i < 13; ++i) implicit->slots[i] = slots[i];
  currentInstruction = node;
  pseudoInstructionHandlers[OPC_REGDEP - pseudoHandlerBase]();
  EXPECT_EQ(currentInstruction, above);
  EXPECT_EQ(above->next, nullptr);
  EXPECT_EQ(inEdx->requiredRegister, REG_EAX);
  EXPECT_EQ(inEdx->secondPreferredRegister, REG_EDI);
  EXPECT_EQ(wide->requiredRegister, REG_NONE);
  const uint16_t expected[] = {0, 0, 0x7FFF, 0, 40, 0x7FFF, 0xFFFF};
  for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
    bool saved = linkagePreservesRegister(linkage, reg);
    uint16_t want = reg == REG_EDX || reg == REG_ESI ? expected[reg] : (saved ? 0x7FFF : 0);
    EXPECT_EQ(registerState[reg].preferenceCost, want) << int(reg);
  }
}

TEST_F(RegisterPseudoTest, SpillDemandPlacesOrTakesTheRankedVictim) {
  struct Case {
    const char* what;
    uint8_t firstOperand;
    int32_t preferredCount;
    uint8_t freeBefore, expected;
  };
  const Case cases[] = {
      {"the first listed holder", 0, 0, 0, REG_ECX},
      {"a preferred holder equal to its home", 0, 3, 0, REG_EDX},
      {"a home beyond the preferred ones does not count", 0, 2, 0, REG_ECX},
      {"a free register: nothing to spill", 0, 3, REG_EDI, 0},
      {"the register asked for, when free", REG_EDI, 0, REG_EDI, REG_EDI},
      {"the register asked for, when held", REG_EBX, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InstructionNode* above = define(value());
    currentInstruction = above;
    VirtualRegister* held[REG_ESI + 1] = {};
    for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) vacateRegister(reg, held[reg] = value());
    held[REG_EDX]->registerFlags |= VR_MEMORY_VALUE;
    if (c.freeBefore) {
      held[c.freeBefore]->currentRegister = REG_NONE;
      registerState[c.freeBefore] = {nullptr, RS_FREE, 0};
    }
    VirtualRegister* v = value();
    InstructionNode* node = appendRegisterInstruction(OPC_REGSPIL, c.firstOperand ? KIND1_REGISTER : KIND1_NONE,
                                                      FirstOperand(c.firstOperand ? v : nullptr), nullptr, v,
                                                      c.preferredCount);
    node->register1 = c.firstOperand;
    setImplicitOperand(node, 0, held[REG_ECX]);
    setImplicitOperand(node, 1, held[REG_EAX]);
    setImplicitOperand(node, 2, held[REG_EDX]);
    currentInstruction = node;
    pseudoInstructionHandlers[OPC_REGSPIL - pseudoHandlerBase]();
    EXPECT_EQ(currentInstruction, above) << c.what;
    EXPECT_EQ(v->currentRegister, c.expected) << c.what;
    if (c.expected && !c.freeBefore) {
      EXPECT_EQ(held[c.expected]->currentRegister, REG_NONE) << c.what << ": the victim left";
    }
    expectConsistentState();
  }
}

TEST_F(RegisterPseudoTest, TheTableByOpcode) {
  EXPECT_EQ(pseudoInstructionHandlers[0], nullptr);
  EXPECT_EQ(pseudoInstructionHandlers[OPC_REGASGP - pseudoHandlerBase], &placeRequiredRegisters);
  EXPECT_EQ(pseudoInstructionHandlers[OPC_REGDEP - pseudoHandlerBase], &applyRegisterDependencies);
  EXPECT_EQ(pseudoInstructionHandlers[OPC_REGRSZ - pseudoHandlerBase], &resizeRegisterValues);
  // REGASFP stays for the x87 pass, REGLOOP goes; the walk goes on above both.
  InstructionNode* above = define(value());
  InstructionNode* floatJoin = pseudo(OPC_REGASFP, {});
  InstructionNode* loop = pseudo(OPC_REGLOOP, {});
  currentInstruction = loop;
  pseudoInstructionHandlers[OPC_REGLOOP - pseudoHandlerBase]();
  EXPECT_EQ(currentInstruction, floatJoin);
  pseudoInstructionHandlers[OPC_REGASFP - pseudoHandlerBase]();
  EXPECT_EQ(currentInstruction, above);
  EXPECT_EQ(above->next, floatJoin);
  EXPECT_EQ(floatJoin->next, nullptr);
}

}  // namespace
