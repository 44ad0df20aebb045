// The check of an assigned piece on hand-made pieces in physical registers: which reads
// it finds undefined (at a procedure's entry, after a call, around divisions and the
// idioms that define a register), and the virtual registers and pseudo-instructions left.
#include "assignment_check.h"
#include "estimate_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "model/compilation_state.h"
#include "model/wcode_node.h"
#include "regalloc/register_test_support.h"

namespace {

// Fixture for pieces written straight into the instruction list: the builders append at
// instructionListTail, and check() walks from instructionPieceHead to that tail. The callee and
// the block are members because instructions and currentBlock keep pointers to them until the
// check has run.
class AssignmentCheckTest : public RegisterWalkTest {
 public:
  // opcode first,second in physical registers (0: no such operand).
  static InstructionNode* raw(uint8_t opcode, uint8_t first, uint8_t second = REG_NONE) {
    // The first register is the destination: MOV ECX, ESP defines ECX. A zero register leaves its
    // operand kind at none, and for DIV or IDIV a missing first operand is what selects the
    // EDX:EAX or AX rules in addAccumulatorUse.
    return insertRawInstruction(instructionListTail, opcode, 0, first ? KIND1_REGISTER : KIND1_NONE, first,
                                second ? KIND2_REGISTER : uint8_t(OPK_NONE), nullptr, second, 0);
  }
  static InstructionNode* bare(uint8_t opcode) { return raw(opcode, REG_NONE); }
  // Slot 0 stands for the result and makes the call define its return register; slot 1 stands for
  // the first argument and makes it read the linkage's first argument register. An empty slot
  // causes neither. Each use rewrites the one callee_, so two calls in a piece would share the
  // linkage set last.
  InstructionNode* callOf(uint8_t linkage, bool result, VirtualRegister* argument = nullptr) {
    callee_.linkage = linkage;
    callee_.storageClass = STORAGE_EXTERNAL_REFERENCE;
    InstructionNode* n = appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, &callee_, nullptr, 0);
    // The slots are written through implicitOperands just below, so it has to be attached first.
    attachImplicitOperands(n);
    if (result) n->implicitOperands->slots[0] = value();
    n->implicitOperands->slots[1] = argument;
    return n;
  }
  // The piece number alone selects the starting set: 1 takes the registers defined at the
  // procedure's entry, any other number those of a block start.
  static std::string check(int piece) { return checkAssignedPiece(instructionPieceHead, instructionListTail, piece); }
  SymbolEntry callee_{};
  BasicBlock block_{};
};

