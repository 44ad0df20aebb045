// The forward clean-up of a piece's physical code after register assignment. Registers are
// compared by their dword register (AX, AL and AH are EAX). Each of EAX..ESI carries a
// content number; two registers with one number hold the same value. A label gives every
// register its own number back, and each write a new one from a counter that runs on over
// the compilation.
#include "regalloc/register_cleanup.h"

#include <utility>

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_kinds.h"
#include "regalloc/register_assignment.h"
#include "regalloc/register_snapshots.h"
#include "regalloc/register_state.h"

namespace {

uint32_t contents[lastGeneral + 1];
uint32_t contentCounter = lastGeneral;
// The snapshots were taken backwards: the next jump's is the entry before this position.
int32_t readPosition = 0;

constexpr int registerArgumentSlots = 5;
constexpr uint8_t partStride = REG_AX - REG_EAX;  // dword, word, low byte, high byte

// The dword register of a register code: codes 1 to 28 by their low three bits (ESP stays
// ESP, SP is ESP); none for the others.
uint8_t dwordOf(uint8_t code) {
  if (code == REG_NONE || code > REG_DH || registerFacts[code].registerClass == RC_NONE) return REG_NONE;
  return uint8_t(((code - 1) & 7) + 1);
}
int partOf(uint8_t code) { return (code - 1) / partStride; }
bool isByteCode(uint8_t code) { return code && registerFacts[code].registerClass == RC_BYTE; }
// The register of general register r that is the same part as code.
uint8_t samePartOf(uint8_t r, uint8_t code) { return uint8_t(r + partStride * partOf(code)); }
// The bits of a register part within its dword register.
uint32_t partMask(uint8_t code) {
  static constexpr uint32_t masks[] = {0xFFFFFFFFu, 0xFFFFu, 0xFFu, 0xFF00u};
  return masks[partOf(code)];
}

constexpr uint16_t readBit(uint8_t r) { return uint16_t(1u << (2 * (r - 1))); }
constexpr uint16_t writeBit(uint8_t r) { return uint16_t(1u << (2 * (r - 1) + 1)); }
constexpr uint16_t useBits(uint8_t r) { return readBit(r) | writeBit(r); }

// The registers the instruction reads and writes implicitly: its row's, and those that a
// row shared with other forms does not show (the one-operand IMUL multiplies EAX into
// EDX:EAX; a RET with a value returns it in EAX).
uint16_t implicitUseDef(const InstructionNode* node) {
  uint16_t bits = instructionTable[node->opcode].registerUseDef;
  const ImplicitOperands* implicit = node->implicitOperands;
  if (node->opcode == OPC_IMUL && implicit) bits |= instructionTable[OPC_MUL].registerUseDef;
  if ((node->opcode == OPC_RET || node->opcode == OPC_RETF) && implicit && implicit->slots[0]) bits |= readBit(REG_EAX);
  return bits;
}

// The register codes an instruction names: operand 1, the operand-2 register or base, the
// index.
struct Operands {
  uint8_t first = REG_NONE, second = REG_NONE, index = REG_NONE;
  bool names(uint8_t r) const { return dwordOf(first) == r || dwordOf(second) == r || dwordOf(index) == r; }
};
Operands operandsOf(const InstructionNode* node) {
  Operands o;
  uint32_t flags = kindFlagsOf(node->kind2);
  if (node->kind1 == KIND1_REGISTER) o.first = node->register1;
  if (flags & OKF_BASE) o.second = node->physicalBase;
  if (flags & OKF_INDEX) o.index = node->physicalIndex;
  return o;
}

bool isRegisterPair(const InstructionNode* node) { return node->kind1 == KIND1_REGISTER && node->kind2 == KIND2_REGISTER; }
bool isGeneralMove(const InstructionNode* node) {
  return node->opcode == OPC_MOV && isRegisterPair(node) && isGeneral(node->register1) && isGeneral(node->physicalBase);
}
bool isJump(const InstructionNode* node) { return instructionTable[node->opcode].kindFlags & KIND_JUMP; }
bool isCall(const InstructionNode* node) { return instructionTable[node->opcode].kindFlags & KIND_CALL; }

// The dword register an instruction writes through its operands: operand 1 of direction 0,
// else an operand-2 register; none for OR r,r, which only sets the flags.
uint8_t writtenRegister(const InstructionNode* node) {
  if (!(instructionTable[node->opcode].effectFlags & EFFECT_WRITES)) return REG_NONE;
  bool registers = isRegisterPair(node);
  if (node->opcode == OPC_OR && registers && node->register1 == node->physicalBase) return REG_NONE;
  if (node->direction == 0 && node->kind1 == KIND1_REGISTER) return dwordOf(node->register1);
  return node->kind2 == KIND2_REGISTER ? dwordOf(node->physicalBase) : REG_NONE;
}

// The node after this one in the piece (the next piece's head has no back link to it).
InstructionNode* nextInPiece(const InstructionNode* node) {
  InstructionNode* next = node->next;
  return next && next->prev == node ? next : nullptr;
}

// ---- The copy propagation ----------------------------------------------------------------

enum class Step { Next, Close, Finish, Fail };

struct CopyScan {
  uint8_t t = REG_NONE, s = REG_NONE, x = REG_NONE;
  InstructionNode* copy = nullptr;    // MOV t,s
  InstructionNode* refill = nullptr;  // MOV s,x
  InstructionNode* end = nullptr;  // the last instruction whose t becomes s
  bool keepsDestination = false;   // end writes t: its operand 1 stays t
  InstructionNode* andCandidate = nullptr;  // AND t,0FFh or 0FFFFh, to become MOVZX t,s
  InstructionNode* selfMove = nullptr;      // MOV t,t, to become MOV t,s
  bool blocked = false;  // s or x changed, or t named in a form s cannot take
  int32_t position = 0;  // this scan's own snapshot read position

