/*
 * Encodes one InstructionNode as x86 machine bytes and passes them, with the fixups their fields
 * need, to codeSink. encodeInstruction checks the node, reads the current positions from the sink
 * and takes the x87 or the integer path. The integer path settles form and size, fetches the row's
 * two template bytes from opcodeFormTable and dispatches on them, often to a function for that one
 * opcode. Bytes and field references collect in an Encoder, because later steps still change the
 * opcode byte, and writeOut delivers them at the end. A node without an encoding is reported
 * through noBytes, which ends the run.
 */
#include "output/instruction_encoder.h"

#include <iterator>

#include "base/messages.h"
#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "output/code_sink.h"

// The callbacks may be unset: each is tested before it is called, and its step is then skipped or
// given a default.
CodeSink codeSink;

// Each form of instructions.def is its two bytes as one word.
#define FORM_BYTES(form) {uint8_t((form) >> 8), uint8_t(form)}
#define FORMS(form0, form1, form2) {{FORM_BYTES(form0), FORM_BYTES(form1), FORM_BYTES(form2)}}
#define NO_FORMS {}
#define INSTRUCTION(opcode, text, classFlags, forms, effect, kind, fpu, rule, writes, useDef, flags, \
                    clocks, bytes, inverse, encoding)                                               \
  encoding,
// Expands to the encoding column of each row alone, in file order, so a row's place in
// instructions.def must equal its opcode number. NO_FORMS leaves zero bytes, which the encoders
// take as no encoding.
const OpcodeForms opcodeFormTable[instructionCount] = {
#include "codegen/instructions.def"
};
#undef INSTRUCTION
#undef NO_FORMS
#undef FORMS
#undef FORM_BYTES

namespace {

constexpr uint8_t NO_NUMBER = NO_REGISTER_NUMBER;
// These index OpcodeForms::form and so must follow the argument order of FORMS.
constexpr uint8_t FORM_IMMEDIATE = 0, FORM_REGISTER = 1, FORM_MEMORY = 2;
constexpr int32_t NOT_PLACED = -1;

// Internal lines of the failures.
enum : int32_t {
  LINE_OPERAND_KIND = 110, LINE_NO_FORM = 120, LINE_REGISTER = 130, LINE_X87_SIZE = 140,
  LINE_TARGET = 150, LINE_SEGMENT_INDEX = 160,
};

// The accumulator form of the rows whose immediate form is 81 (AL takes the byte one less).
constexpr struct {
  uint8_t opcode, accumulator;
} accumulatorOpcodes[] = {
    {OPC_ADC, 0x15}, {OPC_ADD, 0x05}, {OPC_AND, 0x25}, {OPC_CMP, 0x3D},
    {OPC_OR, 0x0D},  {OPC_SBB, 0x1D}, {OPC_SUB, 0x2D}, {OPC_XOR, 0x35},
};

// One-byte rows of 16-bit operations: they take the 0x66 prefix.
constexpr uint8_t wordStringRows[] = {OPC_CBW, OPC_CWD, OPC_CMPSW, OPC_LODSW,
                                      OPC_MOVSW, OPC_SCASW, OPC_STOSW};

// Push and pop of the segment registers that have a one-byte form (0 none).
struct SegmentStackCodes {
  uint8_t code, push, pop;
};
// A segment register without a row here, such as GS, makes encodePushPop fail, and so does a pop
// of CS.
constexpr SegmentStackCodes segmentStackCodes[] = {
    {REG_SS, 0x16, 0x17}, {REG_CS, 0x0E, 0x00}, {REG_DS, 0x1E, 0x1F}, {REG_ES, 0x06, 0x07}};

[[noreturn]] void noBytes(const InstructionNode* node, int32_t internalLine) {
  reportMessage(MOD_QWEMITB, msg::KJT4005, internalLine, sourceLineOf(node));
  backEndExit(16);
}

// Returns a byte type in name only, so that it can stand as an arm of the conditional expression
// in encodeX87.
[[noreturn]] uint8_t noForm(const InstructionNode* node) { noBytes(node, LINE_NO_FORM); }

bool isProcedure(const SymbolEntry* symbol) {
  return symbol->storageClass == STORAGE_EXTERNAL_DEFINITION || symbol->storageClass == STORAGE_THUNK;
}
bool fitsInByte(int32_t value) { return value >= -128 && value <= 127; }

// Without a lookup in the sink a symbol counts as not placed, and the callers fall back to a value
// that is completed later.
int32_t symbolOffset(const SymbolEntry* symbol, uint8_t selector) {
  return codeSink.symbolOffset ? codeSink.symbolOffset(symbol, selector) : NOT_PLACED;
}

// A field of the instruction that a fixup, a pending reference or a fixup subrecord of
// the encoder's own completes once the bytes are written.
struct FieldReference {
  enum What : uint8_t { CODE_FIXUP, PENDING, PROCEDURE_FIXUP } what;
  uint8_t offset;  // within the instruction
  SymbolEntry* symbol;
  int kind;        // the fixup kind; for PENDING the offset selector; for PROCEDURE_FIXUP
                   // PROCEDURE_ENTRY_THUNK when the symbol is a procedure's entry thunk
  int32_t base;
  // Read for PROCEDURE_FIXUP alone; a CODE_FIXUP expresses the same choice in its kind. In the
  // same way base matters for PENDING alone.
  bool far16;
};

constexpr int PROCEDURE_ENTRY_THUNK = 1;

// An immediate or address operand.
struct ImmediateOperand {
  // first tells that the value came from the first operand, which rules out the accumulator form
  // and narrows the byte range in putImmediate.
  bool present, address, first;
  int32_t value;
  SymbolEntry* symbol;
};

// The instruction being encoded: its bytes, gathered before they go to the sink, and
// the settled size, form and operands.
struct Encoder {
  InstructionNode* node;
  const InstructionInfo& row;
  uint32_t codeStart;
  uint8_t bytes[24] = {};
  uint8_t length = 0;
  uint8_t opcodeAt = 0;  // the byte whose low bits the immediate and register steps change
  // One instruction can need all three: a MOV that stores the address of a procedure not yet
  // placed into a symbol's memory has a displacement fixup, a procedure fixup and a pending
  // reference.
  FieldReference references[3] = {};
  int referenceCount = 0;
  int size = 32;  // 8, 16 or 32
  bool prefix = false;
  uint8_t form = FORM_IMMEDIATE;

  Encoder(InstructionNode* n, uint32_t start) : node(n), row(instructionTable[n->opcode]), codeStart(start) {}

