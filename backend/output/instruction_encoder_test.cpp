// The instruction encoder: a table of hand-made instructions with physical registers and
// their bytes, the fixups and pending references they ask for, cross-checked against nasm.
#include "output/instruction_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "output/code_sink.h"
#include "output/nasm_oracle.h"

namespace {

// The register codes count in the compiler's own order, not in that of the ModRM field: BX is
// REG_AX + 1 here but has the number 3 in machine code, so "mov ax, bx" ends in C3. The sums hold
// only as long as the 16-bit codes stay consecutive in that order; the POP SI row relies on the
// same run with REG_AX + 5.
constexpr uint8_t BX = REG_AX + 1, CX = REG_AX + 2, BP = REG_AX + 6;
constexpr uint8_t ESI = REG_ESI, EBP = REG_EBP, ESP = REG_ESP, EBX = REG_EBX, ECX = REG_ECX,
                  EDX = REG_EDX, EAX = REG_EAX, EDI = REG_EDI;
constexpr uint8_t AL = REG_AL, BL = REG_BL, CL = REG_CL;
// Takes 0 to 7 and checks nothing; a larger i would give a code past the eight stack registers.
constexpr uint8_t st(int i) { return uint8_t(REG_ST0 + i); }

// The code offset and record positions the recording sink starts from.
constexpr uint32_t codeBase = 0x100, bufferBase = 0x2000, dataBase = 0x20;

// One addCodeFixup call. The target is compared by address, so an expectation must name the same
// SymbolEntry object, or nullptr for an address without symbol. The member order is that of the
// callback's arguments, because both the sink and the tests fill it by position.
struct Fixup {
  const SymbolEntry* target;
  uint32_t position;
  int kind;
  bool operator==(const Fixup&) const = default;
};
// One addPendingReference call, again in argument order for filling by position. Equality covers
// the base, the selector and the width too, so a reference at the right place with the wrong field
// width still fails the test.
struct Pending {
  uint32_t position;
  const SymbolEntry* symbol;
  int32_t base;
  uint8_t selector, width;
  bool operator==(const Pending&) const = default;
};

// The first four members are results; offsets and segments are input that a test sets before
// encoding to say which symbols are already placed and where. encode() empties bytes alone, so the
// other lists keep growing until a test clears them.
struct RecordingSink {
  std::vector<uint8_t> bytes;
  std::vector<Fixup> fixups;
  std::vector<Pending> pendings;
  std::vector<std::vector<uint8_t>> subrecords;
  std::map<const SymbolEntry*, int32_t> offsets;
  std::map<const SymbolEntry*, CodeSegmentPlace> segments;
};
// The lambdas below capture nothing and reach the recorder through this pointer, so one recorder
// at a time is in use.
RecordingSink* sink;

// Replaces the callbacks the encoder writes through. They read the recorder at the time of the
// call, so it must live until TearDown resets codeSink.
void installRecordingSink(RecordingSink* s) {
  sink = s;
  codeSink.putByte = [](uint8_t b) { sink->bytes.push_back(b); };
  // The three positions all follow from the number of bytes recorded, each from its own start.
  // After one byte they are 0x2001, 0x101 and 0x21, so an encoder that takes one position for
  // another gives a visibly wrong number.
  codeSink.fieldPosition = [] { return uint32_t(bufferBase + sink->bytes.size()); };
  codeSink.codeOffset = [] { return uint32_t(codeBase + sink->bytes.size()); };
  codeSink.recordDataLength = [] { return uint16_t(dataBase + sink->bytes.size()); };
  codeSink.addCodeFixup = [](SymbolEntry* t, uint32_t p, int k) { sink->fixups.push_back({t, p, k}); };
  // The bytes are copied, since the encoder's array need not outlive the call.
  codeSink.addFixupSubrecord = [](const uint8_t* b, size_t n) { sink->subrecords.emplace_back(b, b + n); };
  codeSink.addPendingReference = [](uint32_t p, SymbolEntry* s, int32_t base, uint8_t sel, uint8_t w) {
    sink->pendings.push_back({p, s, base, sel, w});
  };
  // An offset of -1 stands for a symbol that is not placed yet, which makes the encoder ask for a
  // pending reference or leave a short displacement 0. A symbol missing from the map is therefore
  // one still ahead.
  codeSink.symbolOffset = [](const SymbolEntry* s, uint8_t) {
    auto it = sink->offsets.find(s);
    return it == sink->offsets.end() ? -1 : it->second;
  };
  // A symbol without an entry gets segment 1 with the flag set. The placed procedure's row depends
  // on this default: its subrecord has no segment index, unlike the rows with entries of their
  // own.
  codeSink.procedureSegment = [](const SymbolEntry* s) {
    auto it = sink->segments.find(s);
    return it == sink->segments.end() ? CodeSegmentPlace{1, true} : it->second;
  };
}

// A hand-made instruction.
struct Ins {
  // Value-initialised, so whatever a row does not set is zero: no operand kind, direction 0, size
  // 0, no flags.
  InstructionNode n{};
  explicit Ins(uint8_t opcode) { n.opcode = opcode; }
  // The setters return the object itself, so calls chain on a temporary. The result has to be
  // copied within the same expression, as the table rows and the by-value parameter of encode()
  // do; a kept reference would dangle.
  Ins& r1(uint8_t code) { n.kind1 = KIND1_REGISTER, n.register1 = code; return *this; }
  Ins& i1(int32_t value) { n.kind1 = KIND1_IMMEDIATE, n.operand1.immediate = value; return *this; }
  // The value added to the address goes into thirdOperand, because the symbol takes the place in
  // operand1. a1() and third() thus overwrite each other and cannot be used on one instruction.
  Ins& a1(SymbolEntry* s, int32_t value) {
    n.kind1 = KIND1_SYMBOL_ADDRESS, n.operand1.symbol = s, n.thirdOperand = value;
    return *this;
  }
  // A second register shares physicalBase with the base register of a memory operand. r2, i2, a2,
  // to and m all set kind2, so an instruction takes one of them; with two, the last one decides
  // the kind.
  Ins& r2(uint8_t code) { n.kind2 = KIND2_REGISTER, n.physicalBase = code; return *this; }
  Ins& i2(int32_t value) { n.kind2 = OPK_IMMEDIATE, n.displacement = value; return *this; }
  Ins& a2(SymbolEntry* s, int32_t value) {
    n.kind2 = OPK_SYMBOL_ADDRESS, n.symbol = s, n.displacement = value;
    return *this;
  }
  Ins& to(SymbolEntry* s) { n.kind2 = OPK_LABEL, n.symbol = s; return *this; }
  // Base and index have to be given as 0 where the kind has none, as in the OPK_STATIC_MEMORY
  // rows. The kind, not a zero register, says which parts of the address exist.
  Ins& m(uint8_t kind, uint8_t base, int32_t displacement = 0, uint8_t index = 0, uint8_t scale = 1,
         SymbolEntry* s = nullptr) {
    n.kind2 = kind, n.physicalBase = base, n.displacement = displacement, n.physicalIndex = index,
    n.scale = scale, n.symbol = s;
    return *this;
  }
  // Sets a bare kind without any operand value, which the error test needs for a kind the encoder
  // does not know.
  Ins& k1(uint8_t kind) { n.kind1 = kind; return *this; }
  // Makes the second operand the destination. EAX first and ECX second give "mov eax, ecx" without
  // it and "mov ecx, eax" with it; a register first and memory second become a store, and an
  // immediate first is written to the memory operand.
  Ins& dir() { n.direction = 1; return *this; }
  // Needed where no register fixes the width. Left 0, an integer operation on memory comes out as
  // a dword (83 3B 7E for the CMP with 126), while 1 picks the byte opcode and 2 adds the 66
  // prefix. For MOVZX it is the width of the source, so 2 gives 0F B7 without a prefix. The x87
  // rows use it to choose among the memory formats.
  Ins& size(uint8_t s) { n.operandSize = s; return *this; }
  // Assigns the whole flag word, so a second call would replace the first; combine bits in one
  // argument.
  Ins& flags(uint16_t f) { n.nodeFlags = f; return *this; }
  // The immediate of a three-operand IMUL or the bit count of SHLD and SHRD.
  Ins& third(int32_t v) { n.thirdOperand = v; return *this; }
};

// Two digits, a space in front from the second byte on, upper case: the expected strings in the
// tables must be spelled just so. The four characters of b hold the longest piece, a space, two
// digits and the terminating null.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char b[4];
  for (uint8_t x : bytes) std::snprintf(b, sizeof b, text.empty() ? "%02X" : " %02X", x), text += b;
  return text;
}

