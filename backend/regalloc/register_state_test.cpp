// Register state of the backward walk on hand-made pieces: the choice of a register, the
// moves, exchanges, spills and reloads that free one, the operand assignment of ordinary
// instructions (LEA into ADD, redundant reloads, stores into a slot), and, under more
// pressure than there are registers, a simulation of the assigned code that checks every
// read finds its value.
#include "regalloc/register_state.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "regalloc/register_test_support.h"

namespace {

class RegisterStateTest : public RegisterWalkTest {};

TEST_F(RegisterStateTest, FreeRegisterChoiceAndItsTies) {
  // findFreeRegister takes the higher-numbered of equal costs, pickFreeRegister the lower.
  EXPECT_EQ(findFreeRegister(RC_DWORD), REG_ESI);
  EXPECT_EQ(findFreeRegister(RC_BYTE), REG_EDX);
  VirtualRegister* v = value();
  EXPECT_EQ(pickFreeRegister(v, 6), REG_EAX);
  excludedRegister = REG_ESI;
  EXPECT_EQ(findFreeRegisterExcept(RC_DWORD), REG_EDI);

  struct Case {
    uint8_t preferred, second, occupied;
    uint16_t costOfPreferred;
    uint8_t expected;
  };
  const Case cases[] = {
      {REG_ECX, 0, 0, 7, REG_ECX},         // a free preferred register wins over a cheaper one
      {REG_EBX, REG_EDI, REG_EBX, 0, REG_EDI},  // the second preference when the first is held
      {REG_EBX, REG_EDI, 0, 0, REG_EBX},
      {0, REG_EDX, 0, 0, REG_EDX},
      {REG_ESI, 0, 0, 0, REG_EAX},          // beyond the limit of 4: the cheapest of the rest
      {REG_AX + 3, 0, 0, 0, REG_EDX},       // a preference given in the value's class: DX
      {REG_AL + 1, REG_CL, REG_EBX, 0, REG_ECX},  // BL held: the second, CL
  };
  for (const Case& c : cases) {
    for (auto& entry : registerState) entry = {};
    v->requiredRegister = c.preferred;
    v->secondPreferredRegister = c.second;
    registerState[c.preferred].preferenceCost = c.costOfPreferred;
    if (c.occupied) vacateRegister(c.occupied, value());
    EXPECT_EQ(pickFreeRegister(v, c.preferred == REG_ESI ? 4 : 6), c.expected) << int(c.preferred);
  }
}

TEST_F(RegisterStateTest, PreferenceCostsFollowTheProcedureLinkage) {
  const LinkageRecord* linkage = linkageRecordFor(&procedure);
  procedureFrame.prologueCount = 1;
  procedureFrame.epilogueCount = 2;  // a preserved register used at most 3 times costs a save
  registerUseCounters[REG_EDI] = 3;
  registerUseCounters[REG_ESI] = 4;
  VirtualRegister* held = value();
  vacateRegister(REG_EBX, held);
  uint32_t givenUp = registerUseCounters[REG_NONE];
  resetRegisterState();
  EXPECT_EQ(held->currentRegister, REG_NONE);
  EXPECT_EQ(registerState[REG_EBX].holder, nullptr);
  EXPECT_EQ(registerUseCounters[REG_NONE], givenUp + 1);
  for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
    bool saved = linkagePreservesRegister(linkage, reg) && reg != REG_ESI;
    EXPECT_EQ(registerState[reg].preferenceCost, saved ? 1 : 0) << int(reg);
  }
  EXPECT_EQ(registerState[REG_EBX].preferenceCost, 1);
}