  void put(uint8_t byte) {
    if (length == sizeof bytes) noBytes(node, LINE_NO_FORM);
    bytes[length++] = byte;
  }
  void putValue(uint32_t value, int byteCount) {
    // Bytes past the fourth are zero, since a shift of a 32-bit value by 32 or more is undefined.
    // The 6-byte field of a far call relies on this.
    for (int i = 0; i < byteCount; ++i) put(i < 4 ? uint8_t(value >> (8 * i)) : 0);
  }
  void putOpcode(uint8_t byte) {
    // Prefixes and the 0F escape go through put instead, so opcodeAt stays on the byte that
    // putImmediate and putOperands modify.
    opcodeAt = length;
    put(byte);
  }
  void putPrefix() {
    if (prefix) put(0x66);
  }
  void refer(FieldReference reference) {
    if (referenceCount == int(std::size(references))) noBytes(node, LINE_NO_FORM);
    // Takes the current length as the field's place, so refer must come before the field's bytes
    // are put.
    reference.offset = length;
    references[referenceCount++] = reference;
  }
  uint32_t codeHere() const { return codeStart + length; }
  bool byte() const { return size == 8; }
  int immediateBytes() const { return size / 8; }
  // An immediate as the operation sees it: a word operation reads its low 16 bits.
  int32_t operandValue(int32_t value) const { return size == 16 ? int16_t(uint16_t(value)) : value; }
};

uint8_t numberOf(const InstructionNode* node, uint8_t code) {
  uint8_t number = code < registerCodeCount ? registerFacts[code].number : NO_NUMBER;
  // Stops a register code that is out of range or has no hardware number before it reaches a ModRM
  // or opcode byte.
  if (number == NO_NUMBER) noBytes(node, LINE_REGISTER);
  return number;
}
uint8_t firstNumber(const Encoder& e) { return numberOf(e.node, e.node->register1); }
uint8_t secondNumber(const Encoder& e) { return numberOf(e.node, e.node->physicalBase); }
bool isSegmentRegister(uint8_t code) { return code >= REG_SS && code <= REG_GS; }
bool isAccumulator(uint8_t code) { return code == REG_EAX || code == REG_AX || code == REG_AL; }
uint8_t classOf(uint8_t code) { return classOfRegister(code); }

bool firstIsRegister(const InstructionNode* n) { return n->kind1 == KIND1_REGISTER; }
bool secondIsRegister(const InstructionNode* n) { return n->kind2 == KIND2_REGISTER; }
bool isShiftFamily(const InstructionInfo& row) { return row.effectFlags & EFFECT_SHIFT; }
bool isDoubleShift(uint8_t opcode) { return opcode == OPC_SHLD || opcode == OPC_SHRD; }
// This test and isX87Row depend on the opcode numbers being contiguous between the two names; a
// row added inside a range joins the group.
bool isSetcc(uint8_t opcode) { return opcode >= OPC_SETA && opcode <= OPC_SETS; }
bool isX87Row(uint8_t opcode) { return opcode >= OPC_FABS && opcode <= OPC_F2XM1; }
// A third operand beside a symbol's address is that address's value, not a third operand.
bool hasThirdOperand(const InstructionNode* n) {
  return n->thirdOperand != 0 && n->kind1 != KIND1_SYMBOL_ADDRESS;
}

ImmediateOperand immediateOf(const InstructionNode* n) {
  // The second operand is looked at first. An address in the first operand keeps its added value
  // in thirdOperand, which is why hasThirdOperand excludes that kind.
  if (n->kind2 == OPK_IMMEDIATE || n->kind2 == OPK_SYMBOL_ADDRESS)
    return {true, n->kind2 == OPK_SYMBOL_ADDRESS, false, n->displacement,
            n->kind2 == OPK_SYMBOL_ADDRESS ? n->symbol : nullptr};
  if (n->kind1 == KIND1_IMMEDIATE) return {true, false, true, n->operand1.immediate, nullptr};
  if (n->kind1 == KIND1_SYMBOL_ADDRESS) return {true, true, true, n->thirdOperand, n->operand1.symbol};
  return {};
}
void requireImmediate(const InstructionNode* n) {
  if (!immediateOf(n).present) noBytes(n, LINE_NO_FORM);
}
SymbolEntry* targetOf(const InstructionNode* n) {
  if (n->kind2 == OPK_LABEL) return n->symbol;
  if (n->kind1 == KIND1_TARGET) return n->operand1.symbol;
  return nullptr;
}

// --- Operand size and form ------------------------------------------------------------

void settleSize(Encoder& e) {
  const InstructionNode* n = e.node;
  // The count register of a shift does not size the operation.
  bool shift = isShiftFamily(e.row);
  // Without the exclusion SHL EAX, CL with operandSize 0 would pick up the byte class of CL and
  // become an 8-bit shift.
  uint8_t first = firstIsRegister(n) && !(shift && n->direction == 1) ? classOf(n->register1) : RC_NONE;
  uint8_t second = secondIsRegister(n) && !(shift && n->direction == 0) ? classOf(n->physicalBase) : RC_NONE;
  // Any other size, such as 4, keeps the initial 32. For size 0 a word register outranks a byte
  // register, and with neither the size stays 32.
  switch (n->operandSize) {
    case 1: e.size = 8; break;
    case 2: e.size = 16; break;
    case 0:
      if (first == RC_WORD || second == RC_WORD) e.size = 16;
      else if (first == RC_BYTE || second == RC_BYTE) e.size = 8;
      break;
  }
  e.prefix = e.size == 16 && !(n->nodeFlags & NODE_NO_SIZE_PREFIX);
}

void settleForm(Encoder& e) {
  InstructionNode* n = e.node;
  // Writes to the node itself: with one operand missing, direction is made to point at the one
  // that is there. settleSize and later steps read direction, so this has to run first.
  if (n->kind1 == KIND1_NONE) n->direction = 0;
  if (n->kind2 == OPK_NONE) n->direction = 1;
  // A third operand is an immediate, so it selects the immediate form even when the other two are
  // registers or memory.
  if (hasThirdOperand(n)) e.form = FORM_IMMEDIATE;
  else if (n->direction == 1) e.form = firstIsRegister(n) ? FORM_REGISTER : FORM_IMMEDIATE;
  else if (n->kind2 == KIND2_REGISTER) e.form = FORM_REGISTER;
  else if (isMemoryKind(n->kind2)) e.form = FORM_MEMORY;
  else e.form = FORM_IMMEDIATE;
}

// --- Fields: addresses, relative targets, memory operands --------------------------------

// A 4-byte address of a symbol, or a code offset or selector without one.
void putAddress(Encoder& e, const ImmediateOperand& address, bool far16) {
  SymbolEntry* symbol = address.symbol;
  uint16_t flags = e.node->nodeFlags;
  // Without a symbol, the node's flags say what the field is: a 4-byte code offset, or a 2-byte
  // selector. For a data selector the field is left 0 for the fixup, while a code selector field
  // carries the operand's value.
  if (!symbol) {
    if (flags & NODE_CODE_OFFSET) {
      e.refer({FieldReference::CODE_FIXUP, 0, nullptr, FIXUP_CODE_OFFSET, 0, false});
      e.putValue(uint32_t(address.value), 4);
      return;
    }
    bool code = flags & NODE_CODE_SELECTOR;
    e.refer({FieldReference::CODE_FIXUP, 0, nullptr, code ? FIXUP_CODE_SELECTOR : FIXUP_DATA_SELECTOR, 0, false});
    e.putValue(code ? uint32_t(address.value) : 0, 2);
    // A selector pushed or moved as a dword fills the rest of the immediate with zeros.
    e.putValue(0, e.immediateBytes() > 2 ? e.immediateBytes() - 2 : 0);
    return;
  }
  if (!isProcedure(symbol)) {
    e.refer({FieldReference::CODE_FIXUP, 0, symbol, far16 ? FIXUP_FAR16 : FIXUP_SYMBOL_OFFSET, 0, false});
    e.putValue(uint32_t(address.value), 4);
    return;
  }
  // 16-bit code enters a procedure defined here through its entry thunk.
  if (far16 && symbol->thunk) {
    e.refer({FieldReference::PROCEDURE_FIXUP, 0, symbol->thunk, PROCEDURE_ENTRY_THUNK, 0, true});
    e.putValue(uint32_t(address.value) + uint32_t(symbol->thunk->offset), 4);
    return;
  }
  // A placed procedure has its offset added to the field now. One not placed yet gets a second
  // reference for it; both are noted before putValue and therefore name the same field.
  int32_t offset = symbolOffset(symbol, PENDING_PROCEDURE_OFFSET);
  e.refer({FieldReference::PROCEDURE_FIXUP, 0, symbol, 0, 0, far16});
  if (offset == NOT_PLACED) e.refer({FieldReference::PENDING, 0, symbol, PENDING_PROCEDURE_OFFSET, 0, false});
  e.putValue(uint32_t(address.value) + uint32_t(offset == NOT_PLACED ? 0 : offset), 4);
}

// The 4-byte field of a call or jump to a symbol (plus addend), relative to the end of the
// instruction.
void putRelativeTarget(Encoder& e, SymbolEntry* target, bool far16, int32_t addend = 0) {
  if (!target) noBytes(e.node, LINE_TARGET);
  // Taken before the field is written, so the end of the instruction is fieldCode + 4. With the
  // field at 0x11 and a label at 0x40, the value is 0x40 - 0x15 = 0x2B.
  uint32_t fieldCode = e.codeHere();
  if (target->storageClass == STORAGE_LABEL) {
    int32_t offset = symbolOffset(target, PENDING_LABEL_OFFSET);
    if (offset != NOT_PLACED) {
      e.putValue(uint32_t(offset) + uint32_t(addend) - (fieldCode + 4), 4);
      return;
    }
    // The value stored below lacks the label's offset and the 4 bytes of the field itself; the
    // pending reference names the label and carries that 4 as its base.
    e.refer({FieldReference::PENDING, 0, target, PENDING_LABEL_OFFSET, 4, false});
  } else {
    e.refer({FieldReference::CODE_FIXUP, 0, target, far16 ? FIXUP_FAR16 : FIXUP_SELF_RELATIVE, 0, false});
  }
  e.putValue(uint32_t(addend) - fieldCode, 4);
}

constexpr uint8_t MOD_NONE = 0x00, MOD_BYTE = 0x40, MOD_DWORD = 0x80, MOD_REGISTER = 0xC0;
constexpr uint8_t RM_SIB = 4, RM_ABSOLUTE = 5, NUMBER_ESP = 4, NUMBER_EBP = 5;

uint8_t scaleBits(const InstructionNode* n) {
  // The kinds up to this one have an unscaled index, so scale is not read for them and may hold
  // anything.
  if (n->kind2 <= OPK_BASE_INDEX_SYMBOL_DISP) return 0x00;
  switch (n->scale) {
    case 1: return 0x00;
    case 2: return 0x40;
    case 4: return 0x80;
    case 8: return 0xC0;
  }
  noBytes(n, LINE_OPERAND_KIND);
}

void putDisplacement32(Encoder& e, SymbolEntry* symbol) {
  if (symbol) e.refer({FieldReference::CODE_FIXUP, 0, symbol, FIXUP_SYMBOL_OFFSET, 0, false});
  e.putValue(uint32_t(e.node->displacement), 4);
}

uint8_t baseNumber(const Encoder& e) {
  if (classOf(e.node->physicalBase) != RC_DWORD || isSegmentRegister(e.node->physicalBase))
    noBytes(e.node, LINE_REGISTER);
  return secondNumber(e);
}
uint8_t indexNumber(const Encoder& e) {
  uint8_t code = e.node->physicalIndex;
  // ESP cannot be an index: its number 4 in the SIB index field means that there is no index.
  if (classOf(code) != RC_DWORD || isSegmentRegister(code) || code == REG_ESP) noBytes(e.node, LINE_REGISTER);
  return numberOf(e.node, code);
}

// [base], [base + displacement] and [base + symbol + displacement].
void putBaseOperand(Encoder& e, uint8_t reg) {
  const InstructionNode* n = e.node;
  uint8_t base = baseNumber(e);
  bool symbol = n->kind2 == OPK_BASE_SYMBOL_DISP;
  int32_t displacement = n->kind2 == OPK_BASE ? 0 : n->displacement;
  // Base EBP with mod 00 would mean a bare 32-bit address, so [EBP] is written with a zero byte
  // displacement: for reg 0 the bytes are 45 00.
  bool none = !symbol && displacement == 0 && base != NUMBER_EBP;
  // A symbol forces four bytes whatever the displacement, because its fixup fills a 32-bit field.
  // Without one, 127 takes a byte and 128 takes four.
  uint8_t mod = none ? MOD_NONE : symbol || !fitsInByte(displacement) ? MOD_DWORD : MOD_BYTE;
  e.put(uint8_t(mod | reg << 3 | base));
  // Number 4 in r/m announces a SIB byte; 0x24 is the SIB for base ESP without an index.
  if (base == NUMBER_ESP) e.put(0x24);
  if (mod == MOD_BYTE) e.put(uint8_t(displacement));
  if (mod == MOD_DWORD) putDisplacement32(e, symbol ? n->symbol : nullptr);
}

// The forms with an index register.
void putIndexedOperand(Encoder& e, uint8_t reg) {
  const InstructionNode* n = e.node;
  uint8_t sib = uint8_t(scaleBits(n) | indexNumber(e) << 3);
  // Without a base, mod 00 and SIB base 5 stand for a plain 32-bit displacement, which is present
  // even when 0. [ECX*4 + 8] with reg 0 becomes 04 8D 08 00 00 00.
  if (n->kind2 == OPK_SCALED_DISP || n->kind2 == OPK_SCALED_SYMBOL_DISP) {
    e.put(uint8_t(MOD_NONE | reg << 3 | RM_SIB));
    e.put(uint8_t(sib | NUMBER_EBP));
    putDisplacement32(e, n->kind2 == OPK_SCALED_SYMBOL_DISP ? n->symbol : nullptr);
    return;
  }
  uint8_t base = baseNumber(e);
  bool bare = n->kind2 == OPK_BASE_INDEX || n->kind2 == OPK_BASE_SCALED;
  bool symbol = n->kind2 == OPK_BASE_INDEX_SYMBOL_DISP || n->kind2 == OPK_BASE_SCALED_SYMBOL_DISP;
  // As in putBaseOperand, EBP has no form without a displacement, so a bare [EBP + index] gets a
  // byte of 0.
  uint8_t mod = bare ? (base == NUMBER_EBP ? MOD_BYTE : MOD_NONE)
                     : symbol || !fitsInByte(n->displacement) ? MOD_DWORD : MOD_BYTE;
  e.put(uint8_t(mod | reg << 3 | RM_SIB));
  e.put(uint8_t(sib | base));
  if (mod == MOD_BYTE) e.put(uint8_t(bare ? 0 : n->displacement));
  if (mod == MOD_DWORD) putDisplacement32(e, symbol ? n->symbol : nullptr);
}

// The memory operand (second operand) as mod and r/m with SIB and displacement; reg is
// the value of the ModRM's reg field.
void putMemoryOperand(Encoder& e, uint8_t reg) {
  const InstructionNode* n = e.node;
  // The default arm treats whatever kind is left as indexed, so callers must test isMemoryKind
  // first.
  switch (n->kind2) {
    case OPK_STATIC_MEMORY:
      e.put(uint8_t(MOD_NONE | reg << 3 | RM_ABSOLUTE));
      putDisplacement32(e, n->symbol);
      return;
    case OPK_BASE: case OPK_BASE_DISP: case OPK_BASE_SYMBOL_DISP:
      putBaseOperand(e, reg);
      return;
    default:
      putIndexedOperand(e, reg);
  }
}

// --- Immediates -------------------------------------------------------------------------

// The immediate of step order after the ModRM: a byte when the row has the byte form and
// the value fits (bit 1 of the opcode set), the count of a shift, or the operation size.
void putImmediate(Encoder& e, const ImmediateOperand& immediate) {
  if (!immediate.present) return;
  if (immediate.address) {
    putAddress(e, immediate, e.node->nodeFlags & NODE_FAR16_REFERENCE);
    return;
  }
  if (isShiftFamily(e.row) && !isDoubleShift(e.node->opcode)) {
    // A shift by one has an opcode of its own without a count byte: C1 + 0x10 = D1, and C0 becomes
    // D0.
    if ((immediate.value & 0xFF) == 1) e.bytes[e.opcodeAt] = uint8_t(e.bytes[e.opcodeAt] + 0x10);
    else e.put(uint8_t(immediate.value));
    return;
  }
  // An immediate from the first operand must lie in -127 to 126, so 127 is written at full width
  // there but as one byte when it is the second operand.
  bool inRange = immediate.first ? immediate.value >= -127 && immediate.value <= 126
                                 : fitsInByte(e.operandValue(immediate.value));
  // For a word operation 0xFFFF is read as -1 and fits: opcode 81 becomes 83 and the immediate is
  // the single byte FF, which the processor sign-extends.
  if ((e.row.kindFlags & KIND_IMMEDIATE8) && inRange) {
    e.bytes[e.opcodeAt] |= 0x02;
    e.put(uint8_t(immediate.value));
    return;
  }
  e.putValue(uint32_t(immediate.value), e.immediateBytes());
}

// --- The general path -------------------------------------------------------------------

// ModRM and what follows it, for an opcode already written; digit is the reg field of a
// ModRM template. keepOpcode: two registers keep the opcode rather than take its
// reg <- r/m form (bit 1).
void putOperands(Encoder& e, uint8_t modrmTemplate, bool keepOpcode) {
  InstructionNode* n = e.node;
  uint8_t digit = (modrmTemplate >> 3) & 7;
  if (firstIsRegister(n) && secondIsRegister(n)) {
    bool firstIsDestination = n->direction == 0;
    uint8_t destination = firstIsDestination ? firstNumber(e) : secondNumber(e);
    uint8_t source = firstIsDestination ? secondNumber(e) : firstNumber(e);
    // Bit 1 turns the r/m <- reg opcode into reg <- r/m, matching the ModRM below, whose reg field
    // holds the destination. ADD EAX, ECX goes from 01 to 03 with ModRM C1.
    if (!keepOpcode) e.bytes[e.opcodeAt] |= 0x02;
    e.put(uint8_t(MOD_REGISTER | destination << 3 | source));
  } else if (isMemoryKind(n->kind2)) {
    // The reg field names the register beside the memory operand; with no such register it carries
    // the opcode's digit.
    putMemoryOperand(e, firstIsRegister(n) ? firstNumber(e) : digit);
  } else if (firstIsRegister(n) || secondIsRegister(n)) {
    uint8_t reg = firstIsRegister(n) ? firstNumber(e) : secondNumber(e);
    e.put(uint8_t(MOD_REGISTER | digit << 3 | reg));
  }
  putImmediate(e, immediateOf(n));
  if (hasThirdOperand(n)) e.putValue(uint32_t(n->thirdOperand), e.immediateBytes());
}

void encodeGeneral(Encoder& e, const uint8_t* form) {
  if (e.form == FORM_IMMEDIATE) requireImmediate(e.node);
  e.putPrefix();
  if (form[0] == 0x0F) {
    e.put(0x0F);
    // Clearing bit 0 selects the byte operation, but in SETcc that bit belongs to the condition:
    // 0F 95 (SETNE) would turn into 0F 94 (SETE).
    e.putOpcode(e.byte() && !isSetcc(e.node->opcode) ? uint8_t(form[1] & ~1) : form[1]);
    putOperands(e, 0x00, true);
    return;
  }
  e.putOpcode(e.byte() ? uint8_t(form[0] & ~1) : form[0]);
  uint8_t opcode = form[0];
  // These opcodes have no direction bit to set: 85 | 02 is 87, which turns TEST into XCHG, and 69
  // | 02 is 6B, which expects a byte immediate.
  bool keep = opcode == 0x85 || opcode == 0x87 || hasThirdOperand(e.node);
  putOperands(e, form[1], keep);
}

// Accumulator with an immediate: the short form of the 81 rows.
bool encodeAccumulatorForm(Encoder& e, const uint8_t* form) {
  const InstructionNode* n = e.node;
  ImmediateOperand immediate = immediateOf(n);
  if (form[0] != 0x81 || e.form != FORM_IMMEDIATE || !firstIsRegister(n) || immediate.first ||
      !immediate.present)
    return false;
  uint8_t reg = n->register1;
  // For EAX and AX the short form pays off just when the immediate needs full width. ADD EAX, 5 is
  // three bytes as 83 C0 05 but would be five with opcode 05, so it is left to the general path.
  if (!(reg == REG_AL || ((reg == REG_EAX || reg == REG_AX) && !fitsInByte(e.operandValue(immediate.value)))))
    return false;
  for (const auto& entry : accumulatorOpcodes) {
    if (entry.opcode != n->opcode) continue;
    e.putPrefix();
    e.putOpcode(reg == REG_AL ? uint8_t(entry.accumulator - 1) : entry.accumulator);
    if (immediate.address) putAddress(e, immediate, false);
    else e.putValue(uint32_t(immediate.value), e.immediateBytes());
    return true;
  }
  return false;
}

void encodeAlone(Encoder& e, const uint8_t* form) {
  // These rows need the prefix by their nature, whatever size was settled, so it comes from the
  // list and not from putPrefix.
  for (uint8_t row : wordStringRows)
    if (row == e.node->opcode) e.put(0x66);
  e.putOpcode(form[0]);
}

// --- The rows with rules of their own -----------------------------------------------------

// The register an instruction of one register operand names.
uint8_t soleRegister(const InstructionNode* n) {
  return firstIsRegister(n) ? n->register1 : n->physicalBase;
}

void encodeIncDec(Encoder& e, const uint8_t* form) {
  uint8_t reg = soleRegister(e.node);
  e.putPrefix();
  // The one-byte opcodes 40 to 4F exist for word and dword registers alone. DEC ECX is 49, while
  // DEC CL needs FE C9, with digit 1 for DEC and 0 for INC.
  if (e.byte()) {
    e.putOpcode(0xFE);
    e.put(uint8_t(MOD_REGISTER | (form[0] == 0x48 ? 1 : 0) << 3 | numberOf(e.node, reg)));
    return;
  }
  e.putOpcode(uint8_t(form[0] + numberOf(e.node, reg)));
}

void encodeImul(Encoder& e) {
  InstructionNode* n = e.node;
  e.putPrefix();
  if (e.form == FORM_IMMEDIATE) {
    if (!firstIsRegister(n)) noBytes(n, LINE_NO_FORM);
    e.putOpcode(0x69);
    if (hasThirdOperand(n)) {
      putOperands(e, 0x00, true);
      return;
    }
    uint8_t reg = firstNumber(e);
    // IMUL with a register and an immediate is the three-operand instruction with the register as
    // both destination and source: for ECX the ModRM is C9.
    e.put(uint8_t(MOD_REGISTER | reg << 3 | reg));
    putImmediate(e, immediateOf(n));
    return;
  }
  bool oneOperand = n->kind1 == KIND1_NONE || n->kind2 == OPK_NONE;
  if (oneOperand) {
    e.putOpcode(e.byte() ? 0xF6 : 0xF7);
    // Template 0x28 carries digit 5, which selects the one-operand signed multiply within F6 and
    // F7.
    putOperands(e, 0x28, true);
    return;
  }
  // The 0F AF form has no byte variant and writes its result to a register.
  if (e.byte() || !firstIsRegister(n)) noBytes(n, LINE_NO_FORM);
  e.put(0x0F);
  e.putOpcode(0xAF);
  putOperands(e, 0x00, true);
}

void encodeLea(Encoder& e) {
  const InstructionNode* n = e.node;
  if (!firstIsRegister(n) || n->kind2 != OPK_SYMBOL_ADDRESS) noBytes(n, LINE_NO_FORM);
  e.putPrefix();
  e.putOpcode(0x8D);
  // Mod 00 with r/m 5 is an absolute address, so the four bytes from putAddress act as the
  // displacement and LEA yields the address itself.
  e.put(uint8_t(MOD_NONE | firstNumber(e) << 3 | RM_ABSOLUTE));
  putAddress(e, immediateOf(n), n->nodeFlags & NODE_FAR16_REFERENCE);
}

void encodeMovImmediate(Encoder& e) {
  InstructionNode* n = e.node;
  requireImmediate(n);
  e.putPrefix();
  bool toRegister = n->direction == 0 ? firstIsRegister(n) : secondIsRegister(n);
  if (toRegister) {
    uint8_t reg = numberOf(n, n->direction == 0 ? n->register1 : n->physicalBase);
    e.putOpcode(uint8_t((e.byte() ? 0xB0 : 0xB8) + reg));
  } else if (isMemoryKind(n->kind2)) {
    e.putOpcode(e.byte() ? 0xC6 : 0xC7);
    putMemoryOperand(e, 0);
  } else {
    noBytes(n, LINE_NO_FORM);
  }
  // The MOV row must not have KIND_IMMEDIATE8: putImmediate would then set bit 1 of the opcode,
  // which in B8 + reg belongs to the register number.
  putImmediate(e, immediateOf(n));
}

void encodeMov(Encoder& e) {
  InstructionNode* n = e.node;
  if (e.form == FORM_IMMEDIATE) return encodeMovImmediate(e);
  bool toMemory = e.form == FORM_REGISTER;  // the register beside memory is the source
  // The accumulator has opcodes that take the address directly, without a ModRM byte: A1 loads, A3
  // stores, and one less in each case for AL.
  if (firstIsRegister(n) && n->kind2 == OPK_STATIC_MEMORY && isAccumulator(n->register1)) {
    e.putPrefix();
    e.putOpcode(uint8_t((toMemory ? 0xA3 : 0xA1) - (e.byte() ? 1 : 0)));
    putDisplacement32(e, n->symbol);
    return;
  }
  bool firstSegment = firstIsRegister(n) && isSegmentRegister(n->register1);
  bool secondSegment = secondIsRegister(n) && isSegmentRegister(n->physicalBase);
  if (firstSegment || secondSegment) {
    bool segmentDestination = n->direction == 0 ? firstSegment : secondSegment;
    e.putPrefix();
    e.putOpcode(segmentDestination ? 0x8E : 0x8C);
    // The segment register sits in the reg field in both directions; 8E or 8C alone tells which
    // way the data moves.
    uint8_t segment = firstSegment ? firstNumber(e) : secondNumber(e);
    if (!isMemoryKind(n->kind2)) {
      uint8_t general = firstSegment ? secondNumber(e) : firstNumber(e);
      e.put(uint8_t(MOD_REGISTER | segment << 3 | general));
    } else {
      putMemoryOperand(e, segment);
    }
    return;
  }
  e.putPrefix();
  // Between two registers the result is 8B (8A for bytes) either way, as putOperands sets bit 1
  // and puts the destination in the reg field.
  uint8_t opcode = toMemory ? 0x89 : 0x8B;
  e.putOpcode(e.byte() ? uint8_t(opcode & ~1) : opcode);
  putOperands(e, 0x00, false);
}

void encodeMoveExtended(Encoder& e) {
  InstructionNode* n = e.node;
  if (!firstIsRegister(n) || n->direction != 0) noBytes(n, LINE_NO_FORM);
  bool wordDestination = classOf(n->register1) == RC_WORD;
  // Size 16 can stem from the destination, so it means a word source only when the destination is
  // not a word. MOVZX EAX, BX takes B7, and MOVZX AX, BL takes B6.
  bool wordSource = e.size == 16 && !wordDestination;
  bool signExtend = n->opcode == OPC_MOVSX;
  // The prefix follows the destination. e.prefix follows the settled size, and would put 66 before
  // MOVZX EAX, BX and narrow its result.
  if (wordDestination && !(n->nodeFlags & NODE_NO_SIZE_PREFIX)) e.put(0x66);
  e.put(0x0F);
  e.putOpcode(signExtend ? (wordSource ? 0xBF : 0xBE) : (wordSource ? 0xB7 : 0xB6));
  putOperands(e, 0x00, true);
}

void encodePushPop(Encoder& e, const uint8_t* form) {
  InstructionNode* n = e.node;
  bool push = n->opcode == OPC_PUSH;
  if (e.form == FORM_IMMEDIATE) {
    requireImmediate(n);
    e.putPrefix();
    e.putOpcode(0x68);
    // When the row has KIND_IMMEDIATE8 and the value fits, 68 | 02 gives 6A, the push of a
    // sign-extended byte.
    putImmediate(e, immediateOf(n));
    return;
  }
  uint8_t reg = soleRegister(n);
  // Segment registers are handled before putPrefix, so their one-byte forms carry no size prefix.
  if (isSegmentRegister(reg)) {
    for (const auto& codes : segmentStackCodes) {
      uint8_t opcode = push ? codes.push : codes.pop;
      if (codes.code == reg && opcode) return e.putOpcode(opcode);
    }
    noBytes(n, LINE_REGISTER);
  }
  if (classOf(reg) != RC_DWORD && classOf(reg) != RC_WORD) noBytes(n, LINE_REGISTER);
  e.putPrefix();
  e.putOpcode(uint8_t(form[0] + numberOf(n, reg)));
}

void encodeReturn(Encoder& e, const uint8_t* form) {
  const InstructionNode* n = e.node;
  int32_t count = n->kind1 == KIND1_IMMEDIATE ? n->operand1.immediate
                  : n->kind2 == OPK_IMMEDIATE ? n->displacement : 0;
  // A count of 0 takes the plain return. Otherwise the opcode one lower pops a 16-bit count: RET 8
  // is C2 08 00.
  if (count == 0) return e.putOpcode(form[0]);
  e.putOpcode(uint8_t(form[0] - 1));
  e.putValue(uint32_t(count), 2);
}

// A shift or rotation by the count in CL (the CL operand itself has no bytes).
void encodeShiftByCl(Encoder& e) {
  InstructionNode* n = e.node;
  uint8_t count = n->direction == 0 ? n->physicalBase : n->register1;
  // The last comparison finds CX by assuming that the word registers are numbered in the same
  // order as the dword ones.
  if (count != REG_CL && count != REG_ECX && count != REG_AX + (REG_ECX - REG_EAX)) noBytes(n, LINE_REGISTER);
  // The digit is taken from the immediate form, because the second byte of the form in use is the
  // OPCODE_OWN_RULE marker and holds no ModRM template.
  uint8_t digit = (opcodeFormTable[n->opcode].form[FORM_IMMEDIATE][1] >> 3) & 7;
  e.putPrefix();
  e.putOpcode(e.byte() ? 0xD2 : 0xD3);
  if (n->direction == 0) e.put(uint8_t(MOD_REGISTER | digit << 3 | firstNumber(e)));
  else if (secondIsRegister(n)) e.put(uint8_t(MOD_REGISTER | digit << 3 | secondNumber(e)));
  else if (isMemoryKind(n->kind2)) putMemoryOperand(e, digit);
  else noBytes(n, LINE_NO_FORM);
}

void encodeDoubleShift(Encoder& e, const uint8_t* form) {
  InstructionNode* n = e.node;
  if (!firstIsRegister(n) || !secondIsRegister(n)) noBytes(n, LINE_NO_FORM);
  e.putPrefix();
  e.put(0x0F);
  e.putOpcode(form[1]);
  // Unlike putOperands, the destination goes into r/m and the source into reg. For SHLD EAX, EDX,
  // 4 the ModRM is D0.
  e.put(uint8_t(MOD_REGISTER | firstNumber(e) | secondNumber(e) << 3));
  // Taken straight from thirdOperand, so a count of 0 is still written as a byte.
  e.put(uint8_t(n->thirdOperand));
}

void encodeTest(Encoder& e) {
  InstructionNode* n = e.node;
  ImmediateOperand immediate = immediateOf(n);
  e.putPrefix();
  if (firstIsRegister(n) && !immediate.first && isAccumulator(n->register1)) {
    e.putOpcode(e.byte() ? 0xA8 : 0xA9);
  } else {
    e.putOpcode(e.byte() ? 0xF6 : 0xF7);
    if (isMemoryKind(n->kind2)) putMemoryOperand(e, 0);
    else e.put(uint8_t(MOD_REGISTER | numberOf(n, soleRegister(n))));
  }
  // TEST has no sign-extended byte immediate, so the value is written at the full operation size
  // and does not pass through putImmediate.
  if (immediate.address) putAddress(e, immediate, false);
  else e.putValue(uint32_t(immediate.value), e.immediateBytes());
}

void encodeExchange(Encoder& e) {
  InstructionNode* n = e.node;
  e.putPrefix();
  if (secondIsRegister(n)) {
    uint8_t first = n->register1, second = n->physicalBase;
    // SP, BP and byte registers as second operand go to the ModRM form below. Otherwise, with EAX
    // or AX on either side, one byte names the other register: XCHG EAX, ECX is 91.
    bool shortSecond = second != REG_SP && second != REG_AX + (REG_EBP - REG_EAX) && classOf(second) != RC_BYTE;
    if (shortSecond && (first == REG_EAX || first == REG_AX)) return e.putOpcode(uint8_t(0x90 + secondNumber(e)));
    if (shortSecond && (second == REG_EAX || second == REG_AX)) return e.putOpcode(uint8_t(0x90 + firstNumber(e)));
  }
  e.putOpcode(e.byte() ? 0x86 : 0x87);
  putOperands(e, 0x00, true);
}

// JMP and Jcc: short to a label when the caller says so, else near.
void encodeJump(Encoder& e, const uint8_t* form, bool shortJump) {
  InstructionNode* n = e.node;
  SymbolEntry* target = targetOf(n);
  if (!target) noBytes(n, LINE_TARGET);
  bool jcc = form[0] == 0x0F;
  bool label = target->storageClass == STORAGE_LABEL;
  if (shortJump && label) {
    // The short Jcc opcode is the second near byte less 0x10, without the 0F: 0F 84 becomes 74.
    e.putOpcode(jcc ? uint8_t(form[1] - 0x10) : 0xEB);
    int32_t offset = symbolOffset(target, PENDING_LABEL_OFFSET);
    // The distance counts from the end of the two-byte instruction: at 0x10 with the label at 0x20
    // it is 0x0E. The value is cut to a byte without a range check, so the caller may ask for a
    // short jump only when the distance lies in -128 to 127.
    e.put(offset == NOT_PLACED ? 0 : uint8_t(uint32_t(offset) - (e.codeStart + 2)));
    return;
  }
  if (jcc) e.put(0x0F);
  e.putOpcode(jcc ? form[1] : 0xE9);
  putRelativeTarget(e, target, false);
}

// CALL FAR PTR: a 16:16 pointer under 0x66 when the target has 16-bit linkage, else a
// 16:32 pointer.
void encodeFarCall(Encoder& e) {
  InstructionNode* n = e.node;
  SymbolEntry* target = targetOf(n);
  if (!target) noBytes(n, LINE_TARGET);
  bool far16 = n->nodeFlags & NODE_FAR16_REFERENCE;
  if (far16) e.put(0x66);
  e.putOpcode(0x9A);
  e.refer({FieldReference::CODE_FIXUP, 0, target, far16 ? FIXUP_FAR16 : FIXUP_FAR32, 0, false});
  // Left zero for the fixup to fill: 2 or 4 bytes of offset followed by 2 bytes of selector.
  e.putValue(0, far16 ? 4 : 6);
}

// CALL and JMP to a target, an immediate or an address.
void encodeTransfer(Encoder& e, const uint8_t* form) {
  InstructionNode* n = e.node;
  e.putOpcode(form[0]);
  ImmediateOperand immediate = immediateOf(n);
  bool far16 = n->nodeFlags & NODE_FAR16_REFERENCE;
  // For a direct target, the 16-bit flag counts only when the target is the second operand; a
  // target in the first operand gets a self-relative fixup.
  if (targetOf(n)) putRelativeTarget(e, targetOf(n), n->kind2 == OPK_LABEL && far16);
  // E8 and E9 take their operand relative to the next instruction: CALL OFFSET f is a
  // call of f, never of the bytes its absolute offset would make.
  else if (immediate.address && immediate.symbol) putRelativeTarget(e, immediate.symbol, far16, immediate.value);
  else if (immediate.address) putAddress(e, immediate, far16);
  else if (immediate.present) e.putValue(uint32_t(immediate.value), 4);
  else noBytes(n, LINE_NO_FORM);
}

void encodeInterrupt(Encoder& e, const uint8_t* form) {
  ImmediateOperand immediate = immediateOf(e.node);
  if (!immediate.present || immediate.address) noBytes(e.node, LINE_NO_FORM);
  e.putOpcode(form[0]);
  e.put(uint8_t(immediate.value));
}

// ENTER: the frame size as 16 bits and the nesting level (the third operand) as a byte.
void encodeEnter(Encoder& e, const uint8_t* form) {
  ImmediateOperand immediate = immediateOf(e.node);
  if (!immediate.present || immediate.address) noBytes(e.node, LINE_NO_FORM);
  e.putOpcode(form[0]);
  // The frame size is always two bytes whatever the operation size, hence the fixed width.
  e.putValue(uint32_t(immediate.value), 2);
  e.put(uint8_t(e.node->thirdOperand));
}

void encodeOwnRule(Encoder& e, const uint8_t* form, bool shortJump) {
  InstructionNode* n = e.node;
  switch (n->opcode) {
    case OPC_INC: case OPC_DEC: return encodeIncDec(e, form);
    case OPC_IMUL: return encodeImul(e);
    case OPC_LEA: return encodeLea(e);
    case OPC_MOV: return encodeMov(e);
    case OPC_MOVSX: case OPC_MOVZX: return encodeMoveExtended(e);
    case OPC_PUSH: case OPC_POP: return encodePushPop(e, form);
    case OPC_RET: case OPC_RETF: return encodeReturn(e, form);
    case OPC_TEST: return encodeTest(e);
    case OPC_XCHG: return encodeExchange(e);
    // Only a jump to a label may become short. Other targets need a fixup on a 32-bit field, which
    // encodeTransfer supplies.
    case OPC_JMP: return targetOf(n) && targetOf(n)->storageClass == STORAGE_LABEL ? encodeJump(e, form, shortJump)
                                                                                 : encodeTransfer(e, form);
    case OPC_CALL: return encodeTransfer(e, form);
    case OPC_CALL_FAR: return encodeFarCall(e);
    case OPC_INT: return encodeInterrupt(e, form);
    case OPC_ENTER: return encodeEnter(e, form);
  }
  // Comes after the switch because shifts are recognised by their effect flag and not by opcode;
  // the own-rule form marks their shift by CL.
  if (isShiftFamily(e.row)) return encodeShiftByCl(e);
  noBytes(n, LINE_NO_FORM);
}

void encodeInteger(Encoder& e, bool shortJump) {
  // settleForm goes first because it may change direction, which settleSize uses to tell a shift's
  // count from its operand.
  settleForm(e);
  settleSize(e);
  const uint8_t* form = opcodeFormTable[e.node->opcode].form[e.form];
  if (form[0] == 0 && form[1] == 0) noBytes(e.node, LINE_NO_FORM);
  // Tried before the marker tests below; it declines unless the template is 81 and an accumulator
  // is paired with a suitable immediate.
  if (encodeAccumulatorForm(e, form)) return;
  if (form[1] == OPCODE_ALONE) return encodeAlone(e, form);
  if (form[1] == OPCODE_OWN_RULE) return encodeOwnRule(e, form, shortJump);
  if ((e.row.kindFlags & KIND_JUMP) && form[0] == 0x0F) return encodeJump(e, form, shortJump);
  if (isDoubleShift(e.node->opcode)) return encodeDoubleShift(e, form);
  encodeGeneral(e, form);
}

// --- x87 --------------------------------------------------------------------------------

uint8_t stackNumber(const InstructionNode* n, uint8_t code) {
  if (classOf(code) != RC_X87) noBytes(n, LINE_REGISTER);
  // Relies on the codes of the stack registers following one another from REG_ST0.
  return uint8_t(code - REG_ST0);
}

void encodeX87Registers(Encoder& e, const uint8_t* form) {
  InstructionNode* n = e.node;
  uint8_t opcode = form[0], second = form[1];
  uint8_t first = firstIsRegister(n) ? stackNumber(n, n->register1) : NO_NUMBER;
  uint8_t other = secondIsRegister(n) ? stackNumber(n, n->physicalBase) : NO_NUMBER;
  // Of two stack registers one is ST(0); the byte names the other, ST(i), which either
  // operand may hold, the direction telling whether it is the destination.
  bool both = first != NO_NUMBER && other != NO_NUMBER;
  // With ST(0), ST(3) this gives 3, with ST(2), ST(0) it gives 2, and a single register names
  // itself.
  uint8_t named = first != NO_NUMBER && (first != 0 || !both) ? first : other;
  bool popping = opcode == 0xDA;  // the P forms, always towards ST(i)
  bool towardsStackRegister = both && named != 0 && n->direction == (named == first ? 0 : 1);
  if ((e.row.kindFlags & KIND_X87_REVERSIBLE) && (towardsStackRegister || popping)) {
    // Bit 2 turns D8 into DC and DA into DE, whose destination is ST(i). Rows with an inverse swap
    // the two there, hence the flipped bit 3: FSUB ST(2), ST(0) goes from D8 E0 to DC EA.
    opcode |= 0x04;
    if (e.row.operandForms & FORM_HAS_INVERSE) second ^= 0x08;
  }
  e.putOpcode(opcode);
  e.put(uint8_t(second + named));
}

// The memory form's opcode and reg field widened by the operand's size.
void encodeX87Memory(Encoder& e, const uint8_t* form) {
  InstructionNode* n = e.node;
  uint8_t opcode = form[0], reg = (form[1] >> 3) & 7;
  if (e.row.kindFlags & KIND_X87_SIZED_MEMORY) {
    bool integer = e.row.kindFlags & KIND_X87_INTEGER_MEMORY;
    bool load = n->opcode == OPC_FLD || n->opcode == OPC_FILD;
    bool popStore = n->opcode == OPC_FSTP || n->opcode == OPC_FISTP;
    // Adding 100 keeps floating sizes apart from integer ones in one switch: 4 is a 32-bit integer
    // and 104 a 4-byte real. A size outside the cases fails.
    switch (integer ? n->operandSize : n->operandSize + 100) {
      case 2: opcode |= 0x06; break;
      case 4: opcode |= 0x02; break;
      case 8:
        // Eight-byte integers and ten-byte reals exist only for loads and popping stores, which
        // use digits 5 and 7 in place of the template's. A ten-byte FLD goes from D9 to DB with
        // digit 5.
        if (!load && !popStore) noBytes(n, LINE_X87_SIZE);
        opcode |= 0x06;
        reg = load ? 5 : 7;
        break;
      case 104: break;
      case 108: opcode |= 0x04; break;
      case 110:
        if (!load && !popStore) noBytes(n, LINE_X87_SIZE);
        opcode |= 0x02;
        reg = load ? 5 : 7;
        break;
      default: noBytes(n, LINE_X87_SIZE);
    }
  }
  e.putOpcode(opcode);
  putMemoryOperand(e, reg);
}

void encodeX87(Encoder& e) {
  InstructionNode* n = e.node;
  if (n->kind1 != KIND1_NONE && !firstIsRegister(n)) noBytes(n, LINE_NO_FORM);
  // A memory operand takes the memory form even beside a named ST(0).
  uint8_t form = isMemoryKind(n->kind2)                           ? FORM_MEMORY
                 : firstIsRegister(n) || secondIsRegister(n)      ? FORM_REGISTER
                 : n->kind2 == OPK_NONE                           ? FORM_IMMEDIATE
                                                                  : noForm(n);
  const uint8_t* bytes = opcodeFormTable[n->opcode].form[form];
  if (bytes[0] == 0 && bytes[1] == 0) noBytes(n, LINE_NO_FORM);
  if (form == FORM_IMMEDIATE) {
    e.putOpcode(bytes[0]);
    e.put(bytes[1]);
  } else if (form == FORM_REGISTER) {
    encodeX87Registers(e, bytes);
  } else {
    encodeX87Memory(e, bytes);
  }
}

// --- Writing ------------------------------------------------------------------------------

// An OMF index: one byte below 128, else two with the high bit set; 15 bits at most.
void putOmfIndex(const InstructionNode* node, uint8_t* record, size_t& length, uint16_t index) {
  if (index > 0x7FFF) noBytes(node, LINE_SEGMENT_INDEX);
  if (index >= 0x80) record[length++] = uint8_t(0x80 | index >> 8);
  record[length++] = uint8_t(index);
}

// FIXUPP32 subrecord of a procedure's address: a 32-bit offset through frame thread 1, or
// a 16:16 pointer with the code segment as frame and target.
void addProcedureFixup(const InstructionNode* node, const FieldReference& reference, uint16_t dataOffset) {
  auto segmentOf = reference.kind == PROCEDURE_ENTRY_THUNK ? codeSink.thunkSegment : codeSink.procedureSegment;
  // Without a callback the procedure is taken to lie in the main code segment.
  CodeSegmentPlace place = segmentOf ? segmentOf(reference.symbol) : CodeSegmentPlace{1, true};
  uint8_t record[16];
  size_t length = 0;
  uint8_t locat = reference.far16 ? 0xCC : 0xE4;
  // The low two bits of the locat take bits 8 and 9 of the field's offset within the record data.
  record[length++] = uint8_t(locat | (dataOffset >> 8 & 0x03));
  record[length++] = uint8_t(dataOffset);
  if (reference.far16) {
    // Byte 0x04 asks for a frame and a target by segment index and no displacement, so the index
    // follows twice: at data offset 0x10 with segment 3 the record is CC 10 04 03 03.
    record[length++] = 0x04;
    putOmfIndex(node, record, length, place.segmentIndex);
    putOmfIndex(node, record, length, place.segmentIndex);
  } else if (place.main) {
    record[length++] = 0x98;
    // Byte 0x98 calls for a displacement; it is 0 because the procedure's offset already goes into
    // the code field.
    for (int i = 0; i < 4; ++i) record[length++] = 0;
  } else {
    record[length++] = 0x94;
    putOmfIndex(node, record, length, place.segmentIndex);
  }
  if (codeSink.addFixupSubrecord) codeSink.addFixupSubrecord(record, length);
}

void writeOut(const Encoder& e, uint32_t position, uint16_t dataLength) {
  if (codeSink.putByte)
    for (uint8_t i = 0; i < e.length; ++i) codeSink.putByte(e.bytes[i]);
  for (int i = 0; i < e.referenceCount; ++i) {
    const FieldReference& r = e.references[i];
    // position was read before the first byte went out, so adding the offset within the
    // instruction gives the field's own place.
    uint32_t field = position + r.offset;
    switch (r.what) {
      case FieldReference::CODE_FIXUP:
        if (codeSink.addCodeFixup) codeSink.addCodeFixup(r.symbol, field, r.kind);
        break;
      case FieldReference::PENDING:
        if (codeSink.addPendingReference)
          codeSink.addPendingReference(field, r.symbol, r.base, uint8_t(r.kind), PENDING_FIELD32);
        break;
      case FieldReference::PROCEDURE_FIXUP:
        addProcedureFixup(e.node, r, uint16_t(dataLength + r.offset));
        break;
    }
  }
}

void checkOpcodeAndKinds(const InstructionNode* n) {
  // Must run before an Encoder is built, since its constructor indexes instructionTable with the
  // opcode.
  if (n->opcode >= instructionCount) noBytes(n, LINE_NO_FORM);
  // First operands have no kind 4.
  if (n->kind1 > KIND1_REGISTER || n->kind1 == 4 || n->kind2 >= operandKindCount) noBytes(n, LINE_OPERAND_KIND);
}

}  // namespace

void encodeInstruction(InstructionNode* node, bool shortJump) {
  checkOpcodeAndKinds(node);
  // The three positions are read before writeOut emits anything, so they describe the start of the
  // instruction. Field places and relative distances are computed from them, and an unset callback
  // counts as 0.
  uint32_t position = codeSink.fieldPosition ? codeSink.fieldPosition() : 0;
  uint32_t code = codeSink.codeOffset ? codeSink.codeOffset() : 0;
  uint16_t dataLength = codeSink.recordDataLength ? codeSink.recordDataLength() : 0;
  Encoder e(node, code);
  if (isX87Row(node->opcode)) encodeX87(e);
  else encodeInteger(e, shortJump);
  writeOut(e, position, dataLength);
}
