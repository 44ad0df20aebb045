// The pragmas' own state (the settings they change that later steps read, the table of
// segment names, the checkout state) and the conventions by which every pragma handler
// reads its arguments. The handlers and the table of pragma names stand in parser/
// (they declare names and write records); the directives reach them through
// pragmaDirectiveHook.
#pragma once
#include <cstdint>
#include <string>

struct DeclRecord;
struct NameCell;
struct SourcePosition;
namespace msg {
struct MessageId;
}

enum SegmentKind : uint8_t { SEGMENT_DATA = 0, SEGMENT_CODE = 1 };

struct SegmentName {
  uint8_t kind;  // SegmentKind
  char* name;    // from malloc, kept to the end of the run
};
// A symbol record holds a segment number in one byte: no number may pass this.
inline constexpr uint32_t segmentNameLimit = 251;
inline constexpr uint32_t pitEnvironmentSize = 3;

struct PragmaSettings {
  // The unit's pit defaults, applied to function definitions.
  bool pitDefaultActive = false;
  DeclRecord* pitDefaultHandler = nullptr;
  int32_t pitDefaultValue = 0;
  bool pitDefaultsGiven = false;  // by #pragma pit(*)
  // The environment of the unit's first pit: its first characters and its length.
  bool pitEnvironmentSet = false;
  char pitEnvironment[pitEnvironmentSize] = {};
  uint32_t pitEnvironmentLength = 0;
  // The data segment that #pragma data_seg put in force: its number, 0 the default.
  uint16_t currentDataSegment = 0;
  // The segment names of data_seg and alloc_text, numbered from 1 in order of entry.
  SegmentName segmentNames[segmentNameLimit] = {};
  uint32_t segmentNameCount = 0;
  uint32_t dataSegmentCount = 0;
  uint32_t codeSegmentCount = 0;
  uint32_t segmentNameBytes = 0;  // every name with its terminating zero
  // #pragma checkout: the suspends not yet resumed, and the checking state that the
  // outermost one saved.
  uint32_t checkoutSuspendDepth = 0;
  uint8_t checkoutSavedState = 0;
  // #pragma comment: the records that a unit gets once.
  bool dateCommentWritten = false;
  bool compilerCommentWritten = false;
};
extern PragmaSettings pragmaSettings;

inline uint16_t& currentDataSegment = pragmaSettings.currentDataSegment;

// The directive code calls it for #pragma, with the tokenizer after the word "pragma";
// it returns with the current token at the end of the line. Set by the entry; not set,
// pragmas are ignored.
using PragmaDirective = void (*)();
extern PragmaDirective pragmaDirectiveHook;

// ---- Segment names

// The number of the name (1-based), 0 when the table does not hold it; kind takes its kind.
uint32_t findSegmentName(const char* name, uint8_t& kind);
// Enters the name, a malloc copy that the table keeps; when the table is full, the copy
// is freed and 0 returned.
uint32_t enterSegmentName(char* name, SegmentKind kind);
// A malloc copy of the text; no memory ends the run as the arena does.
char* copySegmentName(const std::string& text);

// ---- Reading the arguments

// The pragma being read: its name is the insert of its syntax faults.
void beginPragma(const std::string& name);
const std::string& pragmaName();

void readPragmaToken();
int32_t pragmaToken();  // the kind of the current token (PpKind)
std::string pragmaTokenText();
bool pragmaLineEnds();  // end of line or end of input
bool pragmaTokenIsName();
SourcePosition pragmaTokenPosition();
void reportAtPragmaToken(const msg::MessageId& id, const std::string& insert = "");
void reportAtPragmaLine(const msg::MessageId& id, const std::string& insert = "");

// Skips to the end of an argument group: tokens read without literal messages, depth
// counting "(" and ")", the token after the closing ")" read; the end of the line stops it.
void skipArgumentGroup(int32_t depth);
// The token after the name must be "(": then the one after it is read and true. Else
// msg::KJT0438 with the pragma's name and false, nothing consumed.
bool openPragmaArguments();
// A fault in the arguments: msg::KJT0438 with the pragma's name at the current token,
// and the rest of the argument group skipped.
void pragmaSyntaxFault();
// The current token must be ")": the next one is read and true; else the syntax fault.
bool closePragmaArguments();
// A keyword argument: the current identifier's text in upper case, through the run-time
// library's character table.
std::string upperCaseText(const std::string& text);
// The current string literal's text without its quotes, escapes replaced, at most limit
// characters.
std::string pragmaStringArgument(size_t limit);
// Replaces each escape sequence of a string literal's text (quotes included) by its
// character. The decoder never reads past the text's end, so a backslash at the end
// stands for itself.
void unescapeStringInPlace(std::string& text);

// ---- Names that the pragmas take

// The linkage code of an upper-case keyword; 0 for any other word.
uint8_t linkageKeywordCode(const std::string& text);
// The current identifier interned; the cell's text in pooled.
NameCell* internPragmaName(const std::string& text, const char*& pooled);
// A name whose newest declaration (past a macro in front) is a keyword: msg::KJT0050 and
// true.
bool rejectKeywordName(NameCell* cell);

// ---- Preprocess-only output

// Writes "#pragma NAME" and copies the rest of the line as it stands: read without
// literal messages up to the end of the line. Under /P only.
void copyPragmaLine(const std::string& name);
// Starts the copy without reading the rest; finishPragmaCopy reads and ends it.
void startPragmaCopy(const std::string& name);
void finishPragmaCopy();