// Gives each test a fresh recorder and four symbols, so nothing recorded in one test reaches the
// next.
class InstructionEncoderTest : public testing::Test {
 protected:
  RecordingSink recorded;
  // The storage class decides what a reference turns into. For data and external the encoder asks
  // for a fixup; the address of a procedure becomes a value with a subrecord, or a pending
  // reference while it is not placed; a jump to a label becomes a displacement or a pending
  // reference.
  SymbolEntry data{}, procedure{}, label{}, external{};
  void SetUp() override {
    installRecordingSink(&recorded);
    data.storageClass = STORAGE_STATIC;
    procedure.storageClass = STORAGE_EXTERNAL_DEFINITION;
    label.storageClass = 92;
    external.storageClass = STORAGE_EXTERNAL_REFERENCE;
  }
  // recorded dies with the fixture, so the callbacks that point to it are taken out first.
  void TearDown() override { codeSink = CodeSink{}; }
  // Takes a copy, so the encoder may change the node without touching the caller's table. Emptying
  // the bytes puts every instruction back at code offset 0x100, which the expected jump
  // displacements are computed from.
  std::string encode(Ins instruction, bool shortJump = false) {
    recorded.bytes.clear();
    encodeInstruction(&instruction.n, shortJump);
    return hex(recorded.bytes);
  }
};

// nasm text ("" when nasm writes another encoding, such as the 82 alias), expected bytes,
// and whether nasm writes the two registers the other way round (the reg and r/m fields
// swapped, bit 1 of the opcode flipped).
struct Case {
  // An empty text takes the row out of the nasm comparison; its bytes are still checked against
  // the table.
  const char* nasm;
  Ins instruction;
  const char* bytes;
  // Affects the nasm comparison alone. The bytes above are what the encoder itself must write.
  bool otherRegisterOrder = false;
};