TEST_F(RegisterStateTest, VictimsByMemoryHomeAndNextReference) {
  // Six held registers; the instructions above the current one reference some holders.
  VirtualRegister* v[7];
  for (int reg = 1; reg <= 6; ++reg) v[reg] = value();
  for (int reg = 1; reg <= 6; ++reg) twoRegisters(OPC_ADD, v[reg], v[reg]);  // distances 6..1
  currentInstruction = movImmediate(value(), 0);
  for (uint8_t reg = 1; reg <= 6; ++reg) vacateRegister(reg, v[reg]);
  int distance = 0;
  EXPECT_EQ(referencedNearby(v[1], &distance), 0);
  EXPECT_EQ(distance, 6);
  // Every holder referenced, none with a home: the farthest reference goes.
  EXPECT_EQ(pickFreeRegister(value(), 6), REG_EAX);
  // Referenced nearby, a holder equal to its home goes before one without.
  v[3]->registerFlags |= VR_MEMORY_VALUE;
  EXPECT_EQ(pickFreeRegister(value(), 6), REG_ECX);
  // Not referenced nearby: no home beats a referenced home, a home beats no home.
  auto unreference = [](InstructionNode* n) { n->operand1.reg = n->base = value(); };
  unreference(currentInstruction->prev);  // ESI's holder no longer referenced
  EXPECT_EQ(pickFreeRegister(value(), 6), REG_ESI);
  unreference(instructionPieceHead->next);  // EBX's neither; give it a home
  v[2]->registerFlags |= VR_MEMORY_VALUE;
  EXPECT_EQ(pickFreeRegister(value(), 6), REG_EBX);
  // Locked, blocked and procedure-wide holders are never victims.
  for (uint8_t reg = 1; reg <= 6; ++reg) registerState[reg].state = reg % 2 ? RS_LOCKED : RS_PROCEDURE_VALUE;
  EXPECT_EQ(pickFreeRegister(value(), 6), REG_NONE);
  for (uint8_t reg = 1; reg <= 6; ++reg) registerState[reg].state = RS_BLOCK_VALUE;
}

TEST_F(RegisterStateTest, SpillsGoHomeOrToARecycledSlot) {
  SymbolEntry* x = local(-8);
  currentInstruction = movImmediate(value(), 0);
  VirtualRegister* variable = homed(x);
  VirtualRegister* computed = value();
  vacateRegister(REG_EAX, variable);
  vacateRegister(REG_ECX, computed);
  uint32_t givenUp = registerUseCounters[REG_NONE];

  spillRegister(REG_EAX);  // back to its own home: a reload, no slot
  const InstructionNode* reload = currentInstruction->next;
  EXPECT_EQ(reload->opcode, OPC_MOV);
  EXPECT_EQ(reload->register1, REG_EAX);
  EXPECT_EQ(reload->kind2, OPK_BASE_DISP);
  EXPECT_EQ(reload->physicalBase, REG_EBP);
  EXPECT_EQ(reload->displacement, -8);
  EXPECT_EQ(variable->registerFlags & (VA_RELOADED | VA_HOME_RELOAD | VA_SPILLED), VA_RELOADED | VA_HOME_RELOAD);
  EXPECT_EQ(variable->spillSlot, nullptr);

  spillRegister(REG_ECX);  // a computed value goes to a 4-byte temporary
  auto* slot = static_cast<RegisterSpillSlot*>(computed->spillSlot);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(computed->registerFlags & VA_SPILLED);
  EXPECT_EQ(slot->temporary->size, 4u);
  EXPECT_EQ(slot->reload, currentInstruction->next);
  EXPECT_EQ(slot->reload->displacement, slot->temporary->offset);
  EXPECT_EQ(registerUseCounters[REG_NONE], givenUp + 2);
  EXPECT_EQ(registerState[REG_EAX].holder, nullptr);
  EXPECT_EQ(registerState[REG_ECX].holder, nullptr);

  // The store into the free register releases the slot, which the next spill reuses.
  storeSpilledValue(REG_EDX, computed);
  const InstructionNode* store = currentInstruction->next;
  EXPECT_EQ(store->opcode, OPC_MOV);
  EXPECT_EQ(store->direction, 1);
  EXPECT_EQ(store->register1, REG_EDX);
  EXPECT_EQ(store->symbol, slot->temporary);
  EXPECT_EQ(computed->currentRegister, REG_EDX);
  EXPECT_FALSE(computed->registerFlags & VA_SPILLED);
  EXPECT_EQ(newRegisterSpillSlot(), slot);
  releaseRegisterSpillSlot(slot);
  const SymbolEntry* temporary = slot->temporary;
  // At the procedure's end the free slots go back to the pool; the next procedure's
  // slots are its own temporaries.
  releaseProcedureRegisters();
  RegisterSpillSlot* fresh = newRegisterSpillSlot();
  EXPECT_NE(fresh->temporary, temporary);
  EXPECT_EQ(fresh->reload, nullptr);
}

