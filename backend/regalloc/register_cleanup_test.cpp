// The clean-up after register assignment on hand-made pieces of physical code: each case's
// piece is printed before and after the clean-up into one golden file. The register
// snapshots a case needs are set up as the assignment walk leaves them, last jump first.
#include "regalloc/register_cleanup.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "golden_files.h"
#include "regalloc/register_snapshots.h"
#include "regalloc/register_test_support.h"

namespace {

using Snapshot = std::array<uint8_t, 6>;  // EAX EBX ECX EDX EDI ESI

// Each case runs through run(), which builds a piece with the short builders, sets up its
// snapshots, and returns the text around one clean-up; a test joins these texts and compares them
// once. The builders append to the current instruction list and write physical register codes
// straight into the nodes, so no assignment runs. Instruction list, register states and snapshot
// array are shared by the cases, so run() resets the list before each build and SetUp and TearDown
// empty the snapshots.
class RegisterCleanupTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    clearRegisterSnapshots();
    label_.dataType = WDT_LABEL;
    function_ = callee(LINKAGE_CODE_SYSTEM);  // preserves EBX, EDI and ESI
  }
  void TearDown() override {
    clearRegisterSnapshots();
    RegisterWalkTest::TearDown();
  }

  static InstructionNode* physical(InstructionNode* n, uint8_t first, uint8_t second) {
    // The clean-up reads operand 1 from register1, and an operand-2 register or an address base
    // from physicalBase, so one helper serves both forms.
    n->register1 = first;
    n->physicalBase = second;
    return n;
  }
  // op r1,r2 between registers.
  static InstructionNode* rr(uint8_t opcode, uint8_t first, uint8_t second) {
    return physical(appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(), KIND2_REGISTER, nullptr, nullptr, 0),
                    first, second);
  }
  // op r,imm.
  static InstructionNode* ri(uint8_t opcode, uint8_t first, int32_t immediate) {
    return physical(
        appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(), OPK_IMMEDIATE, nullptr, nullptr, immediate), first,
        REG_NONE);
  }
  // op r,[base+disp] (direction 0) or op [base+disp],r (direction 1).
  static InstructionNode* rm(uint8_t opcode, uint8_t direction, uint8_t first, uint8_t base, int32_t displacement) {
    // The register stays operand 1 in both directions; only the direction tells a load from a
    // store, and a store gives no register new contents.
    return physical(
        appendInstruction(opcode, direction, KIND1_REGISTER, FirstOperand(), OPK_BASE_DISP, nullptr, nullptr, displacement),
        first, base);
  }
  static InstructionNode* one(uint8_t opcode) { return appendBare(opcode); }
  // A one-operand instruction on the register as its second operand, as the generators
  // build NEG, NOT, INC and DEC.
  static InstructionNode* unary(uint8_t opcode, uint8_t reg) {
    // Without an operand 1, writtenRegister falls through to the operand-2 register, which is how
    // the walk sees the write.
    return physical(appendInstruction(opcode, 1, KIND1_NONE, FirstOperand(), KIND2_REGISTER, nullptr, nullptr, 0),
                    REG_NONE, reg);
  }
  InstructionNode* jump(uint8_t opcode) { return appendJump(opcode, &label_); }
  void label() { appendLabel(&label_); }
  InstructionNode* callFunction() { return call(function_, {}); }

  // An entry of the snapshot array as the walk takes it, bytes as given.
  static void snapshot(const Snapshot& bytes) {
    for (auto& entry : registerState) entry = {};
    snapshotRegisters();
    for (uint8_t r = 1; r <= 6; ++r) registerState[r].state = bytes[r - 1];
    mergeRegisterSnapshot();
    // The states are cleared again so that one entry's bytes do not carry over into the next case
    // or entry.
    for (auto& entry : registerState) entry = {};
  }

  // The piece before and after the clean-up; snapshots in the order the walk took them.
  std::string run(const std::string& name, const std::function<void()>& build,
                  std::initializer_list<Snapshot> snapshots = {}) {
    releaseBlockRegisters();
    resetInstructionArena();
    build();
    for (const Snapshot& s : snapshots) snapshot(s);
    // The text before must be made here, since the clean-up changes the nodes in place.
    std::string text = "== " + name + "\n" + instructionListText(instructionPieceHead) + "-- after\n";
    cleanupAssignedPiece();
    // A leftover entry would shift the read position of the next case, which starts from the
    // snapshot count.
    EXPECT_EQ(registerSnapshotCount(), 0) << name;
    return text + instructionListText(instructionPieceHead);
  }

  SymbolEntry label_{};
  SymbolEntry* function_ = nullptr;
};

