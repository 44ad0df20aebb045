// Procedure encoding: the walk of one finished procedure's instruction list into the open
// code record. Labels and procedures get their offsets, each jump to a label its short or
// near form by the frame finisher's estimates, ALIGN its filler, and with processor option
// 'M' 4 each call a return point on a 16-byte boundary; where each source line's code
// begins goes to the line list of the current code segment.
#pragma once
#include <cstdint>
#include <vector>

#include "output/code_records.h"

// One line-number entry: the source-line table index and where its code begins. A line
// whose code begins anew after other lines (a loop's condition, an inlined piece) gets an
// entry for each place.
struct LineNumberEntry {
  uint32_t lineIndex;
  uint32_t codeOffset;
};

// A code segment: its segment index, the code offset it reached while another segment
// is current, and its line list in code order.
struct CodeSegmentEntry {
  uint32_t segmentIndex = 0;
  uint32_t savedCodeOffset = 0;
  std::vector<LineNumberEntry> lines;
};

struct ProcedureEncoding {
  uint32_t codeAlignment = 4;  // caps every ALIGN in code
  std::vector<CodeSegmentEntry> codeSegments;  // entry 0 the main code segment
};
extern ProcedureEncoding procedureEncoding;

// The module's code alignment (the largest procedure alignment) and an entry for the main
// code segment and each extra one; after beginObjectModule.
void beginProcedureEncoding(uint32_t codeAlignment);
// Encodes the procedure list from instructionListHead, whose frame is finished (sizes and
// label offsets estimated from the code offset it starts at), and leaves the record open
// for the next procedure with its length field up to date. zolFrame is what the frame
// finisher settled for the procedure's ZOL block.
void encodeProcedure(const ZolFrame& zolFrame);
// Where the procedure's code will begin: the code offset its code segment has reached.
uint32_t procedureStartOffset(const SymbolEntry* procedure);
// Back to the state at program start, for the tests.
void resetProcedureEncoding();