TEST_F(RegisterStateTest, StoreOverAHolderWithoutHomeExchangesAndHandsItTheSlot) {
  currentInstruction = movImmediate(value(), 0);
  VirtualRegister* spilled = value();
  VirtualRegister* holder = value();
  vacateRegister(REG_EBX, spilled);
  spillRegister(REG_EBX);
  auto* slot = static_cast<RegisterSpillSlot*>(spilled->spillSlot);
  vacateRegister(REG_EBX, holder);
  storeSpilledValue(REG_EBX, spilled);
  EXPECT_EQ(currentInstruction->next->opcode, OPC_XCHG);
  EXPECT_EQ(spilled->currentRegister, REG_EBX);
  EXPECT_EQ(holder->currentRegister, REG_NONE);
  EXPECT_TRUE(holder->registerFlags & VA_SPILLED);
  EXPECT_EQ(holder->spillSlot, slot);
  EXPECT_EQ(slot->reload, nullptr);  // the exchange itself brings the holder back
}

TEST_F(RegisterStateTest, MovingIntoAnotherValuesRegisterIsOneExchange) {
  currentInstruction = movImmediate(value(), 0);
  VirtualRegister* a = value();
  VirtualRegister* b = value();
  vacateRegister(REG_EAX, a);
  vacateRegister(REG_EBX, b);
  vacateRegister(REG_EBX, a);
  ASSERT_EQ(instructions().size(), 2u);
  const InstructionNode* exchange = currentInstruction->next;
  EXPECT_EQ(exchange->opcode, OPC_XCHG);
  EXPECT_EQ(exchange->register1, REG_EBX);
  EXPECT_EQ(exchange->physicalBase, REG_EAX);
  EXPECT_EQ(a->currentRegister, REG_EBX);
  EXPECT_EQ(b->currentRegister, REG_EAX);
  expectConsistentState();

  // Into a free register: one move back into the old one; a byte holder is moved away.
  VirtualRegister* byteHolder = value(RC_BYTE);
  vacateRegister(REG_ECX, a);
  EXPECT_EQ(currentInstruction->next->opcode, OPC_MOV);
  EXPECT_EQ(currentInstruction->next->register1, REG_EBX);
  EXPECT_EQ(currentInstruction->next->physicalBase, REG_ECX);
  vacateRegister(REG_EDX, byteHolder);
  vacateRegister(REG_EDX, a);
  EXPECT_EQ(a->currentRegister, REG_EDX);
  EXPECT_TRUE(byteHolder->currentRegister >= REG_EAX && byteHolder->currentRegister <= REG_EDX);
  expectConsistentState();
}

TEST_F(RegisterStateTest, EvictionAndStringRegisters) {
  currentInstruction = movImmediate(value(), 0);
  VirtualRegister* a = value();
  VirtualRegister* b = value();
  VirtualRegister* c = value();
  vacateRegister(REG_ESI, b);
  vacateRegister(REG_EDI, a);
  bindStringRegisters(REG_ESI, REG_EDI, a, b, c);
  EXPECT_EQ(a->currentRegister, REG_ESI);
  EXPECT_EQ(b->currentRegister, REG_EDI);
  EXPECT_EQ(c->currentRegister, REG_ECX);
  EXPECT_EQ(withOpcode(OPC_XCHG).size(), 1u);
  EXPECT_EQ(withOpcode(OPC_MOV).size(), 1u);  // the instruction itself: c had no register
  expectConsistentState();

  // A locked register's holder moves to a register of its own, locked too.
  registerState[REG_ECX].state = RS_LOCKED;
  evictRegister(REG_ECX, RC_DWORD);
  EXPECT_EQ(registerState[REG_ECX].holder, nullptr);
  ASSERT_NE(c->currentRegister, REG_NONE);
  EXPECT_EQ(registerState[c->currentRegister].state, RS_LOCKED);
  registerState[c->currentRegister].state = RS_BLOCK_VALUE;
  // With no register free the holder is spilled.
  for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg)
    if (!registerState[reg].holder) vacateRegister(reg, value());
  evictRegister(REG_ESI, RC_DWORD);
  EXPECT_EQ(a->currentRegister, REG_NONE);
  EXPECT_TRUE(a->registerFlags & VA_SPILLED);
  expectConsistentState();
}