constexpr uint8_t EAX = REG_EAX, EBX = REG_EBX, ECX = REG_ECX, EDX = REG_EDX, EDI = REG_EDI, ESI = REG_ESI,
                  ESP = REG_ESP;

TEST_F(RegisterCleanupTest, MovesBetweenRegistersOfTheSameContentsGo) {
  std::string got;
  got += run("mov eax,ebx after mov ebx,eax", [&] {
    rr(OPC_MOV, EBX, EAX), rr(OPC_MOV, EAX, EBX), rr(OPC_ADD, ECX, EAX);
  });
  got += run("a copy of a copy, and mov r,r", [&] {
    // All four registers come to share EAX's number, so the third move and the self-move go; the
    // first two stay because they bring the value into ECX and EDX.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EDX, ECX), rr(OPC_MOV, EAX, EDX), rr(OPC_MOV, EBX, EBX);
  });
  got += run("the copy's source written in between", [&] {
    // EBX keeps number 1 while the ADD gives EAX a fresh one, so the move back is needed.
    rr(OPC_MOV, EBX, EAX), ri(OPC_ADD, EAX, 1), rr(OPC_MOV, EAX, EBX);
  });
  got += run("a byte write gives the register new contents", [&] {
    rr(OPC_MOV, EBX, EAX), rm(OPC_MOV, 0, REG_AL, ESI, 4), rr(OPC_MOV, EAX, EBX);
  });
  got += run("neg on the second operand writes it", [&] {
    rr(OPC_MOV, ECX, EBX), unary(OPC_NEG, ECX), rr(OPC_MOV, ECX, EBX);
  });
  got += run("cdq writes edx", [&] {
    rr(OPC_MOV, EDX, EBX), one(OPC_CDQ), rr(OPC_MOV, EBX, EDX);
  });
  got += run("xchg exchanges the contents", [&] {
    // After the exchange ECX carries EAX's number and EBX the old one of ECX: the move to ECX
    // goes, the move to EBX stays.
    rr(OPC_MOV, EBX, EAX), rr(OPC_XCHG, EBX, ECX), rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EBX, EAX);
  });
  got += run("across a call: clobbered registers kept, preserved ones go", [&] {
    // The call renumbers EAX, ECX and EDX, while EBX and ESI still share number 2.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, ESI, EBX), callFunction(), rr(OPC_MOV, EAX, ECX), rr(OPC_MOV, EBX, ESI);
  });
  got += run("across a label nothing is known", [&] {
    rr(OPC_MOV, EBX, EAX), label(), rr(OPC_MOV, EAX, EBX);
  });
  EXPECT_EQ(got, goldenText(CLEANUP_CASES "/contents.txt", got));
}

