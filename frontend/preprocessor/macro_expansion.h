// Macro expansion and the input state of the scanner. Expansion switches the input:
// the readers walk a replacement (and the arguments entered from it) in place, and
// every entered text has a record on the expansion stack until it is read.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct DeclRecord;
struct InputSegment;

// Arguments of an invocation kept for the reader. The text is a chain of segments in
// the macro-text area, each ending with the boundary mark and the segment terminator;
// the chain is cut wherever two tokens met at a boundary of the text they came from.
struct ArgumentNode {
  InputSegment* text;
  ArgumentNode* next;
};

struct ExpansionRecord {
  int32_t resumePosition;      // offset of the current character when pushed
  InputSegment* resumeSegment;
  DeclRecord* macro;           // null for an argument and for inserted text
  int32_t link;                // records to go back for the recursion guard; 0 none
  ArgumentNode* arguments;
  uint8_t unexpanded;          // an argument read without expansion
  uint8_t isArgument;
};

// The segments of the input texts, taken from chunks that are reused once the
// outermost expansion ends.
struct SegmentPool {
  InputSegment* chunks[64] = {};  // chunk k holds 100 << k segments
  uint32_t chunk = 0;
  uint32_t used = 0;
};

// The room of a dynamic macro's current stretch, by its offset: a value longer than
// the reserved room moves to a stretch of its own, which later values reuse.
struct DynamicStretch {
  int32_t offset = 0;
  uint32_t room = 0;
};
inline constexpr int dynamicMacroCount = 4;  // __LINE__, __FILE__, __TIMESTAMP__, __FUNCTION__

struct ExpansionState {
  ExpansionRecord* stack = nullptr;
  uint32_t capacity = 0;
  uint32_t depth = 0;
  int32_t count = 1;          // names are expanded only while not 0
  bool insertion = false;     // the top record is inserted text
  uint32_t pops = 0;          // records popped so far, to tell a name that crossed an end
  uint32_t lowestDepth = 0;   // the least depth since the name of an invocation was read
  uint32_t buffersLeft = 0;          // NXTBUF calls, to tell a look-ahead that left its buffer
  uint32_t collecting = 0;           // argument collections in progress
  bool outputClosePending = false;   // the input ended while arguments were collected
  // The macro-text area's used size when the outermost expansion began: the texts of
  // an expansion are dead once it ends, and the area is reused from there.
  uint32_t reuseMark = 0;
  bool keepTexts = false;            // a text that outlives the expansion was stored
  bool includeOperandBeingRead = false;  // __FILE__ is not escaped in an #include operand
  bool withinLine = false;           // a directive's invocation ends with its line
  // The pieces of a name that may be a macro, left behind in earlier buffers.
  std::string heldBackName;
  SegmentPool segmentPool;
  ArgumentNode* freeArgumentNodes = nullptr;
  DynamicStretch dynamicStretches[dynamicMacroCount];
  uint8_t spaceBeforeLookedFor = 0;  // what the look-ahead for a macro's '(' skipped
  // The places of the '(' in collected argument texts that nothing later in the text
  // closes and that no comma follows at their depth: an invocation opened there runs
  // past the end of the text. Knowing that, a run of nested invocations that are not
  // closed is collected in time linear in its text, not once for each of them.
  std::unordered_set<int32_t> unclosedOpenings;
  // How many records of the stack each macro has: a macro with none is not excluded,
  // which spares the walk down a deep stack for every name read inside it.
  std::unordered_map<const DeclRecord*, uint32_t> macroRecords;
};
extern ExpansionState expansionState;

inline constexpr uint32_t expansionStackStep = 10;  // the first room; it doubles when full

// The input set-up at the start of the compilation: the first line buffer, the first
// source line read, and the echo to the preprocessed output started under /P.
void initInputState();
// The expansion stack, empty; used by initInputState and by tests.
void initExpansionState();
// The recursion guard.
bool isMacroExcluded(const DeclRecord* macro);
// Starts the expansion of a macro whose name was just read; for a function-like macro
// the '(' has been consumed. A malformed invocation is reported and reproduced.
void startMacroExpansion(DeclRecord* macro);
// The scanner met the name of a macro that the guard does not exclude: expands an
// object-like macro, and a function-like one when '(' follows; false when the name
// stays a name. In a directive (not acrossLines) the invocation ends with the line.
bool expandMacroInvocation(DeclRecord* macro, bool acrossLines = true);
// The echo of a name that may be a macro: pieces left behind in earlier buffers are
// kept until the name is known; released (written) when it is no macro.
void holdBackNamePiece(const char* from, const char* to);
void releaseHeldBackName();
// The top record is an argument read without expansion.
bool topArgumentUnexpanded();
// Makes text (ending with backslash, newline, NUL) the next input; returns the resume
// position.
int32_t insertInputText(const char* text);
// Pops the top record and resumes where it was pushed.
void endMacroExpansion();
// The reader reached a segment that stands for an argument: enters its text.
void enterArgumentSegment(InputSegment* segment);
// The name with each backslash doubled (unchanged while an #include is processed).
const char* escapeFileName(const char* name);
// Argument segments of a body: how the argument's text is read.
enum ArgumentUse : int32_t {
  ARG_PLAIN = 1,       // expanded, the macro's own name may expand inside
  ARG_AFTER_PASTE = 2, // glued to the text before it
  ARG_UNEXPANDED = 3,  // followed by ##: read without expansion
};
// An argument text segment that holds one name whose macro was being replaced when the
// name was read: the name is never expanded, wherever its text is read again.
inline constexpr int32_t UNEXPANDABLE_NAME = -1;