  void extendTo(InstructionNode* node, bool keeps) { end = node, keepsDestination = keeps; }
};

// MOV s,x right after the copy, x another general register.
uint8_t refillSource(const InstructionNode* refill, uint8_t t, uint8_t s) {
  if (!refill || refill->opcode != OPC_MOV || !isRegisterPair(refill)) return REG_NONE;
  uint8_t written = refill->direction == 0 ? refill->register1 : refill->physicalBase;
  uint8_t source = refill->direction == 0 ? refill->physicalBase : refill->register1;
  return written == s && isGeneral(source) && source != t && source != s ? source : REG_NONE;
}

// What the jump's snapshot says: t free there ends the range before it; s or t required
// there, or t held across an unconditional jump, needs t back. Without a snapshot nothing
// is known of the target, and t is given back.
Step scanJump(CopyScan& c, const InstructionNode* jump) {
  if (c.position <= 0) return Step::Close;
  const RegisterSnapshot& entry = registerSnapshotAt(--c.position);
  uint8_t atT = entry.reg[c.t - 1], atS = entry.reg[c.s - 1];
  if (atT == 0) return Step::Finish;
  if (atS == 2 || atT == 2 || (atT == 1 && jump->opcode == OPC_JMP)) return Step::Close;
  return Step::Next;
}

// A call reads t when an argument travels in it (or in s, which holds the copy until the
// refill), or when it calls through t: then s and x must survive it, since the refill
// follows it. A callee that clobbers t ends the range; one that clobbers s or x needs t
// back before it.
Step scanCall(CopyScan& c, InstructionNode* call, bool namesT) {
  LinkageRecord record = callLinkageInUse(call).record;
  const ImplicitOperands* implicit = call->implicitOperands;
  for (int slot = 1; implicit && slot <= registerArgumentSlots && record.argumentRegisters[slot - 1]; ++slot) {
    uint8_t reg = dwordOf(record.argumentRegisters[slot - 1]);
    if (implicit->slots[slot] && (reg == c.t || reg == c.s)) return Step::Close;
  }
  bool keepsRefill = record.preserved[c.s - 1] && record.preserved[c.x - 1];
  if (namesT) {
    if (!keepsRefill) return Step::Close;
    c.extendTo(call, false);
  }
  if (!record.preserved[c.t - 1]) return Step::Finish;
  return keepsRefill ? Step::Next : Step::Close;
}

bool takesAndCandidate(const CopyScan& c, InstructionNode* node) {
  int32_t mask = node->displacement;
  if (node->kind2 != OPK_IMMEDIATE || node->register1 != c.t || c.blocked) return false;
  if (mask != 0xFF && mask != 0xFFFF) return false;
  if (mask == 0xFF && c.s > lastByteRegister) return false;  // s has no byte register
  return flagsDeadAfter(node);
}

// An instruction that writes t.
Step scanWriteOfCopy(CopyScan& c, InstructionNode* node, const Operands& o) {
  bool oneRegister = isRegisterPair(node) && dwordOf(o.first) == dwordOf(o.second);
  bool samePart = oneRegister && o.first == o.second;
  switch (node->opcode) {
    case OPC_MOV:
      if (oneRegister && !c.blocked) {
        if (!samePart) return Step::Fail;
        c.selfMove = node;
        return Step::Next;
      }
      [[fallthrough]];
    case OPC_LEA: case OPC_MOVSX: case OPC_MOVZX: case OPC_POP:
      if (dwordOf(o.second) != c.t && dwordOf(o.index) != c.t) return Step::Finish;  // t overwritten unread
      if (c.blocked) return Step::Close;
      c.extendTo(node, true);
      return Step::Finish;
    case OPC_SUB: case OPC_XOR:
      if (!oneRegister) return Step::Next;
      return samePart ? Step::Finish : Step::Fail;
    case OPC_AND:
      if (takesAndCandidate(c, node)) c.andCandidate = node;
      return Step::Next;
    default:
      return Step::Next;
  }
}

Step scanInstruction(CopyScan& c, InstructionNode* node) {
  // Another path enters at a label, with its own t and without the copy in s.
  if (node->opcode == OPC_LAB) return Step::Close;
  if (isJump(node))
    if (Step step = scanJump(c, node); step != Step::Next) return step;
  Operands o = operandsOf(node);
  uint8_t w = writtenRegister(node);
  uint16_t implicit = implicitUseDef(node);
  bool namesT = o.names(c.t);
  if (!c.blocked) {
    bool byteT = (dwordOf(o.first) == c.t && isByteCode(o.first)) || (dwordOf(o.second) == c.t && isByteCode(o.second));
    c.blocked = (implicit & useBits(c.x)) || o.names(c.s) || (byteT && c.s > lastByteRegister) || w == c.x;
  }
  if (implicit & (useBits(c.s) | useBits(c.t))) return Step::Close;
  if (c.blocked && namesT && w != c.t) return Step::Close;
  if (isCall(node)) return scanCall(c, node, namesT);
  if (w == c.t)
    if (Step step = scanWriteOfCopy(c, node, o); step != Step::Next) return step;
  if (namesT) {
    if (c.blocked) return Step::Close;
    c.extendTo(node, false);
  }
  return Step::Next;
}

// At the end of the piece the closing snapshot tells whether t lives on.
Step scanPieceEnd(const CopyScan& c) {
  if (c.position <= 0) return Step::Finish;
  uint8_t atT = registerSnapshotAt(c.position - 1).reg[c.t - 1];
  const InstructionNode* last = instructionListTail;  // the current piece's
  if (atT == 2 || (atT == 1 && last && last->opcode == OPC_JMP)) return Step::Close;
  return Step::Finish;
}

void renameCopy(InstructionNode* node, uint8_t t, uint8_t s, bool keepFirst) {
  uint32_t flags = kindFlagsOf(node->kind2);
  auto rename = [&](uint8_t& code) {
    if (dwordOf(code) == t) code = samePartOf(s, code);
  };
  if (node->kind1 == KIND1_REGISTER && !keepFirst) rename(node->register1);
  if (flags & OKF_BASE) rename(node->physicalBase);
  if (flags & OKF_INDEX) rename(node->physicalIndex);
}

bool finishScan(const CopyScan& c) {
  if (!c.end) return false;
  for (InstructionNode* node = c.end; node != c.refill; node = node->prev)
    renameCopy(node, c.t, c.s, node == c.end && c.keepsDestination);
  unlinkInstruction(c.copy);
  unlinkInstruction(c.refill);
  insertRawInstruction(c.end, OPC_MOV, 1, KIND1_REGISTER, c.x, KIND2_REGISTER, nullptr, c.s, 0);
  return true;
}

// t is needed past the range: the AND candidate becomes MOVZX t from s's low byte or word,
// or the self-move MOV t,s, and the range ends there.
bool closeScan(CopyScan& c) {
  if (InstructionNode* mask = c.andCandidate) {
    mask->opcode = OPC_MOVZX;
    mask->kind2 = KIND2_REGISTER;
    mask->physicalBase = mask->displacement == 0xFF ? samePartOf(c.s, REG_AL) : samePartOf(c.s, REG_AX);
    mask->displacement = 0;
    mask->operandSize = 0;
    c.extendTo(mask, true);
  } else if (c.selfMove) {
    c.selfMove->direction = 0;
    c.extendTo(c.selfMove, true);
  } else {
    return false;
  }
  return finishScan(c);
}

// ---- The walk ----------------------------------------------------------------------------

void newContent(uint8_t reg) {
  if (isGeneral(reg)) contents[reg] = ++contentCounter;
}

void forgetContents() {
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) contents[reg] = reg;
}