TEST_F(RegisterCleanupTest, ACopyRefilledAtOnceIsPropagatedToItsReads) {
  std::string got;
  // The third byte is ECX, the copy t in most cases below; the first is EAX, its source s.
  const Snapshot ecxRequired{1, 1, 2, 1, 0, 0}, ecxFree{1, 1, 0, 1, 0, 0}, ecxHeld{1, 1, 1, 1, 0, 0};
  got += run("reads renamed up to the copy's overwrite", [&] {
    // Becomes ADD EBX,EAX; MOV EAX,EDX; MOV ECX,5. The last move overwrites ECX unread, so the
    // scan finishes there.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), ri(OPC_MOV, ECX, 5);
  });
  got += run("direction 1 forms, the copy in an address", [&] {
    // In direction 1 operand 2 is written: these are MOV ECX,EAX and MOV EAX,EDX.
    physical(appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(), KIND2_REGISTER, nullptr, nullptr, 0), EAX,
             ECX);
    physical(appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(), KIND2_REGISTER, nullptr, nullptr, 0), EDX,
             EAX);
    // CL is renamed to AL, the same part of EAX. The last load both reads and writes ECX, so its
    // base becomes EAX but its destination stays ECX.
    rm(OPC_MOV, 0, EBX, ECX, 8), rm(OPC_MOV, 1, REG_CL, EDI, 0), rm(OPC_MOV, 0, ECX, ECX, 4);
  });
  got += run("and into movzx: ecx required at the end of the piece", [&] {
    // ECX must survive, so the AND becomes MOVZX ECX,AL, and MOV EAX,EDX follows it.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_MOV, EBX, ECX), ri(OPC_AND, ECX, 0xFF);
  }, {ecxRequired});
  got += run("and into movzx: ecx free at the end of the piece", [&] {
    // With ECX free the AND is simply renamed to EAX, whose result the moved refill then
    // overwrites.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_MOV, EBX, ECX), ri(OPC_AND, ECX, 0xFF);
  }, {ecxFree});
  got += run("and 0ffffh into movzx from the word", [&] {
    rr(OPC_MOV, EDX, EBX), rr(OPC_MOV, EBX, ESI), ri(OPC_AND, EDX, 0xFFFF);
  }, {Snapshot{1, 1, 1, 2, 1, 1}});
  got += run("and 0ffh with the flags read after it", [&] {
    // The JE reads the flags the AND sets, and MOVZX sets none, so there is no candidate. The JE
    // takes the held entry, the piece end the required one, and nothing changes.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), ri(OPC_AND, ECX, 0xFF), jump(OPC_JE);
  }, {ecxRequired, ecxHeld});
  got += run("a self-move takes the copy back", [&] {
    // The self-move becomes MOV ECX,EAX and the refill lands right behind it, before the ADD that
    // needs the refilled EAX.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), rr(OPC_MOV, ECX, ECX), ri(OPC_ADD, EAX, 1);
  }, {ecxRequired});
  got += run("the refill does not write the copied register", [&] {
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EDX, EAX), rr(OPC_ADD, EBX, ECX);
  });
  got += run("cdq reads the copied register", [&] {
    // CDQ reads EAX, which must already hold the refill there, so the refill cannot move past it.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EBX), one(OPC_CDQ), rr(OPC_ADD, ESI, ECX);
  });
  got += run("esi has no byte register", [&] {
    rr(OPC_MOV, ECX, ESI), rr(OPC_MOV, ESI, EBX), rr(OPC_ADD, REG_AL, REG_CL), ri(OPC_MOV, ECX, 0);
  });
  got += run("the refill's source written: later reads stay", [&] {
    // Once EDX changes, the refill can no longer move down, yet ECX is read again. The scan closes
    // with nothing to restore ECX, so even the first read keeps its register.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), ri(OPC_ADD, EDX, 1), rr(OPC_ADD, ESI, ECX),
        ri(OPC_MOV, ECX, 0);
  });
  got += run("a call that clobbers the copy ends the range", [&] {
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), callFunction(), rr(OPC_MOV, ECX, EAX);
  });
  got += run("a call that keeps the copy but clobbers the refill", [&] {
    // ESI outlives the call but EAX does not, so ESI is still needed after it and the piece stays
    // as it is.
    rr(OPC_MOV, ESI, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ESI), callFunction(), rr(OPC_ADD, EDI, ESI);
  });
  got += run("a jump where the copy is free ends the range", [&] {
    // The refill lands between the ADD and the JNE, which is harmless to the condition because MOV
    // leaves the flags alone.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JNE), ri(OPC_MOV, ECX, 0);
  }, {ecxFree});
  got += run("a conditional jump where the copy is held goes on", [&] {
    // Both reads are renamed, and the refill moves past the jump to stand after the second ADD.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JNE), rr(OPC_ADD, EDI, ECX),
        ri(OPC_MOV, ECX, 0);
  }, {ecxHeld});
  got += run("a jump where the copy is required", [&] {
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JNE), ri(OPC_MOV, ECX, 0);
  }, {ecxRequired});
  // Taken backwards: the second jump's entry first, the first jump's last.
  got += run("past a first jump, the second jump's snapshot is read", [&] {
    // The walk steps its read position from 2 to 1 at the JE, so the scan takes entry 0, the free
    // one, at the JNE; the required entry would have stopped the propagation.
    jump(OPC_JE), rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JNE),
        ri(OPC_MOV, ECX, 0);
  }, {ecxFree, ecxRequired});
  got += run("an unconditional jump that the copy is held across", [&] {
    // The same held byte that lets a conditional jump pass closes the range here, since the code
    // at the target may rely on ECX.
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JMP);
  }, {ecxHeld});
  got += run("a jump without a snapshot", [&] {
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), jump(OPC_JNE), ri(OPC_MOV, ECX, 0);
  });
  got += run("a label inside the range", [&] {
    rr(OPC_MOV, ECX, EAX), rr(OPC_MOV, EAX, EDX), rr(OPC_ADD, EBX, ECX), label(), rr(OPC_ADD, EDI, ECX),
        ri(OPC_MOV, ECX, 0);
  });
  EXPECT_EQ(got, goldenText(CLEANUP_CASES "/copies.txt", got));
}