TEST_F(RegisterStateTest, ReleaseUseAndFlagLiveness) {
  InstructionNode* definition = movImmediate(value(), 0);
  currentInstruction = definition;
  VirtualRegister* v = value();
  v->savedUseCount = 2;
  v->definingInstruction = definition;
  vacateRegister(REG_EAX, v);
  registerState[REG_EAX].state = RS_LOCKED;
  releaseUse(v, REG_EAX, RS_BLOCK_VALUE);
  EXPECT_EQ(registerState[REG_EAX].state, RS_BLOCK_VALUE);
  EXPECT_TRUE(v->registerFlags & VR_MEMORY_VALUE);  // equals its memory from its definition up
  releaseUse(v, REG_EAX, RS_BLOCK_VALUE);
  EXPECT_EQ(registerState[REG_EAX].holder, nullptr);
  EXPECT_EQ(v->currentRegister, REG_NONE);

  SymbolEntry* label = newLabel(1, 0);
  struct Case {
    std::vector<uint8_t> after;
    int dead;
  };
  const Case cases[] = {
      {{}, 1}, {{OPC_JE}, 0}, {{OPC_ADD}, 1}, {{OPC_MOV, OPC_JE}, 0},
      {{OPC_MOV, OPC_CMP, OPC_JE}, 1}, {{OPC_ADC}, 0},
  };
  for (const Case& c : cases) {
    resetInstructionList();
    InstructionNode* first = movImmediate(value(), 0);
    for (uint8_t opcode : c.after)
      appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
    EXPECT_EQ(flagsDeadAfter(first), c.dead) << c.after.size();
  }
}