TEST_F(AssignmentCheckTest, ReadsOfRegistersNothingDefines) {
  struct Case {
    const char* what;
    int piece;
    uint8_t procedureLinkage;
    std::function<void(AssignmentCheckTest&)> build;
    // Each name is followed by a space. Within one instruction the order is that of the register
    // codes, not of the operands, so ADD EDX, EBX gives "EBX EDX ".
    std::string faults;  // the registers reported, in order
  };
  const Case cases[] = {
      {"entry: the arguments and the callers' registers", 1, LINKAGE_CODE_OPTLINK,
       [](AssignmentCheckTest&) { raw(OPC_ADD, REG_EDX, REG_EBX), raw(OPC_MOV, REG_EAX, REG_ECX); }, ""},
      {"a later piece starts with ESP and EBP only", 2, LINKAGE_CODE_OPTLINK,
       [](AssignmentCheckTest&) { raw(OPC_MOV, REG_EBP, REG_ESP), raw(OPC_ADD, REG_EDX, REG_EBX); }, "EBX EDX "},
      {"a later piece also starts with the registers its block binds to variables", 2, LINKAGE_CODE_OPTLINK,
       [](AssignmentCheckTest& t) {
         // definedAtBlockStart only tests that the slot's variable is not null, so callee_ can
         // serve as one. EBX then starts out defined, and only EDX is reported.
         t.block_.generalRegisters[0] = {nullptr, &t.callee_, REG_EBX};
         currentBlock = &t.block_;
         raw(OPC_ADD, REG_EDX, REG_EBX);
       },
       "EDX "},
      {"_System takes no argument in a register", 1, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest&) { raw(OPC_MOV, REG_ESI, REG_EAX); }, "EAX "},
      {"a load defines, an exchange reads both", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest&) { raw(OPC_MOV, REG_ECX, REG_ESP), raw(OPC_XCHG, REG_ECX, REG_EDX); }, "EDX "},
      {"XOR and SBB of a register with itself define it", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest&) { raw(OPC_XOR, REG_EDX, REG_EDX), raw(OPC_SBB, REG_AL, REG_AL), raw(OPC_ADD, REG_EDX, REG_EAX); },
       ""},
      {"a dword division reads EDX:EAX, a byte one AX", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest&) {
         // MOV defines EAX. DIV CL reads AX and ECX, so ECX is reported; IDIV ECX reads EDX:EAX
         // and ECX, so ECX and EDX are. ECX appears twice because a reported read does not make
         // the register defined.
         raw(OPC_MOV, REG_EAX, REG_ESP), raw(OPC_DIV, REG_NONE, REG_CL), raw(OPC_IDIV, REG_NONE, REG_ECX);
       },
       "ECX ECX EDX "},
      {"CDQ defines EDX; a shift reads its count from its operand", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest&) { raw(OPC_MOV, REG_EAX, REG_ESP), bare(OPC_CDQ), raw(OPC_SAR, REG_EDX, REG_CL); },
       "ECX "},
      {"a call leaves only what its callee preserves and its result", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest& t) {
         // EBX survives the call as a preserved register and EAX is defined by the result, so the
         // first ADD is silent. ECX was loaded before the call but is not preserved, so the second
         // ADD reports it.
         raw(OPC_MOV, REG_ECX, REG_ESP), raw(OPC_MOV, REG_EBX, REG_ESP), t.callOf(LINKAGE_CODE_SYSTEM, true);
         raw(OPC_ADD, REG_EBX, REG_EAX), raw(OPC_ADD, REG_EBX, REG_ECX);
       },
       "ECX "},
      {"a call reads its register arguments; the descriptor TEST after it is no read", 2, LINKAGE_CODE_SYSTEM,
       [](AssignmentCheckTest& t) {
         // The filled argument slot makes the call read EAX, which nothing defines. The TEST names
         // EAX as well; without the exemption in isCallDescriptor the expected text would hold EAX
         // twice.
         t.callOf(LINKAGE_CODE_OPTLINK, false, value());
         insertRawInstruction(instructionListTail, OPC_TEST, 0, KIND1_REGISTER, REG_EAX, OPK_IMMEDIATE, nullptr, 0, 0x10000);
       },
       "EAX "},
  };
  for (const Case& c : cases) {
    // All rows run inside one test, so the fixture is renewed by hand to keep one row's
    // instructions out of the next row's piece.
    TearDown();
    SetUp();
    procedure.linkage = c.procedureLinkage;
    c.build(*this);
    std::string found;
    std::string text = check(c.piece);
    // Reset only after the check, which reads currentBlock for later pieces; left set, it would go
    // on pointing into this fixture.
    currentBlock = nullptr;
    // Takes the text between "reads " and the next comma, so "reads EDX, which..." yields EDX.
    // Faults of other kinds do not contain "reads " and show only in the failure message.
    for (size_t at = text.find("reads "); at != std::string::npos; at = text.find("reads ", at + 1))
      found += text.substr(at + 6, text.find(',', at) - at - 6) + " ";
    EXPECT_EQ(found, c.faults) << c.what << "\n" << text;
  }
}