TEST_F(RegisterCleanupTest, ClearingXorsStackAdjustmentsAndSteppedAddresses) {
  std::string got;
  got += run("xor before a byte load masked to its byte", [&] {
    rr(OPC_XOR, EAX, EAX), rm(OPC_MOV, 0, REG_AL, EBX, 4), ri(OPC_AND, EAX, 0xFF);
  });
  got += run("xor before a word load masked to its word", [&] {
    // The mask 7FFFh has no bit outside the word's FFFFh, so the XOR goes.
    rr(OPC_XOR, EDX, EDX), rm(OPC_MOV, 0, REG_DX, EBX, 4), ri(OPC_AND, EDX, 0x7FFF);
  });
  got += run("xor before a byte load, the mask wider than the byte", [&] {
    // Bit 8 of 1FFh lies outside AL; without the XOR it would keep whatever AH held.
    rr(OPC_XOR, EAX, EAX), rm(OPC_MOV, 0, REG_AL, EBX, 4), ri(OPC_AND, EAX, 0x1FF);
  });
  got += run("xor before a byte load addressed through the register", [&] {
    // The load's address needs the zero in EAX, so the XOR stays although the mask fits.
    rr(OPC_XOR, EAX, EAX), rm(OPC_MOV, 0, REG_AL, EAX, 4), ri(OPC_AND, EAX, 0xFF);
  });
  got += run("stack adjustments merged", [&] {
    // The first SUB gathers 8 - 4 + 12 = 16 across the plain move; the PUSH ends the merging and
    // the last ADD stays on its own.
    ri(OPC_SUB, ESP, 8), rr(OPC_MOV, EAX, EBX), ri(OPC_ADD, ESP, 4), ri(OPC_SUB, ESP, 12), one(OPC_PUSH),
        ri(OPC_ADD, ESP, 4);
  });
  got += run("stack adjustments apart around a store through esp", [&] {
    // Merging across the store would change ESP before it and so move the address it writes.
    ri(OPC_SUB, ESP, 8), rm(OPC_MOV, 1, EAX, ESP, 4), ri(OPC_ADD, ESP, 4);
  });
  got += run("stack adjustments apart around a call", [&] {
    ri(OPC_SUB, ESP, 8), callFunction(), ri(OPC_ADD, ESP, 8);
  });
  got += run("lea by one of the same contents, flags dead", [&] {
    // The first two become INC EAX and DEC EBX, the second because the move gave EBX the contents
    // of ECX. EDX holds something else, so the last LEA stays.
    rm(OPC_LEA, 0, EAX, EAX, 1), rr(OPC_MOV, EBX, ECX), rm(OPC_LEA, 0, EBX, ECX, -1), rm(OPC_LEA, 0, EDX, ECX, 1);
  });
  got += run("lea by one with the flags read after it", [&] {
    // INC would set the zero flag that the JE tests, while LEA leaves it alone.
    rm(OPC_LEA, 0, EAX, EAX, 1), jump(OPC_JE);
  }, {Snapshot{}});
  got += run("lea by two", [&] {
    rm(OPC_LEA, 0, EAX, EAX, 2);
  });
  EXPECT_EQ(got, goldenText(CLEANUP_CASES "/patterns.txt", got));
}

}  // namespace