TEST_F(RegisterStateTest, LeaWhoseBaseDiesBecomesAnAddWhenFlagsAreDead) {
  SymbolEntry* label = newLabel(1, 0);
  struct Case {
    int32_t displacement;
    bool flagsLive;
    uint8_t opcode, kind2;
  };
  const Case cases[] = {
      {4, false, OPC_ADD, OPK_IMMEDIATE},
      {1, false, OPC_INC, OPK_NONE},
      {-1, false, OPC_DEC, OPK_NONE},
      {4, true, OPC_LEA, OPK_BASE_DISP},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* b = value();
    VirtualRegister* r = value();
    movImmediate(b, 5);
    InstructionNode* node = lea(r, b, c.displacement);
    if (c.flagsLive) appendInstruction(OPC_JE, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
    InstructionNode* use = twoRegisters(OPC_MOV, value(), r);
    walk();
    EXPECT_EQ(node->opcode, c.opcode) << c.displacement;
    EXPECT_EQ(node->kind2, c.kind2) << c.displacement;
    EXPECT_EQ(instructions().size(), c.flagsLive ? 4u : 3u);
    EXPECT_EQ(use->physicalBase, node->register1) << "r is read where it was computed";
    if (c.opcode == OPC_LEA) {
      EXPECT_EQ(node->physicalBase, instructionPieceHead->register1);
      continue;
    }
    EXPECT_EQ(instructionPieceHead->register1, node->register1) << "b is defined in r's register";
    EXPECT_EQ(node->operand1.reg, b);
    if (c.opcode == OPC_ADD) {
      EXPECT_EQ(node->displacement, 4);
    }
  }
}

TEST_F(RegisterStateTest, BaseAndIndexLeaAddsTheOtherRegister) {
  VirtualRegister* b = value();
  VirtualRegister* x = value();
  VirtualRegister* r = value();
  movImmediate(x, 2);
  movImmediate(b, 5);
  InstructionNode* node = appendInstruction(OPC_LEA, 0, KIND1_REGISTER, FirstOperand(r), OPK_BASE_INDEX,
                                            nullptr, b, 0);
  node->index = x;
  ++x->useCount;
  InstructionNode* use = twoRegisters(OPC_MOV, value(), r);
  walk();
  EXPECT_EQ(node->opcode, OPC_ADD);
  EXPECT_EQ(node->kind2, KIND2_REGISTER);
  EXPECT_EQ(node->operand1.reg, b);
  EXPECT_EQ(node->base, x);
  EXPECT_EQ(node->physicalIndex, REG_NONE);
  EXPECT_EQ(use->physicalBase, node->register1);
  EXPECT_EQ(instructionPieceHead->register1, node->physicalBase) << "x added from its register";
  EXPECT_EQ(instructionPieceHead->next->register1, node->register1) << "b defined in r's register";
}

TEST_F(RegisterStateTest, ARedundantReloadOfTheSameHomeDisappears) {
  SymbolEntry* x = local(-12);
  VirtualRegister* v = homed(x);
  VirtualRegister* w = value();
  VirtualRegister* u = value();
  InstructionNode* original = load(v, x);
  InstructionNode* between = movImmediate(u, 1);
  movImmediate(w, 0);
  twoRegisters(OPC_ADD, w, u);
  twoRegisters(OPC_ADD, w, v);
  // Pressure at the instruction between sends v back to its home there.
  walk([&](InstructionNode* assigned) {
    if (assigned == between) spillRegister(v->currentRegister);
  });
  for (const InstructionNode* n : instructions()) EXPECT_NE(n, original);
  EXPECT_EQ(instructionPieceHead, between);
  EXPECT_EQ(v->savedUseCount, 0);
  ASSERT_EQ(withOpcode(OPC_MOV).size(), 3u);  // u's, the reload from the home, w's
  expectEveryReadFindsItsValue();
}

TEST_F(RegisterStateTest, SevenComputedValuesTakeOneStoreAndOneReload) {
  VirtualRegister* v[7];
  for (auto*& each : v) movImmediate(each = value(), 1);
  for (int i = 0; i < 6; ++i) twoRegisters(OPC_ADD, v[6], v[i]);
  walk();
  int stores = 0, reloads = 0;
  for (const InstructionNode* n : withOpcode(OPC_MOV)) {
    if (n->operand1.reg) continue;
    (n->direction ? stores : reloads)++;
    EXPECT_EQ(n->kind2, OPK_BASE_DISP);
    EXPECT_TRUE(n->symbol && (n->symbol->symbolFlags & SYM_TEMPORARY));
  }
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(reloads, 1);
  expectEveryReadFindsItsValue();
}

TEST_F(RegisterStateTest, UnderHeavyPressureNoRegisterHoldsTwoLiveValues) {
  // Twelve values (variables, computed dwords and bytes), all live at once, then used in
  // orders that keep forcing spills, reloads, moves and exchanges; the state is checked
  // after every step of the walk and the assigned code is run on tokens.
  constexpr int count = 12;
  for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
    TearDown();
    SetUp();
    VirtualRegister* v[count];
    for (int i = 0; i < count; ++i) {
      if (i % 3 == 0) {
        SymbolEntry* home = local(-4 * (i + 1));
        load(v[i] = homed(home), home);
      } else {
        movImmediate(v[i] = value(i % 4 == 1 ? RC_BYTE : RC_DWORD), i);
      }
    }
    // Only computed values are written again: a variable's copy stays equal to its home.
    auto computed = [&](uint32_t i) { return v[i % 3 == 0 ? i + 1 : i]; };
    uint32_t state = seed;
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < 40; ++i) {
      uint32_t a = next() % count, b = i % 9 == 0 ? a : next() % count;
      twoRegisters(OPC_ADD, computed(a), b == a ? computed(a) : v[b]);
    }
    for (int i = 0; i < count; ++i) twoRegisters(OPC_ADD, computed(i), v[(i * 7 + 3) % count]);
    walk();
    expectEveryReadFindsItsValue();
    int slotStores = 0;
    for (const InstructionNode* n : instructions()) {
      slotStores += !n->operand1.reg && n->direction == 1;
      if (n->kind1 == KIND1_REGISTER && n->operand1.reg && (n->operand1.reg->registerFlags & VR_BYTE_ADDRESSABLE)) {
        EXPECT_LE(generalOf(n->register1), REG_EDX) << "a byte value outside the byte registers";
      }
      if (n->kind2 == KIND2_REGISTER && n->base) {
        EXPECT_NE(generalOf(n->physicalBase), 0) << "an unassigned second operand";
      }
    }
    EXPECT_GT(slotStores, 0) << "the pressure spills, seed " << seed;
    if (HasFailure()) return;
  }
}