// A value that code generation bound to a register comes into a later piece there; read
// again in another register, it is a fault.
TEST_F(AssignmentCheckTest, ABoundValueComesFromAnotherPieceOnlyAtItsFirstReference) {
  // The first CMP finds the selector not yet seen and bound to EAX, so EAX becomes defined. The
  // second is silent because EAX stays defined. The third reads EDX, which is not the register the
  // selector is bound to, and is reported.
  VirtualRegister* selector = value();
  selector->requiredRegister = REG_EAX;
  for (uint8_t reg : {REG_EAX, REG_EAX, REG_EDX})
    appendInstruction(OPC_CMP, 0, KIND1_REGISTER, FirstOperand(selector), OPK_IMMEDIATE, nullptr, nullptr, 1)
        ->register1 = reg;
  std::string text = check(2);
  EXPECT_EQ(text.find("instruction 1"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 3 CMP: reads EDX"), std::string::npos) << text;
  // Each fault is one line, so a single newline also proves that the second CMP is silent.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(AssignmentCheckTest, VirtualRegistersAndPseudoInstructionsLeft) {
  procedure.name = "f";
  VirtualRegister* v = value();
  VirtualRegister* real = value(RC_X87);
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(v), OPK_IMMEDIATE, nullptr, nullptr, 1);
  // Two faults come from one instruction: the x87 operand and the base are checked separately, and
  // x87 registers need a physical code here although their reads are not tracked.
  appendInstruction(OPC_FST, 1, KIND1_REGISTER, FirstOperand(real), OPK_BASE_DISP, nullptr, v, 0);
  // A register pseudo-instruction is reported once as a whole and its operands are not looked at,
  // so v gives no further fault here.
  appendInstruction(OPC_REGASGP, 0, KIND1_REGISTER, FirstOperand(v), OPK_NONE, nullptr, nullptr, 0);
  appendInstruction(OPC_REGASFP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
  appendInstruction(OPC_BEGEPIL, 0, KIND1_REGISTER, FirstOperand(v), OPK_NONE, nullptr, nullptr, 0);
  std::string text = check(1);
  EXPECT_NE(text.find("instruction 1 MOV: the first operand v"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 2 FST: the base v"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 2 FST: the first operand"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 3 REGASGP: a register pseudo-instruction is left"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 4 REGASFP: a register pseudo-instruction is left"), std::string::npos) << text;
  // The epilogue marker's operand is not encoded.
  EXPECT_EQ(text.find("BEGEPIL"), std::string::npos) << text;
  // rfind from position 0 can match only at the very start, so this tests the prefix of the first
  // line.
  EXPECT_EQ(text.rfind("check: f: piece 1 ", 0), 0u) << text;
}

}  // namespace

namespace {

// The estimate check encodes each instruction and compares its bytes with the estimate;
// rows the procedure walk writes itself (labels, ENDP, alignment) are left to it.
TEST_F(AssignmentCheckTest, AnInstructionEncodedOverItsEstimateIsReported) {
  procedure.name = "f";
  currentProcedure = &procedure;
  InstructionNode* load = insertRawInstruction(instructionListTail, OPC_MOV, 0, KIND1_REGISTER, REG_EAX,
                                               OPK_BASE_DISP, nullptr, REG_EBP, 8);  // 8B 45 08
  // The label yields no report but still counts in the numbering, which is why RET is expected as
  // instruction 3.
  InstructionNode* label = bare(OPC_LAB);
  InstructionNode* ret = bare(OPC_RET);  // C3
  // These estimates equal the encoded lengths, 3 and 1 bytes: an exact estimate is no fault.
  load->sizeEstimate = 3;
  ret->sizeEstimate = 1;
  EXPECT_EQ(checkSizeEstimates(instructionPieceHead), "");
  load->sizeEstimate = 2;
  ret->sizeEstimate = 0;
  // An estimate of 0 for the label must stay unreported; the count of two lines below proves it.
  label->sizeEstimate = 0;
  std::string text = checkSizeEstimates(instructionPieceHead);
  EXPECT_NE(text.find("check: f: instruction 1 MOV: encoded 3 bytes over its estimate 2"), std::string::npos) << text;
  EXPECT_NE(text.find("instruction 3 RET: encoded 1 bytes over its estimate 0"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
