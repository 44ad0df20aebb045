// The line reader: the bytes of the source files become the character stream that the
// scanner, the literal readers and the preprocessing tokenizer walk with one
// current-character pointer.
#pragma once
#include <cstdint>

// One stretch of input text: the current line or a piece of macro replacement.
struct InputSegment {
  int32_t textOffset;      // into the macro-text area (negative: the argument area)
  int32_t argumentNumber;  // 0 for plain text
  InputSegment* next;
  InputSegment* argument = nullptr;  // for an argument segment: the argument's text
};

// The end of an argument's text and of a stretch of replacement that must stay apart
// from what follows: a tab before the segment terminator. It parts tokens like a blank
// but stands for no white space of the source, so the output does not show it.
inline constexpr char boundaryMark = '\t';
// The pointer is on a boundary mark of replacement or argument text.
inline bool atTextBoundary(const char* p) {
  return p[0] == boundaryMark && p[1] == '\\' && p[2] == '\n';
}

struct LineReaderState {
  char* current = nullptr;        // the current-character pointer
  InputSegment* segment = nullptr;
  InputSegment* lineSegment = nullptr;  // the segment that holds the current source line
  int32_t lineBufferOffset = 0;   // the line buffer's stretch of the macro-text area
  uint32_t lineLength = 0;        // bytes of the current line, its newline included
  // Marks.
  bool endOfInput = false;
  bool lineContinued = false;
  bool insideComment = false;
  bool insideString = false;
  bool insideCharacter = false;
  bool expandingMacro = false;
  bool collectingTokenText = false;
  uint8_t dbcsLeadBytes[256] = {};
  int32_t listedLineCount = 0;
  char* lineStart = nullptr;       // the current line's first kept byte (after the margin)
  char* tokenTextStart = nullptr;  // where the token being collected began in this buffer
  bool spliced = false;            // the buffer was left at a line splice
  bool glued = false;              // the buffer ends glued to the next one (##)
};
extern LineReaderState lineReader;

inline constexpr char endOfFileMark = 0x1A;

void initDbcsTable();
// Copies the next physical line of the top file to destination; its length with the
// newline, or -1 when the file is exhausted (it is then closed).
int32_t readPhysicalLine(char* destination);
void readLogicalLine();
// With the pointer on a flagged character (question mark, backslash, NUL, tab): returns
// with the pointer on a character the caller takes without further checks.
void nextChar();
void NXTBUF();

// Bytes 0x81-0x9F and 0xE0-0xFC: the lead bytes assumed when the system cannot say.
inline constexpr uint8_t fallbackDbcsRanges[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
// Sets every byte of the ranges (first/last pairs ending with 0, 0) as a lead byte.
void setDbcsLeadBytes(const uint8_t* ranges, uint32_t size);
// Places the first line buffer (a blank, a newline) and registers the reader's
// pointers with the macro-text area; the next character request reads the first line.
void initLineReader();
// The current line's bytes, its newline included.
inline bool withinCurrentLine(const char* p) {
  return p >= lineReader.lineStart && p < lineReader.lineStart + lineReader.lineLength;
}
