// The code records: the one open LEDATA32 record of the current code segment, the
// FIXUPP32 records staged behind it, fixups of the fields inside it (resolved on the spot
// when the target lies in the same code segment), and the small pieces of code the
// writer adds around procedures.
#pragma once
#include <cstdint>

struct InstructionNode;
struct SymbolEntry;
struct ZolAttributes;

inline constexpr uint32_t maxCodeRecordData = 1024;
inline constexpr uint32_t maxFixupRecordSize = 1024;
inline constexpr uint32_t largestFixupSubrecord = 14;
inline constexpr uint32_t fixupStagingSize = 2480;

struct OpenCodeRecord {
  uint32_t headerPosition = 0;  // of the type byte in the record buffer
  uint16_t dataLength = 0;
  bool twoByteIndex = false;
  uint32_t codeOffset = 0;      // the current code segment's location counter
  uint32_t codeSegment = 0;     // its code-segment table entry, 0 the main one
  uint32_t segmentIndex = 1;
  bool zolBlockWritten = false;  // the module's first block is flagged
  uint32_t zol3Length = 0;
};
extern OpenCodeRecord openCodeRecord;

// The FIXUPP32 records of the open code record, one after another.
struct FixupStaging {
  uint8_t bytes[fixupStagingSize];
  uint32_t recordStart = 0;  // of the record being filled
  uint32_t length = 0;
};
extern FixupStaging fixupStaging;

// The first code record, the staging area and the encoder's code sink.
void openCodeRecords();
// Completes the open record with its staged fixups (a record without data leaves
// nothing) and, when asked, opens the next one at the code offset.
void closeCodeRecord(bool openNext);
// A fixup of the field at a record-buffer position by kind (see code_sink.h).
void addCodeFixup(SymbolEntry* target, uint32_t position, int kind);
// A subrecord built elsewhere, staged like those of addCodeFixup.
void addFixupSubrecord(const uint8_t* bytes, uint32_t length);
// Four bytes of code, little-endian.
void putCodeWord32(uint32_t value);
// DB, DW and DD in code (DQ and DT write nothing).
void writeDataDirective(const InstructionNode* node);
// What the frame finisher settled for a procedure's ZOL block.
struct ZolFrame {
  uint32_t flags;
  uint32_t frameSize;
  uint32_t incomingParameterSize;  // beyond the linkage area
};
inline constexpr uint32_t zolBlockSize = 28, zolOptionalPartSize = 12;
// The flags and the name field of the module's own block (a module without procedure blocks).
inline constexpr uint32_t zolModuleFlags = 0x241, zolModuleNameLength = 20;
// The bytes of the unit's kind-5 name that a block holds: 4 in a procedure's block.
inline constexpr uint32_t zolProcedureTagLength = 4;
// A procedure block's parts: whether it has the optional part, that part's symbol offset
// (0 for a negative symbol number) and its flags word (first: the module's first block).
bool zolHasOptionalPart(const ZolAttributes& z);
uint32_t zolOptionalSymbolOffset(const ZolAttributes& z);
uint32_t zolBlockFlags(const SymbolEntry* procedure, const ZolFrame& frame, bool first);
// The procedure block of the ZOL model behind a procedure with ZOL attributes, and its
// entry in ZOL3.
void writeZolProcedureBlock(const SymbolEntry* procedure, const ZolFrame& frame);

// The far jump and far return by which 16-bit code enters a procedure of linkage 7 or 8.
void writeFar16EntryThunk(const SymbolEntry* procedure);
