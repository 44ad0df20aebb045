// The assembler listing of a procedure: its source lines as comments, the PROC and ENDP
// lines, its labels and data directives, every instruction with its operands in the
// forms the assembler reads, the 16-bit entry thunk of a procedure called from 16-bit
// code, and the constants that the procedure made. Source files are read whole on first
// use and stay in memory, so that a procedure that follows in the same file resumes
// where the previous one stopped.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/db_operand.h"
#include "model/module_tables.h"
#include "model/register_codes.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "output/asm_listing.h"
#include "output/code_records.h"
#include "output/fixup_targets.h"
#include "output/instruction_encoder.h"
#include "output/object_output.h"
#include "output/object_writer.h"
#include "vtx.h"

namespace {

std::string hex(uint32_t value) { return listingHex(value); }

// "+08H", "-010H", or nothing for 0.
std::string signedForm(int32_t value) {
  // An offset of zero adds no text to an operand. The magnitude is taken in unsigned arithmetic,
  // because negating the lowest int32_t would overflow; that value comes out as a minus sign and
  // hex(0x80000000).
  if (value == 0) return "";
  return (value < 0 ? "-" : "+") + hex(value < 0 ? 0u - uint32_t(value) : uint32_t(value));
}

// A missing symbol and a symbol without a name both give an empty view, so callers can append the
// result without a check.
std::string_view nameOf(const SymbolEntry* symbol) {
  return symbol && symbol->name ? std::string_view(symbol->name) : std::string_view();
}

// ---- Source text ---------------------------------------------------------------------

inline constexpr size_t sourceChunkLimit = 193;

struct SourceFile {
  int32_t fileNumber;
  std::string text;
  size_t position = 0;  // of the next line
  int32_t nextLine = 1;
};

// The reading state that lasts from one procedure to the next. Each file keeps its own position,
// so returning to a file resumes where its listing stopped.
struct SourceText {
  std::vector<SourceFile> files;
  // Points into files, whose elements can move when another file is added. listSourceText
  // therefore assigns it again on every change of file, and no other pointer to an element may be
  // kept across that.
  SourceFile* current = nullptr;
  // No unsigned line index equals -1, so the first instruction always brings its source line.
  int64_t lastLineIndex = -1;
  // While set, the lines between the last listed line and the next wanted one are passed over
  // without being listed. PROC and ENDP set it, and the next listed line clears it.
  bool skip = true;
};
SourceText source;

// Finds the file among those already read, or reads it now. A file that cannot be opened is stored
// too, with empty text, so its message is reported only once and its lines are still counted.
SourceFile* openListingSourceFile(int32_t fileNumber) {
  for (SourceFile& file : source.files)
    if (file.fileNumber == fileNumber) return &file;
  SourceFile file{fileNumber, {}};
  // A file number out of range or without a name gives an empty file and no message.
  if (fileNumber >= 0 && fileNumber < sourceFiles.sourceFileNameCount && sourceFiles.sourceFileNames[fileNumber].text) {
    VtxHandle handle = -1;
    const char* name = sourceFiles.sourceFileNames[fileNumber].text;
    if (vtxOpenRead(name, &handle) != VTX_RC_OK) {
      pushMessageInsert(name);
      reportMessage(MOD_NONE, msg::KJT4036, 0, 0);
    } else {
      char block[8192];
      uint32_t got = 0;
      while (vtxRead(handle, block, sizeof block, &got) == VTX_RC_OK && got != 0) file.text.append(block, got);
      vtxClose(handle);
    }
  }
  // Adding an element can reallocate the vector, so the result is taken from the stored element
  // and not from the local one.
  source.files.push_back(std::move(file));
  return &source.files.back();
}

// One source line as comment lines of at most 193 characters each; a line end is CR LF,
// LF or the end of the file (lines beyond it are listed without text).
void listSourceLine(SourceFile& file, bool list) {
  // For "ab\r\ncd" at position 0, end is 3 and next is 4, and the text "ab\r" then loses its CR.
  // Past the last line end and next are both the file size, which leaves an empty text.
  size_t end = file.text.find('\n', file.position);
  size_t next = end == std::string::npos ? file.text.size() : end + 1;
  if (end == std::string::npos) end = file.text.size();
  std::string_view text(file.text.data() + std::min(file.position, file.text.size()), end - std::min(end, file.position));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (list) {
    std::string prefix = ";***** " + std::to_string(file.nextLine) + " ";
    size_t room = sourceChunkLimit - std::min(sourceChunkLimit - 1, prefix.size());
    // The body runs once even for an empty line, which is listed as its number alone.
    do {
      std::string_view chunk = text.substr(0, room);
      text.remove_prefix(chunk.size());
      appendListingText((prefix + std::string(chunk) + "\r\n").c_str());
    } while (!text.empty());
  }
  // Position and line number advance whether or not the line was listed, since the two must stay
  // in step for the next search.
  file.position = next;
  ++file.nextLine;
}

// Lists the source line that a line table index names, together with the unlisted lines before it
// unless skip is set. An index outside the table, or a line number of 0 or less, lists nothing.
void listSourceText(uint32_t lineIndex) {
  if (int64_t(lineIndex) >= lineTable.sourceLineCapacity || !lineTable.sourceLineTable) return;
  const SourceLineEntry& entry = lineTable.sourceLineTable[lineIndex];
  if (!source.current || source.current->fileNumber != entry.fileNumber)
    source.current = openListingSourceFile(entry.fileNumber);
  SourceFile& file = *source.current;
  if (entry.line <= 0) return;
  if (entry.line < file.nextLine) file.position = 0, file.nextLine = 1;
  while (file.nextLine < entry.line) listSourceLine(file, !source.skip);
  source.skip = false;
  listSourceLine(file, true);
}

// ---- Instruction text ------------------------------------------------------------------

const char* sizeWord(uint32_t size) {
  switch (size) {
    case 1: return "BYTE PTR ";
    case 2: return "WORD PTR ";
    case 4: return "DWORD PTR ";
    case 8: return "QWORD PTR ";
    case 10: return "TBYTE PTR ";
  }
  return "";
}

// The operand size that a register implies, where 0 means that no size word is written. The range
// test must come before the table lookup, and BP and SP are singled out before their class could
// give them a size.
uint32_t registerSize(uint8_t code) {
  if (code >= registerCodeCount) return 0;
  if (code == REG_BP || code == REG_SP) return 0;
  if (code >= REG_SS) return 2;
  switch (registerFacts[code].registerClass) {
    case RC_DWORD: return 4;
    case RC_WORD: return 2;
    case RC_BYTE: return 1;
    case RC_X87: return 10;
  }
  return 0;
}

std::string_view registerName(uint8_t code) { return code < registerCodeCount ? registerFacts[code].name : ""; }

// The register that the encoder uses: a general register in an operation of a stated
// size is the register of that size with the same number (a byte CMP of EBX compares BL,
// a dword store of AL stores EAX). MOVSX and MOVZX keep their destination, and a shift
// its count register.
uint8_t encodedRegister(const InstructionNode* n, uint8_t code) {
  // Indexed by the operand size in bytes. Sizes 0, 3 and everything above 4 give RC_NONE, and the
  // register then stays as it is.
  static constexpr uint8_t classBySize[] = {RC_NONE, RC_BYTE, RC_WORD, RC_NONE, RC_DWORD};
  uint8_t wanted = n->operandSize < std::size(classBySize) ? classBySize[n->operandSize] : RC_NONE;
  if (wanted == RC_NONE || n->opcode == OPC_MOVSX || n->opcode == OPC_MOVZX || code >= REG_SS) return code;
  // A dword shift by CL would otherwise be listed with ECX as its count.
  if (code == REG_CL && (instructionTable[n->opcode].effectFlags & EFFECT_SHIFT)) return code;
  uint8_t current = code < registerCodeCount ? registerFacts[code].registerClass : RC_NONE;
  if (current != RC_DWORD && current != RC_WORD && current != RC_BYTE) return code;
  // Looks for the register with the same number in the wanted class. If there is none, the
  // original code is kept.
  for (uint8_t other = 0; other < registerCodeCount; ++other)
    if (registerFacts[other].registerClass == wanted && registerFacts[other].number == registerFacts[code].number)
      return other;
  return code;
}

// The size rule of each pair of operand kinds (operand 1 by row, operand 2 by column).
constexpr uint8_t sizeRules[6][17] = {
    {0, 2, 0, 2, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 6, 2, 6, 5, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 6, 0, 6, 0, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {0, 6, 0, 6, 0, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {2, 2, 6, 2, 6, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 3, 0, 4, 0, 4, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4}};

// An instruction that states no size counts as a dword operation.
uint32_t operandSizeOf(const InstructionNode* node) { return node->operandSize ? node->operandSize : 4; }

// Chooses the size whose word goes before a memory operand or a lone immediate. The table gives a
// rule: 0 for no size, 2 for the operation's size, 3 for register 1, 5 for the register in operand
// 2, 6 for a dword. Rules 1 and 4 make an exception for MOVSX and MOVZX, whose destination
// register does not tell the size of the memory they read.
uint32_t listedSize(const InstructionNode* node) {
  // The kinds index a table of 6 rows and 17 columns, so larger values must stop here.
  if (node->kind1 > 5 || node->kind2 > 16) listingInternalError(__LINE__);
  bool extends = node->opcode == OPC_MOVSX || node->opcode == OPC_MOVZX;
  switch (sizeRules[node->kind1][node->kind2]) {
    case 1: return extends ? operandSizeOf(node) : 0;
    case 2: return operandSizeOf(node);
    case 3: return registerSize(encodedRegister(node, node->register1));
    case 4:
      return extends && node->kind2 != OPK_REGISTER ? operandSizeOf(node)
                                                    : registerSize(encodedRegister(node, node->register1));
    // A register as operand 2 is held in physicalBase, the field that otherwise holds the base of
    // an address.
    case 5: return registerSize(encodedRegister(node, node->physicalBase));
    case 6: return 4;
  }
  return 0;
}

// Cuts a sign-extended immediate to the size of the operation: -1 is listed as 0FFH for a byte and
// as 0FFFFH for a word. Other sizes keep all 32 bits.
uint32_t maskOf(uint32_t size, uint32_t value) {
  return size == 1 ? value & 0xFF : size == 2 ? value & 0xFFFF : value;
}

bool isFrameClass(uint8_t c) { return c == STORAGE_AUTOMATIC || c == STORAGE_PARAMETER; }
bool isDataClass(uint8_t c) { return c == STORAGE_PUBLIC || c == STORAGE_SECOND_DATA || c == STORAGE_STATIC; }
bool isCodeClass(uint8_t c) {
  return c == STORAGE_EXTERNAL_DEFINITION || c == STORAGE_EXTERNAL_REFERENCE || c == STORAGE_THUNK || c == STORAGE_LABEL;
}

// The code segment name with its colon. The SEG form in secondOperand removes the last character
// again, so the colon must stay at the end.
std::string codePrefix() {
  return segmentModelFor(optionValues[OPTION_SEGMENT_MODEL]) == MODEL_ZOL ? "ZOQCODE:" : "CODE32:";
}

// The symbol part of a memory operand: "+ name" for data, "+CODE32:name" for code.
std::string symbolPart(const InstructionNode* n, const char* dataForm) {
  // The symbol must not be null; the callers test it first. A frame symbol adds nothing here,
  // because its place is given by the base register and the displacement.
  uint8_t c = n->symbol->storageClass;
  if (isFrameClass(c)) return "";
  if (isDataClass(c)) return dataForm + std::string(nameOf(n->symbol));
  if (isCodeClass(c)) return "+" + codePrefix() + std::string(nameOf(n->symbol));
  listingInternalError(__LINE__);
}

// The name of an address operand's symbol: a procedure defined here that 16-bit code
// enters through its entry thunk gives the thunk's 16:16 address.
std::string addressName(const InstructionNode* n, const SymbolEntry* symbol) {
  if ((n->nodeFlags & NODE_FAR16_REFERENCE) && symbol->thunk) return std::string(nameOf(symbol->thunk));
  return std::string(nameOf(symbol));
}

// Builds the text of operand 2 from its kind. The displacement carries its own sign and vanishes
// when it is 0, so the address forms join their parts without testing it.
std::string secondOperand(const InstructionNode* n, uint32_t size) {
  std::string sz = sizeWord(size), d = signedForm(n->displacement);
  std::string b(registerName(n->physicalBase)), x(registerName(n->physicalIndex)), s = hex(n->scale);
  // Only a register used as a value is changed to the operation's size. The base and index above
  // keep their own names, so a byte operation through [EBX] does not turn into [BL].
  std::string registerTwo(registerName(encodedRegister(n, n->physicalBase)));
  bool symbol = n->symbol != nullptr;
  switch (n->kind2) {
    case OPK_NONE: return "";
    case OPK_IMMEDIATE:
      // An immediate needs a size word only when it is the sole operand and not a dword, since
      // otherwise nothing in the line would show its size.
      return (n->kind1 == KIND1_NONE && size != 4 ? sz : "") + hex(maskOf(size, uint32_t(n->displacement)));
    case OPK_SYMBOL_ADDRESS:
      if (!symbol) {
        if (n->nodeFlags & NODE_CODE_OFFSET) return "OFFSET " + codePrefix() + d;
        // Drops the colon of the prefix, which gives SEG FLAT:CODE32, or SEG FLAT:ZOQCODE in the
        // ZOL model.
        if (n->nodeFlags & NODE_CODE_SELECTOR) return "SEG FLAT:" + codePrefix().substr(0, codePrefix().size() - 1);
        return "SEG FLAT:DGROUP";
      }
      if (isFrameClass(n->symbol->storageClass)) return d;
      // A call or jump to a procedure is relative: the target's name.
      if ((n->opcode == OPC_CALL || n->opcode == OPC_JMP) && isCodeClass(n->symbol->storageClass))
        return std::string(nameOf(n->symbol)) + d;
      // LEA takes a memory operand, so a code symbol is written in the memory form here and not as
      // an OFFSET.
      if (n->opcode == OPC_LEA && isCodeClass(n->symbol->storageClass)) return sz + " " + std::string(nameOf(n->symbol)) + d;
      return "OFFSET FLAT: " + addressName(n, n->symbol) + d;
    case OPK_STATIC_MEMORY:
      // Without a symbol the displacement is the whole address and is listed unsigned.
      if (!symbol) return sz + "[" + hex(uint32_t(n->displacement)) + "]";
      if (n->symbol->storageClass == STORAGE_LABEL) return codePrefix() + " " + std::string(nameOf(n->symbol)) + d;
      return sz + " " + std::string(nameOf(n->symbol)) + d;
    case OPK_LABEL: return std::string(nameOf(n->symbol));
    case OPK_REGISTER: return registerTwo;
    case OPK_BASE: return sz + "[" + b + "]";
    case OPK_BASE_DISP: return sz + "[" + b + d + "]";
    case OPK_BASE_SYMBOL_DISP: return sz + "[" + b + (symbol ? symbolPart(n, "+ ") : "") + d + "]";
    case OPK_BASE_INDEX: return sz + "[" + b + "+" + x + "]";
    case OPK_BASE_INDEX_DISP: return sz + "[" + b + "+" + x + d + "]";
    case OPK_BASE_INDEX_SYMBOL_DISP: return sz + "[" + b + "+" + x + (symbol ? symbolPart(n, "+") : "") + d + "]";
    case OPK_BASE_SCALED: return sz + "[" + b + "+" + x + "*" + s + "]";
    case OPK_BASE_SCALED_DISP: return sz + "[" + b + "+" + x + "*" + s + d + "]";
    case OPK_BASE_SCALED_SYMBOL_DISP:
      return sz + "[" + b + "+" + x + "*" + s + (symbol ? symbolPart(n, "+OFFSET FLAT: ") : "") + d + "]";
    case OPK_SCALED_DISP: return sz + "[" + x + "*" + s + d + "]";
    case OPK_SCALED_SYMBOL_DISP: return sz + "[" + x + "*" + s + (symbol ? symbolPart(n, "+") : "") + d + "]";
  }
  listingInternalError(__LINE__);
}

// Builds the text of operand 1, which is an immediate, an address, a target or a register. Memory
// forms occur only in operand 2.
std::string firstOperand(const InstructionNode* n, uint32_t size) {
  switch (n->kind1) {
    case KIND1_NONE: return "";
    case KIND1_IMMEDIATE:
      return (n->kind2 == OPK_NONE && size != 4 ? sizeWord(size) : "") + hex(maskOf(size, uint32_t(n->operand1.immediate)));
    case KIND1_SYMBOL_ADDRESS: {
      const SymbolEntry* symbol = n->operand1.symbol;
      if (!symbol) listingInternalError(__LINE__);
      // For an address in operand 1 the displacement is in thirdOperand, because the displacement
      // field belongs to operand 2.
      if (isFrameClass(symbol->storageClass)) return signedForm(n->thirdOperand);
      if (isDataClass(symbol->storageClass) || isCodeClass(symbol->storageClass))
        return "OFFSET FLAT: " + addressName(n, symbol) + signedForm(n->thirdOperand);
      listingInternalError(__LINE__);
    }
    case KIND1_TARGET: return std::string(nameOf(n->operand1.symbol));
    case KIND1_REGISTER: return std::string(registerName(encodedRegister(n, n->register1)));
  }
  listingInternalError(__LINE__);
}

// The x87 control instructions that the encoder writes without the WAIT in front: the
// listing names their no-wait forms, which assemble to the same bytes.
constexpr std::pair<uint8_t, const char*> noWaitMnemonics[] = {
    {OPC_FCLEX, "FNCLEX"}, {OPC_FINIT, "FNINIT"}, {OPC_FSAVE, "FNSAVE"}, {OPC_FSTCW, "FNSTCW"},
    {OPC_FSTENV, "FNSTENV"}, {OPC_FSTSW_MEMORY, "FNSTSW"}, {OPC_FSTSW_AX, "FNSTSW"}};

std::string mnemonicOf(uint8_t opcode) {
  for (auto [row, name] : noWaitMnemonics)
    if (row == opcode) return name;
  const InstructionInfo& info = instructionTable[opcode];
  // The length is bounded by the array, since a name may fill it without a terminating zero.
  return std::string(info.name.text, strnlen(info.name.text, sizeof info.name.text));
}

// Prefixes are nodes of their own in the instruction list. listInstruction collects them here
// without writing a line, and instructionLine uses them up in the next instruction.
struct LinePrefix {
  std::string text;     // a REP prefix that begins the next line
  bool segment = false;  // FS: before the next operand 2
};

// Joins prefix, mnemonic and operands into one line, then clears the prefix so that it affects a
// single instruction.
std::string instructionLine(const InstructionNode* n, LinePrefix& prefix) {
  uint32_t size = listedSize(n);
  std::string two = secondOperand(n, size), one = firstOperand(n, size);
  // The segment override goes behind the size word: DWORD PTR FS:[0H].
  if (prefix.segment && !two.empty()) {
    std::string_view word = sizeWord(size);
    // The size word ends in a space, so its length is the place to insert: in "DWORD PTR [0H]"
    // that is 10. Without a size word FS: goes to the front.
    two.insert(!word.empty() && two.starts_with(word) ? word.size() : 0, "FS:");
  }
  // The text of a REP prefix already begins with the tab.
  std::string text = prefix.text.empty() ? "\t" : prefix.text;
  text += mnemonicOf(n->opcode) + "\t";
  // Direction 1 means that operand 2 is the destination, as in a store to memory, and it is then
  // written first.
  const std::string& first = n->direction == 1 ? two : one;
  const std::string& second = n->direction == 1 ? one : two;
  text += first + (!first.empty() && !second.empty() ? "," : "") + second;
  // An address in operand 1 has already used thirdOperand as its displacement, so it must not
  // appear a second time as a third operand.
  if (n->thirdOperand != 0 && n->kind1 != KIND1_SYMBOL_ADDRESS) text += ", " + hex(uint32_t(n->thirdOperand));
  // The operand text of a frame variable shows only a register and an offset, so its name follows
  // as a comment, provided that the line stays within the limit.
  bool named = n->symbol && ((n->kind2 == OPK_BASE_DISP) || (n->kind2 == OPK_BASE_SYMBOL_DISP && isFrameClass(n->symbol->storageClass)));
  if (named && text.size() + std::strlen(n->symbol->name ? n->symbol->name : "") + 10 <= listingLineLimit)
    text += ";\t" + std::string(nameOf(n->symbol));
  prefix = LinePrefix{};
  return text + "\r\n";
}

// ---- Procedure lines -------------------------------------------------------------------

void listProcedureHead(const InstructionNode* node) {
  const SymbolEntry* procedure = node->symbol;
  if (!procedure) listingInternalError(__LINE__);
  // Consecutive procedures in the same segment share one SEGMENT block; the open block is closed
  // only when the segment changes.
  int32_t segment = int32_t(codeSegmentEntryOf(procedure));
  if (segment != currentCodeSegmentText()) {
    closeCodeSegmentText();
    openCodeSegmentText(segment);
  }
  std::string text = "\r\n";
  if (procedure->storageClass == STORAGE_EXTERNAL_DEFINITION) text += "\tPUBLIC " + std::string(nameOf(procedure)) + "\r\n";
  appendListingText((text + std::string(nameOf(procedure)) + "\tPROC\r\n").c_str());
}

// A directive in the code, as the object module writes it: a DD of a label or of a
// symbol's address, else the value; DQ and DT give no bytes.
void listDataDirective(const InstructionNode* node) {
  if (node->opcode == OPC_DQ || node->opcode == OPC_DT) return;
  std::string text = node->opcode == OPC_DB ? "\tDB  " : node->opcode == OPC_DW ? "\tDW  " : "\tDD  ";
  bool dword = node->opcode == OPC_DD;
  bool address = node->kind2 == OPK_SYMBOL_ADDRESS || node->kind2 == OPK_STATIC_MEMORY;
  // The value comes from operand 1 if that is an immediate, and from the displacement otherwise.
  // For an address it is the offset added to the symbol.
  uint32_t value = node->kind1 == KIND1_IMMEDIATE ? uint32_t(node->operand1.immediate) : uint32_t(node->displacement);
  // Only a DD has room for an address, so a DB or DW always lists a number, cut to its own size.
  if (dword && node->kind2 == OPK_LABEL && node->symbol) text += nameOf(node->symbol);
  else if (dword && address && node->symbol && node->symbol->storageClass > STORAGE_PARAMETER)
    text += "OFFSET FLAT: " + std::string(nameOf(node->symbol)) + signedForm(int32_t(value));
  else text += hex(node->opcode == OPC_DB ? value & 0xFF : node->opcode == OPC_DW ? value & 0xFFFF : value);
  appendListingText((text + "\r\n").c_str());
}

// The procedure information table of the ZOL model, as the object writes it behind a
// procedure with ZOL attributes: the block in the code, labelled @PIT and the procedure's
// symbol number in hex, and its entry in ZOL3.
void listZolProcedureTable(const SymbolEntry* procedure) {
  if (segmentModelFor(optionValues[OPTION_SEGMENT_MODEL]) != MODEL_ZOL || !procedure->zolAttributes) return;
  const ZolAttributes& z = *procedure->zolAttributes;
  ZolFrame frame = zolFrameOf(procedure);
  char digits[12];
  // Symbol number 26 gives the labels @PIT1a and @PIT_NAME1a. Both labels use the same digits, so
  // the pointer in the block matches the name behind it.
  std::snprintf(digits, sizeof digits, "%x", unsigned(procedure->number));
  std::string table = "@PIT" + std::string(digits), name = "@PIT_NAME" + std::string(digits);
  std::string described = z.frameDescription ? "OFFSET FLAT: " + std::string(nameOf(z.frameDescription)) : "0";
  // The flags depend on whether a table has been listed before, so this must be built before
  // noteZolTableListed is called below.
  std::string text = table + "\tDD\t" + described + "\r\n\tDD\t" + hex(zolBlockFlags(procedure, frame, !zolTableListed())) +
                     "\r\n" + zolTagLine(zolProcedureTagLength) + "\tDD\t" + hex(frame.incomingParameterSize) +
                     "\r\n\tDD\tOFFSET FLAT: " + name + "\r\n\tDD\t" + hex(frame.frameSize) + "\r\n";
  bool optional = zolHasOptionalPart(z);
  // Both branches write four bytes, either two bytes and a word or one zero dword, so the parts
  // that follow keep their offsets.
  if (z.word != 0)
    text += "\tDB\t" + hex(z.bytes[0]) + "\r\n\tDB\t" + hex(z.bytes[1]) + "\r\n\tDW\t" +
            hex(optional ? zolBlockSize : 0) + "\r\n";
  else text += "\tDD\t0\r\n";
  if (optional)
    text += "\tDD\t" + hex(zolOptionalSymbolOffset(z)) + "\r\n\tDD\t" + hex(z.optionalWords[0]) + "\r\n\tDD\t" +
            hex(z.optionalWords[1]) + "\r\n";
  std::string_view procedureName = nameOf(procedure);
  // The buffer is sized for the name and its zero byte, filled by two calls that continue at end,
  // and then cut to the length written. The second call puts a comma first only if the name gave
  // text: "f" becomes "f",0H.
  std::string nameText(dbOperandSize(procedureName.size() + 1), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(procedureName.data());
  char* end = formatDbOperand(nameText.data(), bytes, procedureName.size(), false);
  const uint8_t zero = 0;
  end = formatDbOperand(end, &zero, 1, !procedureName.empty());
  nameText.resize(size_t(end - nameText.data()));
  appendListingText((text + name + "\tDB\t" + nameText + "\r\n").c_str());
  // The ZOL3 entry needs a segment of its own, so the code segment is closed around it. Its number
  // is saved first so that the same segment can be opened again for the code that follows.
  int32_t segment = currentCodeSegmentText();
  closeCodeSegmentText();
  appendListingText(("ZOL3\tSEGMENT\r\n\tDD\tOFFSET ZOQCODE: " + std::string(procedureName) +
                     "\r\n\tDD\tOFFSET ZOQCODE: " + table + "\r\nZOL3\tENDS\r\n").c_str());
  openCodeSegmentText(segment);
  noteZolTableListed();
}

// The number of generated constants already listed. The list grows while procedures are compiled,
// and each ENDP lists only what was added since.
int32_t listedConstants = 0;
// The result of the last listDataItems call, handed to the next one so that the constants of a
// later procedure continue from there.
uint32_t constantsEnd = 0;

void listProcedureEnd(const InstructionNode* node) {
  // An ENDP without a symbol ends the procedure being compiled.
  const SymbolEntry* procedure = node->symbol ? node->symbol : currentProcedure;
  if (!procedure) listingInternalError(__LINE__);
  appendListingText((std::string(nameOf(procedure)) + "\tENDP\r\n").c_str());
  listZolProcedureTable(procedure);
  // Only a 16-bit linkage procedure that is defined here, is external and has a thunk symbol gets
  // an entry thunk. The thunk goes into its own segment, so the code segment is closed and
  // reopened around it.
  bool far16 = procedure->linkage == LINKAGE_CODE_FAR16_CDECL || procedure->linkage == LINKAGE_CODE_FAR16_PASCAL;
  if (far16 && procedure->storageClass == STORAGE_EXTERNAL_DEFINITION && procedure->thunk) {
    int32_t segment = currentCodeSegmentText();
    closeCodeSegmentText();
    const Segment16Names& thunks = symbolTable.thunkSegments;
    // The thunk symbol's definitionValue is its index in the table of thunk segments. An index
    // past the end, or a segment without a name, gives an empty segment name.
    int32_t index = procedure->thunk->definitionValue;
    std::string seg = index < thunks.count && thunks.segments[index].name ? thunks.segments[index].name : "";
    std::string thunk(nameOf(procedure->thunk));
    appendListingText((seg + "\tSEGMENT\r\n\tPUBLIC " + thunk + "\r\n" + thunk + " PROC\r\n\tJMP FAR PTR " +
                       std::string(nameOf(procedure)) + "\r\n\tRETF\r\n" + thunk + "\tENDP\r\n" + seg + "\tENDS\r\n")
                          .c_str());
    openCodeSegmentText(segment);
  }
  const DataSymbolList& constants = dataSymbolLists[SEG_GENERATED_CONSTANTS];
  if (constants.count > listedConstants) {
    int32_t segment = currentCodeSegmentText();
    closeCodeSegmentText();
    appendListingText("CONST32\tSEGMENT\r\n");
    // With 3 constants listed and 5 in the list, the call gets 4 as the last index and 3 as the
    // first, so just the two new ones are written.
    constantsEnd = listDataItems(constants.items, constants.count - 1, listedConstants, constantsEnd, true);
    appendListingText("CONST32\tENDS\r\n");
    listedConstants = constants.count;
    openCodeSegmentText(segment);
  }
}

void listInstruction(const InstructionNode* node, LinePrefix& prefix) {
  switch (node->opcode) {
    case OPC_LAB:
      appendListingText((std::string(nameOf(node->symbol)) + ":\r\n").c_str());
      return;
    case OPC_PLAB: case OPC_BEGEPIL: return;
    // The source line of the PROC node has been listed by now. Setting skip here hides the lines
    // between it and the first statement, and at ENDP the lines up to the next procedure.
    case OPC_PROC: source.skip = true; return listProcedureHead(node);
    case OPC_ENDP: source.skip = true; return listProcedureEnd(node);
    case OPC_ALIGN: {
      int32_t value = node->kind1 == KIND1_IMMEDIATE ? node->operand1.immediate : node->displacement;
      // A negative value counts as 0, and the module's code alignment is the upper limit: 16 in a
      // module aligned to 4 gives ALIGN 04H. A result of 0 or 1 writes no line.
      uint32_t alignment = std::min<uint32_t>(uint32_t(std::max(value, 0)), std::max<uint32_t>(moduleCodeAlignment(), 1));
      if (alignment > 1) appendListingText(("\tALIGN " + hex(alignment) + "\r\n").c_str());
      return;
    }
    case OPC_DB: case OPC_DW: case OPC_DD: case OPC_DQ: case OPC_DT: return listDataDirective(node);
    // Nothing is written yet; the override belongs inside the operand of the next instruction.
    case OPC_FS: prefix.segment = true; return;
    case OPC_REP: case OPC_REPNZ: case OPC_REPZ: prefix.text = "\t" + mnemonicOf(node->opcode) + " "; return;
  }
  appendListingText(instructionLine(node, prefix).c_str());
}

}  // namespace

// Lists the current instruction list, but only once it is complete, that is, when its last node is
// ENDP. For each node the source text comes first and the instruction after it.
void listProcedure() {
  if (!asmListingOpen() || !instructionListTail || instructionListTail->opcode != OPC_ENDP) return;
  listingProcedureEnded = true;
  // With an object file the frame has been settled by the object writer before this point; without
  // one it must be done here, since the operands show frame offsets.
  if (!objectFileRequested()) settleProcedureFrame();
  LinePrefix prefix;
  for (const InstructionNode* node = instructionListHead; node; node = node->next) {
    // Messages reported while a node is listed refer to its source line, or to 0 if it has none in
    // the table.
    messageContext.currentLine = node->lineIndex < uint32_t(lineTable.sourceLineCapacity) && lineTable.sourceLineTable
                                     ? lineTable.sourceLineTable[node->lineIndex].line : 0;
    // Neighbouring instructions of the same source line share one heading; a change of index
    // starts a new one after an empty line.
    if (int64_t(node->lineIndex) != source.lastLineIndex) {
      appendListingText("\r\n");
      listSourceText(node->lineIndex);
      source.lastLineIndex = node->lineIndex;
    }
    listInstruction(node, prefix);
    if (node == instructionListTail) break;
  }
}

// Drops the source texts and the constant counters, which otherwise carry over from procedure to
// procedure. A new listing must start from this state, or it would omit constants and resume in
// the middle of a file.
void resetProcedureListing() {
  source = SourceText{};
  listedConstants = 0;
  constantsEnd = 0;
}
