// Where the encoder puts an instruction: the open code record's cursor, its fixups and the
// references that wait for a label or procedure offset. The code records fill these hooks;
// a hook not set is done without (no byte kept, offsets 0, every symbol unplaced).
#pragma once
#include <cstddef>
#include <cstdint>

struct SymbolEntry;

// Fixup kinds of addCodeFixup.
inline constexpr int FIXUP_SYMBOL_OFFSET = 0;   // segment-relative 32-bit offset
inline constexpr int FIXUP_SELF_RELATIVE = 1;   // call or jump outside the current code segment
inline constexpr int FIXUP_CODE_OFFSET = 2;     // an offset in the current code segment, no symbol
inline constexpr int FIXUP_DATA_SELECTOR = 3;
inline constexpr int FIXUP_FAR16 = 4;           // 16:16 pointer or 32-bit offset by the target's linkage
inline constexpr int FIXUP_CODE_SELECTOR = 5;
inline constexpr int FIXUP_FAR32 = 6;           // 16:32 pointer

// The offset a pending reference takes from its symbol, and its field's width.
inline constexpr uint8_t PENDING_LABEL_OFFSET = 0, PENDING_PROCEDURE_OFFSET = 1;
inline constexpr uint8_t PENDING_FIELD32 = 0, PENDING_FIELD8 = 1;

// The code segment a procedure lives in: its segment index and whether it is the main one.
struct CodeSegmentPlace {
  uint16_t segmentIndex;
  bool main;
};

struct CodeSink {
  // Writes one byte at the cursor; the cursor, the record's data length and the code
  // offset advance by one.
  void (*putByte)(uint8_t byte) = nullptr;
  // Position of the next byte in the record buffer.
  uint32_t (*fieldPosition)() = nullptr;
  // Location counter of the current code segment.
  uint32_t (*codeOffset)() = nullptr;
  // Data bytes in the open code record so far.
  uint16_t (*recordDataLength)() = nullptr;
  // A fixup of the field at a record-buffer position (resolved on the spot when it can be).
  void (*addCodeFixup)(SymbolEntry* target, uint32_t position, int kind) = nullptr;
  // A FIXUPP32 subrecord built by the encoder, staged like those of addCodeFixup.
  void (*addFixupSubrecord)(const uint8_t* bytes, size_t length) = nullptr;
  // The field at position gets (symbol's offset - base) added once the offset is known.
  void (*addPendingReference)(uint32_t position, SymbolEntry* symbol, int32_t base,
                              uint8_t selector, uint8_t width) = nullptr;
  // A symbol's label or procedure offset by selector; -1 while it is not placed.
  int32_t (*symbolOffset)(const SymbolEntry* symbol, uint8_t selector) = nullptr;
  CodeSegmentPlace (*procedureSegment)(const SymbolEntry* procedure) = nullptr;
  // The 16-bit segment of a procedure's entry thunk.
  CodeSegmentPlace (*thunkSegment)(const SymbolEntry* thunk) = nullptr;
};
extern CodeSink codeSink;