// None of the rows refers to a symbol, so the table needs no fixture and is built anew per call.
// The immediate rows mark the borders between forms: 100 fits a signed byte, so "add eax, 100"
// takes 83 C0 64 with three bytes, while 1000 takes the accumulator form 05 with five. 128 does
// not fit, hence 2D 80 00 00 00 for SUB, but -128 does. A two-operand IMUL by 10 uses the byte
// form 6B, yet the three-operand one keeps the full immediate 69 even for 3.
std::vector<Case> encodingCases() {
  // Two registers need special care as a base. ESP in the r/m field announces a SIB byte, so [esp]
  // is 0C 24 with the SIB byte 24. EBP without displacement would mean a plain 32-bit address, so
  // [ebp] is written as [ebp+0], 45 00. A scaled index without a base carries a 32-bit
  // displacement even for a small value, as in 8B 04 4D 10 00 00 00 for ecx*2+16. Otherwise
  // -128..127 takes one byte, and 128 or -129 takes four.
  return {
      // Register pairs, 8/16/32 bits, the no-prefix flag.
      {"mov eax, ecx", Ins(OPC_MOV).r1(EAX).r2(ECX), "8B C1", true},
      {"mov ax, bx", Ins(OPC_MOV).r1(REG_AX).r2(BX), "66 8B C3", true},
      {"", Ins(OPC_MOV).r1(REG_AX).r2(BX).flags(NODE_NO_SIZE_PREFIX), "8B C3"},
      {"mov cl, al", Ins(OPC_MOV).r1(CL).r2(AL), "8A C8", true},
      {"mov ecx, eax", Ins(OPC_MOV).r1(EAX).r2(ECX).dir(), "8B C8", true},
      {"xor edx, esi", Ins(OPC_XOR).r1(EDX).r2(ESI), "33 D6", true},
      {"test ecx, eax", Ins(OPC_TEST).r1(EAX).r2(ECX), "85 C1"},
      {"mov ds, ax", Ins(OPC_MOV).r1(REG_DS).r2(REG_EAX), "8E D8"},
      {"mov eax, es", Ins(OPC_MOV).r1(EAX).r2(REG_ES), "8C C0"},
      // Immediates: byte forms, accumulator forms, the i386 alias 82.
      {"add ecx, 5", Ins(OPC_ADD).r1(ECX).i2(5), "83 C1 05"},
      {"add ecx, 1000", Ins(OPC_ADD).r1(ECX).i2(1000), "81 C1 E8 03 00 00"},
      {"add eax, 1000", Ins(OPC_ADD).r1(EAX).i2(1000), "05 E8 03 00 00"},
      {"add eax, 100", Ins(OPC_ADD).r1(EAX).i2(100), "83 C0 64"},
      {"add eax, -128", Ins(OPC_ADD).r1(EAX).i2(-128), "83 C0 80"},
      {"sub eax, 128", Ins(OPC_SUB).r1(EAX).i2(128), "2D 80 00 00 00"},
      {"add al, 5", Ins(OPC_ADD).r1(AL).i2(5), "04 05"},
      {"cmp al, 200", Ins(OPC_CMP).r1(AL).i2(200), "3C C8"},
      {"add ax, 1000", Ins(OPC_ADD).r1(REG_AX).i2(1000), "66 05 E8 03"},
      {"", Ins(OPC_ADD).r1(CL).i2(5), "82 C1 05"},
      {"add cl, 200", Ins(OPC_ADD).r1(CL).i2(200), "80 C1 C8"},
      {"and bx, 1000", Ins(OPC_AND).r1(BX).i2(1000), "66 81 E3 E8 03"},
      // A word immediate that is a sign-extended byte takes the byte form, also when the
      // value comes as its 16 bits (0xFFF2 is -14).
      {"xor cx, 0xfff2", Ins(OPC_XOR).r1(REG_CX).i2(0xFFF2), "66 83 F1 F2"},
      {"add ax, 0xff80", Ins(OPC_ADD).r1(REG_AX).i2(0xFF80), "66 83 C0 80"},
      // An immediate first operand takes the byte form in -127..126 only.
      {"", Ins(OPC_CMP).i1(127).m(OPK_BASE, EBX).dir(), "81 3B 7F 00 00 00"},
      {"cmp dword [ebx], 126", Ins(OPC_CMP).i1(126).m(OPK_BASE, EBX).dir(), "83 3B 7E"},
      {"", Ins(OPC_SBB).i1(1).m(OPK_BASE, EBX).dir().size(1), "82 1B 01"},
      {"mov ecx, 1000", Ins(OPC_MOV).r1(ECX).i2(1000), "B9 E8 03 00 00"},
      {"mov bl, 7", Ins(OPC_MOV).r1(BL).i2(7), "B3 07"},
      {"mov dword [eax+4], 9", Ins(OPC_MOV).i1(9).m(OPK_BASE_DISP, EAX, 4).dir(), "C7 40 04 09 00 00 00"},
      {"mov word [eax], 9", Ins(OPC_MOV).i1(9).m(OPK_BASE, EAX).dir().size(2), "66 C7 00 09 00"},
      {"test eax, 1", Ins(OPC_TEST).r1(EAX).i2(1), "A9 01 00 00 00"},
      {"test ecx, 1", Ins(OPC_TEST).r1(ECX).i2(1), "F7 C1 01 00 00 00"},
      {"test al, 1", Ins(OPC_TEST).r1(AL).i2(1), "A8 01"},
      {"test byte [esi], 4", Ins(OPC_TEST).i1(4).m(OPK_BASE, ESI).dir().size(1), "F6 06 04"},
      // Single operands: INC/DEC, PUSH/POP, RET, NOT/NEG/MUL/DIV.
      {"inc ax", Ins(OPC_INC).r1(REG_AX), "66 40"},
      {"dec edi", Ins(OPC_DEC).r1(EDI), "4F"},
      {"inc cl", Ins(OPC_INC).r1(CL), "FE C1"},
      {"dec byte [eax]", Ins(OPC_DEC).m(OPK_BASE, EAX).size(1), "FE 08"},
      {"push 5", Ins(OPC_PUSH).i1(5), "6A 05"},
      {"push 1000", Ins(OPC_PUSH).i1(1000), "68 E8 03 00 00"},
      {"push ds", Ins(OPC_PUSH).r1(REG_DS), "1E"},
      {"push cs", Ins(OPC_PUSH).r1(REG_CS), "0E"},
      {"pop es", Ins(OPC_POP).r1(REG_ES), "07"},
      {"pop ss", Ins(OPC_POP).r1(REG_SS), "17"},
      {"push ebp", Ins(OPC_PUSH).r1(EBP), "55"},
      {"pop si", Ins(OPC_POP).r1(REG_AX + 5), "66 5E"},
      {"push dword [dword 0]", Ins(OPC_PUSH).m(OPK_STATIC_MEMORY, 0).size(4), "FF 35 00 00 00 00"},
      {"pop dword [ecx]", Ins(OPC_POP).m(OPK_BASE, ECX), "8F 01"},
      {"ret", Ins(OPC_RET), "C3"},
      {"ret 8", Ins(OPC_RET).i1(8), "C2 08 00"},
      {"retf 4", Ins(OPC_RETF).i1(4), "CA 04 00"},
      {"not edx", Ins(OPC_NOT).r1(EDX), "F7 D2"},
      {"neg byte [ebp-1]", Ins(OPC_NEG).m(OPK_BASE_DISP, EBP, -1).size(1), "F6 5D FF"},
      {"mul ecx", Ins(OPC_MUL).r1(ECX), "F7 E1"},
      {"idiv dword [esp+4]", Ins(OPC_IDIV).m(OPK_BASE_DISP, ESP, 4), "F7 7C 24 04"},
      {"div bl", Ins(OPC_DIV).r1(BL), "F6 F3"},
      // Memory operand kinds.
      {"mov eax, [ebp]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE, EBP), "8B 45 00"},
      {"mov eax, [ecx]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_DISP, ECX, 0), "8B 01"},
      {"mov ecx, [esp]", Ins(OPC_MOV).r1(ECX).m(OPK_BASE, ESP), "8B 0C 24"},
      {"mov eax, [esp+8]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_DISP, ESP, 8), "8B 44 24 08"},
      {"mov eax, [ebp+0]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_DISP, EBP, 0), "8B 45 00"},
      {"mov eax, [ebx+128]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_DISP, EBX, 128), "8B 83 80 00 00 00"},
      {"mov eax, [esp-129]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_DISP, ESP, -129), "8B 84 24 7F FF FF FF"},
      {"mov edx, [ebx+esi]", Ins(OPC_MOV).r1(EDX).m(OPK_BASE_INDEX, EBX, 0, ESI), "8B 14 33"},
      {"mov edx, [ebx+esi+4]", Ins(OPC_MOV).r1(EDX).m(OPK_BASE_INDEX_DISP, EBX, 4, ESI), "8B 54 33 04"},
      {"mov eax, [ebx+esi*4]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_SCALED, EBX, 0, ESI, 4), "8B 04 B3"},
      {"mov eax, [ebp+esi*4]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_SCALED, EBP, 0, ESI, 4), "8B 44 B5 00"},
      {"mov eax, [ebx+edi*8+1000]", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_SCALED_DISP, EBX, 1000, EDI, 8),
       "8B 84 FB E8 03 00 00"},
      {"mov eax, [nosplit ecx*2+16]", Ins(OPC_MOV).r1(EAX).m(OPK_SCALED_DISP, 0, 16, ECX, 2), "8B 04 4D 10 00 00 00"},
      {"lea eax, [esp+8]", Ins(OPC_LEA).r1(EAX).m(OPK_BASE_DISP, ESP, 8), "8D 44 24 08"},
      {"add [ebx], ecx", Ins(OPC_ADD).r1(ECX).m(OPK_BASE, EBX).dir(), "01 0B"},
      {"xchg [ebx], ecx", Ins(OPC_XCHG).r1(ECX).m(OPK_BASE, EBX).dir(), "87 0B"},
      {"mov [ebx], al", Ins(OPC_MOV).r1(AL).m(OPK_BASE, EBX).dir(), "88 03"},
      {"mov ax, [esi]", Ins(OPC_MOV).r1(REG_AX).m(OPK_BASE, ESI), "66 8B 06"},
      {"mov eax, [dword 16]", Ins(OPC_MOV).r1(EAX).m(OPK_STATIC_MEMORY, 0, 16), "A1 10 00 00 00"},
      {"mov [dword 16], al", Ins(OPC_MOV).r1(AL).m(OPK_STATIC_MEMORY, 0, 16).dir(), "A2 10 00 00 00"},
      {"mov ebx, [dword 16]", Ins(OPC_MOV).r1(EBX).m(OPK_STATIC_MEMORY, 0, 16), "8B 1D 10 00 00 00"},
      // IMUL, MOVZX/MOVSX, SETcc, SHLD/SHRD.
      {"imul eax, ecx", Ins(OPC_IMUL).r1(EAX).r2(ECX), "0F AF C1"},
      {"imul eax, [ecx]", Ins(OPC_IMUL).r1(EAX).m(OPK_BASE, ECX), "0F AF 01"},
      {"imul eax, 10", Ins(OPC_IMUL).r1(EAX).i2(10), "6B C0 0A"},
      {"imul eax, 1000", Ins(OPC_IMUL).r1(EAX).i2(1000), "69 C0 E8 03 00 00"},
      {"imul eax, ecx, 1000", Ins(OPC_IMUL).r1(EAX).r2(ECX).third(1000), "69 C1 E8 03 00 00"},
      {"", Ins(OPC_IMUL).r1(EAX).r2(ECX).third(3), "69 C1 03 00 00 00"},
      {"imul dx, cx, 1000", Ins(OPC_IMUL).r1(REG_DX).r2(REG_CX).third(1000), "66 69 D1 E8 03"},
      {"imul ecx", Ins(OPC_IMUL).r1(ECX), "F7 E9"},
      {"imul byte [eax]", Ins(OPC_IMUL).m(OPK_BASE, EAX).size(1), "F6 28"},
      {"movzx eax, byte [ecx]", Ins(OPC_MOVZX).r1(EAX).m(OPK_BASE, ECX).size(1), "0F B6 01"},
      {"movzx eax, word [ecx]", Ins(OPC_MOVZX).r1(EAX).m(OPK_BASE, ECX).size(2), "0F B7 01"},
      {"movsx eax, cx", Ins(OPC_MOVSX).r1(EAX).r2(CX), "0F BF C1"},
      {"movsx edx, bl", Ins(OPC_MOVSX).r1(EDX).r2(BL), "0F BE D3"},
      {"movzx ax, bl", Ins(OPC_MOVZX).r1(REG_AX).r2(BL), "66 0F B6 C3"},
      {"setne al", Ins(OPC_SETNE).r1(AL), "0F 95 C0"},
      {"seta cl", Ins(OPC_SETA).r1(CL), "0F 97 C1"},
      {"setl byte [ebx]", Ins(OPC_SETL).m(OPK_BASE, EBX).size(1), "0F 9C 03"},
      {"shld eax, edx, 4", Ins(OPC_SHLD).r1(EAX).r2(EDX).third(4), "0F A4 D0 04"},
      {"shrd ecx, ebx, 16", Ins(OPC_SHRD).r1(ECX).r2(EBX).third(16), "0F AC D9 10"},
      // Shifts and rotations: by 1, by a count, by CL.
      {"sal edx, 1", Ins(OPC_SAL).r1(EDX).i2(1), "D1 E2"},
      {"sal edx, 3", Ins(OPC_SAL).r1(EDX).i2(3), "C1 E2 03"},
      {"shr ax, 8", Ins(OPC_SHR).r1(REG_AX).i2(8), "66 C1 E8 08"},
      {"sar bl, 1", Ins(OPC_SAR).r1(BL).i2(1), "D0 FB"},
      {"sar edx, cl", Ins(OPC_SAR).r1(EDX).r2(CL), "D3 FA"},
      {"shr ebx, cl", Ins(OPC_SHR).r1(EBX).r2(ECX), "D3 EB"},
      {"sal bl, cl", Ins(OPC_SAL).r1(BL).r2(CL), "D2 E3"},
      {"sar dword [ebx], cl", Ins(OPC_SAR).r1(CL).m(OPK_BASE, EBX).dir().size(4), "D3 3B"},
      {"rol eax, cl", Ins(OPC_ROL).r1(EAX).r2(CL), "D3 C0"},
      {"ror eax, cl", Ins(OPC_ROR).r1(EAX).r2(CL), "D3 C8"},
      {"rcl eax, cl", Ins(OPC_RCL).r1(EAX).r2(CL), "D3 D0"},
      {"rcr bl, cl", Ins(OPC_RCR).r1(BL).r2(CL), "D2 DB"},
      {"ror cx, cl", Ins(OPC_ROR).r1(CX).r2(CL), "66 D3 C9"},
      {"rol ecx, 4", Ins(OPC_ROL).r1(ECX).i2(4), "C1 C1 04"},
      {"rcr eax, 1", Ins(OPC_RCR).r1(EAX).i2(1), "D1 D8"},
      // XCHG's short forms.
      {"xchg eax, ecx", Ins(OPC_XCHG).r1(EAX).r2(ECX), "91"},
      {"xchg bp, ax", Ins(OPC_XCHG).r1(BP).r2(REG_AX), "66 95"},
      {"", Ins(OPC_XCHG).r1(REG_AX).r2(BP), "66 87 C5"},
      {"xchg bl, cl", Ins(OPC_XCHG).r1(BL).r2(CL), "86 D9"},
      {"xchg ebx, ecx", Ins(OPC_XCHG).r1(EBX).r2(ECX), "87 D9"},
      // Instructions of one byte, the string instructions and their 16-bit forms.
      {"cbw", Ins(OPC_CBW), "66 98"},
      {"cwd", Ins(OPC_CWD), "66 99"},
      {"cdq", Ins(OPC_CDQ), "99"},
      {"movsw", Ins(OPC_MOVSW), "66 A5"},
      {"movsd", Ins(OPC_MOVSD), "A5"},
      {"movsb", Ins(OPC_MOVSB), "A4"},
      {"stosw", Ins(OPC_STOSW), "66 AB"},
      {"stosd", Ins(OPC_STOSD), "AB"},
      {"lodsw", Ins(OPC_LODSW), "66 AD"},
      {"scasw", Ins(OPC_SCASW), "66 AF"},
      {"cmpsd", Ins(OPC_CMPSD), "A7"},
      {"cmpsw", Ins(OPC_CMPSW), "66 A7"},
      {"rep", Ins(OPC_REP), "F3"},
      {"repne", Ins(OPC_REPNZ), "F2"},
      {"cld", Ins(OPC_CLD), "FC"},
      {"sahf", Ins(OPC_SAHF), "9E"},
      {"leave", Ins(OPC_LEAVE), "C9"},
      {"fs", Ins(OPC_FS), "64"},
      {"wait", Ins(OPC_FWAIT), "9B"},
      {"int 0x21", Ins(OPC_INT).i2(0x21), "CD 21"},
      // Calls and jumps through registers and memory.
      {"call eax", Ins(OPC_CALL).r2(EAX), "FF D0"},
      {"call [ebx+4]", Ins(OPC_CALL).m(OPK_BASE_DISP, EBX, 4), "FF 53 04"},
      {"jmp ecx", Ins(OPC_JMP).r1(ECX), "FF E1"},
      {"jmp [eax*4+64]", Ins(OPC_JMP).m(OPK_SCALED_DISP, 0, 64, EAX, 4), "FF 24 85 40 00 00 00"},
      // x87: stack registers, the reversed forms, the size widening.
      {"fadd st3, st0", Ins(OPC_FADD).r1(st(3)).r2(st(0)), "DC C3"},
      {"fadd st0, st3", Ins(OPC_FADD).r1(st(3)).r2(st(0)).dir(), "D8 C3"},
      {"fsub st3, st0", Ins(OPC_FSUB).r1(st(3)).r2(st(0)), "DC EB"},
      {"fsubr st3, st0", Ins(OPC_FSUBR).r1(st(3)).r2(st(0)), "DC E3"},
      {"fdiv st3, st0", Ins(OPC_FDIV).r1(st(3)).r2(st(0)), "DC FB"},
      {"fdivr st0, st2", Ins(OPC_FDIVR).r1(st(2)).r2(st(0)).dir(), "D8 FA"},
      {"fmul st1, st0", Ins(OPC_FMUL).r1(st(1)).r2(st(0)), "DC C9"},
      {"faddp st1, st0", Ins(OPC_FADDP).r1(st(1)).r2(st(0)), "DE C1"},
      {"fsubp st1, st0", Ins(OPC_FSUBP).r1(st(1)).r2(st(0)), "DE E9"},
      {"fsubrp st2, st0", Ins(OPC_FSUBRP).r1(st(2)).r2(st(0)), "DE E2"},
      {"fdivp st1, st0", Ins(OPC_FDIVP).r1(st(1)).r2(st(0)), "DE F9"},
      {"fdivrp st1, st0", Ins(OPC_FDIVRP).r1(st(1)).r2(st(0)), "DE F1"},
      {"fmulp st4, st0", Ins(OPC_FMULP).r1(st(4)).r2(st(0)), "DE CC"},
      // The same with ST(0) first, as the x87 stack pass writes an operation on the top
      // whose result goes below it: the byte names ST(i) all the same.
      {"fadd st0, st3", Ins(OPC_FADD).r1(st(0)).r2(st(3)), "D8 C3"},
      {"fsub st3, st0", Ins(OPC_FSUB).r1(st(0)).r2(st(3)).dir(), "DC EB"},
      {"faddp st2, st0", Ins(OPC_FADDP).r1(st(0)).r2(st(2)).dir(), "DE C2"},
      {"fsubrp st1, st0", Ins(OPC_FSUBRP).r1(st(0)).r2(st(1)).dir(), "DE E1"},
      {"fdivrp st3, st0", Ins(OPC_FDIVRP).r1(st(0)).r2(st(3)).dir(), "DE F3"},
      {"fld st2", Ins(OPC_FLD).r1(st(2)), "D9 C2"},
      {"fxch st1", Ins(OPC_FXCH).r2(st(1)), "D9 C9"},
      {"fst st3", Ins(OPC_FST).r1(st(3)), "DD D3"},
      {"fstp st1", Ins(OPC_FSTP).r1(st(1)), "DD D9"},
      {"fcomp st1", Ins(OPC_FCOMP).r1(st(1)), "D8 D9"},
      {"fucom st2", Ins(OPC_FUCOM).r1(st(2)), "DD E2"},
      {"ffree st7", Ins(OPC_FFREE).r1(st(7)), "DD C7"},
      {"fld dword [eax]", Ins(OPC_FLD).m(OPK_BASE, EAX).size(4), "D9 00"},
      {"fld qword [ebp-8]", Ins(OPC_FLD).m(OPK_BASE_DISP, EBP, -8).size(8), "DD 45 F8"},
      {"fld tword [eax]", Ins(OPC_FLD).m(OPK_BASE, EAX).size(10), "DB 28"},
      {"fstp tword [eax]", Ins(OPC_FSTP).m(OPK_BASE, EAX).size(10), "DB 38"},
      {"fst qword [ecx]", Ins(OPC_FST).m(OPK_BASE, ECX).size(8), "DD 11"},
      {"fadd dword [ebx]", Ins(OPC_FADD).m(OPK_BASE, EBX).size(4), "D8 03"},
      {"fdivr qword [ebx]", Ins(OPC_FDIVR).m(OPK_BASE, EBX).size(8), "DC 3B"},
      {"fcomp qword [esp]", Ins(OPC_FCOMP).m(OPK_BASE, ESP).size(8), "DC 1C 24"},
      {"fild word [esi]", Ins(OPC_FILD).m(OPK_BASE, ESI).size(2), "DF 06"},
      {"fild dword [esi]", Ins(OPC_FILD).m(OPK_BASE, ESI).size(4), "DB 06"},
      {"fild qword [esi]", Ins(OPC_FILD).m(OPK_BASE, ESI).size(8), "DF 2E"},
      {"fistp qword [esi]", Ins(OPC_FISTP).m(OPK_BASE, ESI).size(8), "DF 3E"},
      {"fist word [esi]", Ins(OPC_FIST).m(OPK_BASE, ESI).size(2), "DF 16"},
      {"fiadd dword [esi]", Ins(OPC_FIADD).m(OPK_BASE, ESI).size(4), "DA 06"},
      {"fisubr word [esi]", Ins(OPC_FISUBR).m(OPK_BASE, ESI).size(2), "DE 2E"},
      {"ficomp dword [esi]", Ins(OPC_FICOMP).m(OPK_BASE, ESI).size(4), "DA 1E"},
      {"fidiv dword [esi]", Ins(OPC_FIDIV).m(OPK_BASE, ESI).size(4), "DA 36"},
      {"fldcw [esp]", Ins(OPC_FLDCW).m(OPK_BASE, ESP), "D9 2C 24"},
      {"fnstcw [esp]", Ins(OPC_FSTCW).m(OPK_BASE, ESP), "D9 3C 24"},
      {"fnstsw ax", Ins(OPC_FSTSW_AX), "DF E0"},
      {"fnstsw [eax]", Ins(OPC_FSTSW_MEMORY).m(OPK_BASE, EAX), "DD 38"},
      {"fnsave [eax]", Ins(OPC_FSAVE).m(OPK_BASE, EAX), "DD 30"},
      {"fninit", Ins(OPC_FINIT), "DB E3"},
      {"fnclex", Ins(OPC_FCLEX), "DB E2"},
      {"fabs", Ins(OPC_FABS), "D9 E1"},
      {"fchs", Ins(OPC_FCHS), "D9 E0"},
      {"fldz", Ins(OPC_FLDZ), "D9 EE"},
      {"fld1", Ins(OPC_FLD1), "D9 E8"},
      {"fcompp", Ins(OPC_FCOMPP), "DE D9"},
      {"fucompp", Ins(OPC_FUCOMPP), "DA E9"},
      {"fsqrt", Ins(OPC_FSQRT), "D9 FA"},
      {"fbstp [eax]", Ins(OPC_FBSTP).m(OPK_BASE, EAX), "DF 30"},
  };
}

TEST_F(InstructionEncoderTest, EveryCaseGivesItsBytes) {
  // The returned vector lives until the loop ends, so a reference into it is fine.
  for (Case& c : encodingCases()) {
    // The table's mnemonic is put in front because the rows without nasm text would otherwise be
    // indistinguishable in a failure message.
    SCOPED_TRACE(std::string(instructionTable[c.instruction.n.opcode].name.text) + " / " + c.nasm);
    EXPECT_EQ(encode(c.instruction), c.bytes);
  }
}

// Our bytes with the two registers of a ModRM the other way round.
std::vector<uint8_t> otherRegisterOrder(std::vector<uint8_t> bytes) {
  // Expects a one-byte opcode, after an optional 66 prefix, with a register-to-register ModRM byte
  // directly behind it. A row with an 0F opcode or a memory operand must not set the flag.
  size_t at = bytes[0] == 0x66 ? 1 : 0;
  uint8_t opcode = bytes[at];
  // Bit 1 is the direction bit in MOV and the arithmetic opcodes, so swapping the registers means
  // flipping it. 84 to 87 are TEST and XCHG, which have no such bit: flipping it would turn one
  // into the other.
  if (opcode != 0x84 && opcode != 0x85 && opcode != 0x86 && opcode != 0x87) bytes[at] ^= 0x02;
  uint8_t modrm = bytes[at + 1];
  // Keeps the mod bits and exchanges the two register fields. For "mov eax, ecx" 8B C1 becomes 89
  // C8: C1 is 11 000 001, and with the fields exchanged 11 001 000. With a prefix, 66 8B C3
  // becomes 66 89 D8.
  bytes[at + 1] = uint8_t((modrm & 0xC0) | (modrm & 0x07) << 3 | (modrm >> 3 & 0x07));
  return bytes;
}

TEST_F(InstructionEncoderTest, NasmWritesTheSameBytes) {
  // Without nasm the test is reported as skipped, not failed; the fixed bytes of the test above
  // still cover the encoder.
  if (!nasmIsInstalled()) GTEST_SKIP() << "nasm is not installed";
  for (Case& c : encodingCases()) {
    if (!*c.nasm) continue;
    SCOPED_TRACE(c.nasm);
    // The returned text is not needed; the raw bytes are read from the recorder in the next step,
    // before another encode() empties it.
    encode(c.instruction);
    std::vector<uint8_t> ours = c.otherRegisterOrder ? otherRegisterOrder(recorded.bytes) : recorded.bytes;
    // nasm gets the code offset the recorder starts from. Both sides are compared as text so that
    // a failure shows readable bytes.
    EXPECT_EQ(hex(ours), hex(nasmBytes(c.nasm, codeBase)));
  }
}

// What an instruction asks of the sink beside its bytes; positions count from the
// instruction's first byte.
struct ReferenceCase {
  // Shown in the trace of a failing row and has no effect on the encoding.
  const char* what;
  Ins instruction;
  const char* bytes;
  std::vector<Fixup> fixups;
  std::vector<Pending> pendings;
  std::vector<std::vector<uint8_t>> subrecords;
};

TEST_F(InstructionEncoderTest, SymbolsBecomeFixupsPendingReferencesOrValues) {
  // ahead stands for a label not placed yet, extra and far for procedures not placed yet that lie
  // in code segments of their own.
  SymbolEntry ahead{}, extra{}, far{};
  ahead.storageClass = 92;
  extra.storageClass = STORAGE_EXTERNAL_DEFINITION;
  far.storageClass = STORAGE_THUNK;
  // Symbols left out here, such as ahead, extra and far, count as not placed. The label at 0xF0
  // lies before the code base 0x100, which makes jumps to it go back.
  recorded.offsets = {{&procedure, 0x40}, {&label, 0xF0}};
  // 0x85 is chosen to need the two-byte form of a record index: indexes from 0x80 on are written
  // with the top bit set in the first byte, here 80 85. Index 3 stays one byte.
  recorded.segments = {{&extra, {0x85, false}}, {&far, {3, false}}};
  // at is the field's distance from the instruction's first byte. A fixup at 1 is thus expected at
  // 0x2001, since each row is encoded with no bytes before it.
  auto fixup = [](const SymbolEntry* s, uint32_t at, int kind) { return Fixup{s, bufferBase + at, kind}; };
  // The references expected in this table all have a 32-bit field, so the width is fixed here.
  auto pending = [](const SymbolEntry* s, uint32_t at, int32_t base, uint8_t selector) {
    return Pending{bufferBase + at, s, base, selector, PENDING_FIELD32};
  };
  // A field left to a fixup or a pending target holds minus its own code offset if it is relative:
  // the call's field is at 0x101, giving FF FE FF FF, and the JE's at 0x102, giving FE FE FF FF.
  // The JE's base 4 is the distance from the field to the end of the instruction. The jump to the
  // placed label is final: 0xF0 - 0x105 is -0x15, EB FF FF FF. A symbol also forces the full field
  // width, as in 81 C1 for a value of 0. In the subrecords, 0x21 and 0x22 are the field's place in
  // the record data, 0x20 plus 1 or 2.
  std::vector<ReferenceCase> cases = {
      {"absolute memory", Ins(OPC_MOV).r1(EAX).m(OPK_STATIC_MEMORY, 0, 8, 0, 1, &data), "A1 08 00 00 00",
       {fixup(&data, 1, FIXUP_SYMBOL_OFFSET)}, {}, {}},
      {"base + symbol", Ins(OPC_MOV).r1(ECX).m(OPK_BASE_SYMBOL_DISP, EBX, 4, 0, 1, &data), "8B 8B 04 00 00 00",
       {fixup(&data, 2, 0)}, {}, {}},
      {"ESP + symbol", Ins(OPC_MOV).r1(ECX).m(OPK_BASE_SYMBOL_DISP, ESP, 0, 0, 1, &data), "8B 8C 24 00 00 00 00",
       {fixup(&data, 3, 0)}, {}, {}},
      {"base + index + symbol", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_INDEX_SYMBOL_DISP, EBX, 2, ESI, 1, &data),
       "8B 84 33 02 00 00 00", {fixup(&data, 3, 0)}, {}, {}},
      {"scaled index + symbol", Ins(OPC_MOV).r1(EAX).m(OPK_SCALED_SYMBOL_DISP, 0, 0, ESI, 8, &data),
       "8B 04 F5 00 00 00 00", {fixup(&data, 3, 0)}, {}, {}},
      {"address into memory", Ins(OPC_MOV).a1(&external, 4).m(OPK_STATIC_MEMORY, 0, 12, 0, 1, &data).dir(),
       "C7 05 0C 00 00 00 04 00 00 00", {fixup(&data, 2, 0), fixup(&external, 6, 0)}, {}, {}},
      {"pushed address", Ins(OPC_PUSH).a1(&data, 4), "68 04 00 00 00", {fixup(&data, 1, 0)}, {}, {}},
      {"LEA of an address", Ins(OPC_LEA).r1(EAX).a2(&data, 4), "8D 05 04 00 00 00", {fixup(&data, 2, 0)}, {}, {}},
      {"accumulator with an address", Ins(OPC_ADD).r1(EAX).a2(&data, 1000), "05 E8 03 00 00",
       {fixup(&data, 1, 0)}, {}, {}},
      {"address beside a byte-sized value", Ins(OPC_ADD).r1(ECX).a2(&data, 0), "81 C1 00 00 00 00",
       {fixup(&data, 2, 0)}, {}, {}},
      {"16:16 address of an external", Ins(OPC_MOV).r1(EAX).a2(&external, 0).flags(NODE_FAR16_REFERENCE),
       "B8 00 00 00 00", {fixup(&external, 1, FIXUP_FAR16)}, {}, {}},
      {"placed procedure's address", Ins(OPC_PUSH).a1(&procedure, 2), "68 42 00 00 00", {}, {},
       {{0xE4, 0x21, 0x98, 0, 0, 0, 0}}},
      {"procedure ahead, extra segment", Ins(OPC_MOV).r1(EDX).a2(&extra, 0), "BA 00 00 00 00", {},
       {pending(&extra, 1, 0, PENDING_PROCEDURE_OFFSET)}, {{0xE4, 0x21, 0x94, 0x80, 0x85}}},
      {"16:16 procedure address", Ins(OPC_MOV).a1(&far, 0).m(OPK_BASE, EAX).dir().flags(NODE_FAR16_REFERENCE),
       "C7 00 00 00 00 00", {}, {pending(&far, 2, 0, PENDING_PROCEDURE_OFFSET)}, {{0xCC, 0x22, 0x04, 3, 3}}},
      {"code offset", Ins(OPC_PUSH).a2(nullptr, 0x110).flags(NODE_CODE_OFFSET).size(32), "68 10 01 00 00",
       {fixup(nullptr, 1, FIXUP_CODE_OFFSET)}, {}, {}},
      {"code selector", Ins(OPC_PUSH).a2(nullptr, 7).flags(NODE_CODE_SELECTOR).size(2), "66 68 07 00",
       {fixup(nullptr, 2, FIXUP_CODE_SELECTOR)}, {}, {}},
      {"data selector as a dword", Ins(OPC_PUSH).a2(nullptr, 7), "68 00 00 00 00",
       {fixup(nullptr, 1, FIXUP_DATA_SELECTOR)}, {}, {}},
      {"call", Ins(OPC_CALL).to(&external).dir(), "E8 FF FE FF FF", {fixup(&external, 1, FIXUP_SELF_RELATIVE)}, {}, {}},
      {"call of a 16-bit target", Ins(OPC_CALL).to(&external).flags(NODE_FAR16_REFERENCE), "E8 FF FE FF FF",
       {fixup(&external, 1, FIXUP_FAR16)}, {}, {}},
      {"jump to a procedure", Ins(OPC_JMP).to(&procedure), "E9 FF FE FF FF", {fixup(&procedure, 1, 1)}, {}, {}},
      {"near jump back", Ins(OPC_JMP).to(&label), "E9 EB FF FF FF", {}, {}, {}},
      {"near Jcc ahead", Ins(OPC_JE).to(&ahead), "0F 84 FE FE FF FF", {}, {pending(&ahead, 2, 4, 0)}, {}},
      {"far call, 16:16", Ins(OPC_CALL_FAR).to(&external).flags(NODE_FAR16_REFERENCE), "66 9A 00 00 00 00",
       {fixup(&external, 2, FIXUP_FAR16)}, {}, {}},
      {"far call, 16:32", Ins(OPC_CALL_FAR).to(&external).flags(NODE_FAR32_TARGET), "9A 00 00 00 00 00 00",
       {fixup(&external, 1, FIXUP_FAR32)}, {}, {}},
  };
  for (ReferenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // encode() leaves these lists alone, so without this a row would also see the requests of the
    // rows before it.
    recorded.fixups.clear(), recorded.pendings.clear(), recorded.subrecords.clear();
    EXPECT_EQ(encode(c.instruction), c.bytes);
    EXPECT_EQ(recorded.fixups, c.fixups);
    // Rows that expect empty lists matter as much: they show that a resolved jump or a plain fixup
    // asks for nothing more.
    EXPECT_EQ(recorded.pendings, c.pendings);
    EXPECT_EQ(recorded.subrecords, c.subrecords);
  }
}

// Covers the choice the caller makes through shortJump, for a placed label, a label ahead and a
// procedure.
TEST_F(InstructionEncoderTest, JumpsToLabelsShortOrNearAsTheCallerSays) {
  SymbolEntry ahead{};
  ahead.storageClass = 92;
  recorded.offsets = {{&label, 0xF0}, {&procedure, 0x40}};
  // A short jump ends at 0x102, and 0xF0 - 0x102 is -0x12, written EE.
  EXPECT_EQ(encode(Ins(OPC_JMP).to(&label), true), "EB EE");
  EXPECT_EQ(encode(Ins(OPC_JNE).to(&label), true), "75 EE");
  // The near form of a Jcc is six bytes long and ends at 0x106, so the same label is now -0x16
  // away: EA FF FF FF.
  EXPECT_EQ(encode(Ins(OPC_JG).to(&label), false), "0F 8F EA FF FF FF");
  // The caller registers the pending byte of a short jump ahead.
  EXPECT_EQ(encode(Ins(OPC_JS).to(&ahead), true), "78 00");
  EXPECT_EQ(encode(Ins(OPC_JMP).to(&ahead), true), "EB 00");
  // Nothing has cleared the list since SetUp, so this covers the backward jumps as well as both
  // short jumps ahead.
  EXPECT_TRUE(recorded.pendings.empty());
  // A procedure takes the near form whatever the caller says.
  EXPECT_EQ(encode(Ins(OPC_JMP).to(&procedure), true), "E9 FF FE FF FF");
}

// Each row has to stop the encoder; if it returned normally, the expected exit status would not
// appear and the row would fail.
TEST_F(InstructionEncoderTest, AnInstructionWithoutBytesIsInternalError6) {
  struct Bad {
    const char* what;
    Ins instruction;
  };
  SymbolEntry unindexable{};
  unindexable.storageClass = STORAGE_EXTERNAL_DEFINITION;
  // 0x8000 is the first index that no longer fits the 15 bits of a two-byte record index.
  recorded.segments = {{&unindexable, {0x8000, false}}};
  // Several rows are combinations the processor itself has no encoding for: ESP's number in the
  // index field means "no index", FST has no 10-byte store and FIST no 8-byte one (only the
  // popping FSTP and FISTP do), and IMUL with two operands has no 8-bit form.
  Bad cases[] = {
      {"operand kind 17", Ins(OPC_MOV).r1(EAX).m(17, EBX)},
      {"first operand kind 4", Ins(OPC_MOV).k1(4).r2(EAX)},
      {"a pseudo-instruction", Ins(OPC_LAB)},
      {"an opcode beyond the table", Ins(instructionCount)},
      {"a missing form", Ins(OPC_INC).i2(1)},
      {"a shift by EDX", Ins(OPC_SAL).r1(EAX).r2(EDX)},
      {"an 8-bit two-operand IMUL", Ins(OPC_IMUL).r1(AL).r2(BL)},
      {"SHLD into memory", Ins(OPC_SHLD).r1(EDX).m(OPK_BASE, EAX).dir().third(4)},
      {"PUSH FS", Ins(OPC_PUSH).r1(REG_FS)},
      {"MOV of a target", Ins(OPC_MOV).r1(EAX).to(&label)},
      {"ESP as index", Ins(OPC_MOV).r1(EAX).m(OPK_BASE_INDEX, EAX, 0, ESP)},
      {"FST of 10 bytes", Ins(OPC_FST).m(OPK_BASE, EAX).size(10)},
      {"FIST of 8 bytes", Ins(OPC_FIST).m(OPK_BASE, EAX).size(8)},
      {"FADD of 2 bytes", Ins(OPC_FADD).m(OPK_BASE, EAX).size(2)},
      {"a segment index over 15 bits", Ins(OPC_PUSH).a1(&unindexable, 0)},
  };
  for (Bad& c : cases) {
    SCOPED_TRACE(c.what);
    // The encoding runs in a child process, so its exit leaves the loop and the other rows going.
    // gtest matches the message against standard error only; dup2 sends standard output there
    // first, so the text is found whichever stream it is written to. Both the exit status 16 and
    // the message must match.
    EXPECT_EXIT((dup2(2, 1), encode(c.instruction)), testing::ExitedWithCode(16), "KJT4005  QWEMITB");
  }
}

}  // namespace