// XOR r,r; MOV part of r,[memory]; AND r,imm: the AND clears what the XOR cleared when the
// mask keeps no bit outside the loaded part, and the address does not read r.
bool removeClearingXor(InstructionNode* node) {
  if (node->opcode != OPC_XOR || !isRegisterPair(node) || node->register1 != node->physicalBase ||
      !isGeneral(node->register1))
    return false;
  uint8_t r = node->register1;
  const InstructionNode* load = nextInPiece(node);
  if (!load || load->opcode != OPC_MOV || load->direction != 0 || load->kind1 != KIND1_REGISTER ||
      !isMemoryKind(load->kind2) || dwordOf(load->register1) != r || load->register1 == r)
    return false;
  Operands address = operandsOf(load);
  if (dwordOf(address.second) == r || dwordOf(address.index) == r) return false;
  const InstructionNode* mask = nextInPiece(load);
  if (!mask || mask->opcode != OPC_AND || mask->kind1 != KIND1_REGISTER || mask->register1 != r ||
      mask->kind2 != OPK_IMMEDIATE)
    return false;
  if (uint32_t(mask->displacement) & ~partMask(load->register1)) return false;
  unlinkInstruction(node);
  return true;
}

bool isStackAdjustment(const InstructionNode* node) {
  return (node->opcode == OPC_ADD || node->opcode == OPC_SUB) && node->kind1 == KIND1_REGISTER &&
         node->register1 == REG_ESP && node->kind2 == OPK_IMMEDIATE;
}