TEST_F(RegisterStateTest, SpilledValueDefinedByAMoveStoresStraightIntoItsSlot) {
  VirtualRegister* b = value();
  VirtualRegister* v = value();
  movImmediate(b, 3);
  InstructionNode* copy = twoRegisters(OPC_MOV, v, b);
  InstructionNode* between = movImmediate(value(), 1);
  twoRegisters(OPC_ADD, b, v);
  walk([&](InstructionNode* assigned) {
    if (assigned == between) spillRegister(v->currentRegister);
  });
  EXPECT_EQ(copy->direction, 1);
  EXPECT_EQ(copy->kind2, OPK_BASE_DISP);
  EXPECT_EQ(copy->operand1.reg, b);
  EXPECT_EQ(copy->physicalBase, REG_EBP);
  EXPECT_TRUE(copy->symbol->symbolFlags & SYM_TEMPORARY);
  EXPECT_EQ(withOpcode(OPC_MOV).size(), 4u);  // b's, the store, between's, the reload
}

TEST_F(RegisterStateTest, AReloadedValueWithNoRegisterFreeIsReadFromItsHome) {
  // v was reloaded from its home below; every register is taken when its last reference
  // comes: a register second operand becomes the home, and a register destination loads
  // the home itself (the instruction reversed).
  for (uint8_t direction : {0, 1}) {
    TearDown();
    SetUp();
    SymbolEntry* x = local(-16);
    VirtualRegister* v = homed(x);
    VirtualRegister* other = value();
    InstructionNode* node =
        direction ? appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(v), KIND2_REGISTER, nullptr, other, 0)
                  : twoRegisters(OPC_ADD, other, v);
    currentInstruction = node;
    saveUseCounts();
    v->registerFlags |= VA_RELOADED;
    other->savedUseCount = 2;
    vacateRegister(REG_EBX, other);
    for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg)
      if (!registerState[reg].holder) vacateRegister(reg, value());
    assignOperandRegisters();
    EXPECT_EQ(node->direction, 0);
    EXPECT_EQ(node->operand1.reg, other);
    EXPECT_EQ(node->register1, REG_EBX);
    EXPECT_EQ(node->kind2, OPK_BASE_DISP);
    EXPECT_EQ(node->physicalBase, REG_EBP);
    EXPECT_EQ(node->displacement, -16);
    EXPECT_EQ(registerState[REG_EBP].state, RS_RESERVED);
    EXPECT_EQ(v->currentRegister, REG_NONE);
    EXPECT_EQ(instructions().size(), 1u) << "nothing to repair";
    expectConsistentState();
  }
}

TEST_F(RegisterStateTest, AnImpossibleDemandIsAnInternalError) {
  // Every register held by a procedure-wide value: nothing can be freed for v.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        currentInstruction = movImmediate(value(), 0);
        for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
          vacateRegister(reg, newGlobalVirtualRegister(RC_DWORD));
          registerState[reg].state = RS_PROCEDURE_VALUE;
        }
        currentInstruction->operand1.reg->savedUseCount = 2;
        assignOperandRegisters();
      },
      testing::ExitedWithCode(16), "KJT4005");
}

}  // namespace