// Where the stack pointer is used, moved or may be looked at elsewhere, its adjustments stay
// apart.
bool usesStack(const InstructionNode* node) {
  switch (node->opcode) {
    case OPC_LEAVE: case OPC_PUSH: case OPC_POP: case OPC_RET: case OPC_LAB:
      return true;
  }
  if (isJump(node) || isCall(node) || (implicitUseDef(node) & useBits(REG_ESP))) return true;
  return operandsOf(node).names(REG_ESP);
}

// ADD or SUB ESP,imm absorbs the adjustments that follow it.
void mergeStackAdjustments(InstructionNode* node) {
  uint32_t amount = uint32_t(node->displacement);
  InstructionNode* next = nextInPiece(node);
  while (next && (isStackAdjustment(next) || !usesStack(next))) {
    InstructionNode* after = nextInPiece(next);
    if (isStackAdjustment(next)) {
      uint32_t more = uint32_t(next->displacement);
      amount = next->opcode == node->opcode ? amount + more : amount - more;
      unlinkInstruction(next);
    }
    next = after;
  }
  node->displacement = int32_t(amount);
}

// LEA r,[b+1] or [b-1] with b holding r's contents and the flags dead: INC r or DEC r.
void stepLoadAddress(InstructionNode* node) {
  if (node->opcode != OPC_LEA || node->kind1 != KIND1_REGISTER || node->kind2 != OPK_BASE_DISP) return;
  uint8_t r = dwordOf(node->register1), b = dwordOf(node->physicalBase);
  if (!isGeneral(r) || !isGeneral(b) || contents[r] != contents[b]) return;
  if ((node->displacement != 1 && node->displacement != -1) || !flagsDeadAfter(node)) return;
  node->opcode = node->displacement == 1 ? OPC_INC : OPC_DEC;
  node->kind2 = OPK_NONE;
  node->base = nullptr;
  node->physicalBase = REG_NONE;
  node->displacement = 0;
}

// MOV a,b: gone when both hold the same contents; else the copy is propagated, or a takes
// b's contents. Returns where the walk goes on.
InstructionNode* cleanRegisterMove(InstructionNode* node) {
  InstructionNode* next = nextInPiece(node);
  uint8_t a = node->register1, b = node->physicalBase;
  if (contents[a] == contents[b]) {
    unlinkInstruction(node);
    return next;
  }
  uint8_t t = node->direction == 0 ? a : b, s = node->direction == 0 ? b : a;
  InstructionNode* before = node->prev;
  if (propagateRegisterCopy(t, s)) return before ? before->next : instructionPieceHead;
  contents[t] = contents[s];
  return next;
}

void noteExchange(const InstructionNode* node) {
  uint8_t a = node->register1, b = node->physicalBase;
  if (node->kind2 == KIND2_REGISTER && isGeneral(a) && isGeneral(b)) {
    std::swap(contents[a], contents[b]);
    return;
  }
  // A part exchanged, or a register with memory.
  newContent(dwordOf(a));
  if (node->kind2 == KIND2_REGISTER) newContent(dwordOf(b));
}

void noteCall(const InstructionNode* call) {
  LinkageRecord record = callLinkageInUse(call).record;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (!record.preserved[reg - 1]) newContent(reg);
  if (call->implicitOperands && call->implicitOperands->slots[0]) newContent(dwordOf(record.returnRegister));
}

void noteWrites(const InstructionNode* node) {
  if (instructionTable[node->opcode].classFlags & CLASS_INTEGER_UNIT) newContent(writtenRegister(node));
  uint16_t implicit = implicitUseDef(node);
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg)
    if (implicit & writeBit(reg)) newContent(reg);
}

// One instruction; returns the next one to clean.
InstructionNode* cleanInstruction(InstructionNode* node) {
  currentInstruction = node;
  if (removeClearingXor(node)) return nextInPiece(node);
  if (isStackAdjustment(node)) {
    mergeStackAdjustments(node);
    return nextInPiece(node);
  }
  if (isGeneralMove(node)) return cleanRegisterMove(node);
  stepLoadAddress(node);
  if (node->opcode == OPC_XCHG && node->kind1 == KIND1_REGISTER) noteExchange(node);
  else if (isCall(node)) noteCall(node);
  else if (node->opcode == OPC_LAB) forgetContents();
  else noteWrites(node);
  if (isJump(node) && readPosition > 0) --readPosition;
  return nextInPiece(node);
}

}  // namespace

bool propagateRegisterCopy(uint8_t t, uint8_t s) {
  InstructionNode* copy = currentInstruction;
  InstructionNode* refill = nextInPiece(copy);
  uint8_t x = refillSource(refill, t, s);
  if (!x) return false;
  CopyScan c;
  c.t = t, c.s = s, c.x = x, c.copy = copy, c.refill = refill, c.position = readPosition;
  Step step = Step::Next;
  for (InstructionNode* node = nextInPiece(refill); node && step == Step::Next; node = nextInPiece(node))
    step = scanInstruction(c, node);
  if (step == Step::Next) step = scanPieceEnd(c);
  switch (step) {
    case Step::Close: return closeScan(c);
    case Step::Finish: return finishScan(c);
    default: return false;
  }
}

void cleanupAssignedPiece() {
  forgetContents();
  readPosition = registerSnapshotCount();
  for (InstructionNode* node = instructionPieceHead; node;) node = cleanInstruction(node);
  currentInstruction = nullptr;  // as the walk leaves it: the clean-up may have removed the last
  clearRegisterSnapshots();
}
