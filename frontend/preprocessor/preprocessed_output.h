// The preprocessed text: the readers echo the input they consume, and this writer
// assembles the pieces into output lines with "#line" lines that keep the output in
// step with the source; under /P they go to the output file (or standard output).
#pragma once
#include <cstdint>
#include <cstdio>

#include "vtx.h"

struct PreprocessedOutputState {
  char* line = nullptr;          // the output line being assembled
  uint32_t fill = 0;
  uint32_t width = 0;            // the longest line written without a cut
  int32_t outputLineCounter = -1;
  bool atLineStart = true;
  bool blankLinePending = false;
  bool lineDirectives = false;   // "#line" output on
  bool preprocessedText = false; // the output is /P text (not the listing's)
  const char* lastName = nullptr;
  char lastCharacter = ' ';
  bool expandedLinePending = false;
  // The reader crossed a boundary of replacement or argument text: the next text
  // written must not join the last character into one token.
  bool separationPending = false;
  std::FILE* stream = nullptr;   // null once closed
  // The file behind the stream: written beside the output file's name, and put in its
  // place once the unit is done (commitPending from the close on).
  VtxOutputFile file;
  bool commitPending = false;
  bool toStandardOutput = false;
  char* directiveText = nullptr; // room for the "#line" lines, grown as needed
  uint32_t directiveRoom = 0;
  // A source line cut for the listing: the length still to list and the cut's bytes.
  uint32_t cutRemaining = 0;
  char cutSaved[3] = {};
};
extern PreprocessedOutputState preprocessedOutput;

inline constexpr uint32_t preprocessedLineWidth = 65535;
inline constexpr uint32_t listingLineWidth = 98;

// For /P without the listing: the file of slot 9, or standard output with /Pd.
void openPreprocessorOutput();
// For the listing without /P: the output line takes the expanded form of listed lines.
void prepareListedText();
// Flushes and closes the /P output; a failure is the fatal msg::KJT0902. Writes after it
// are dropped.
void closePreprocessorOutput();
// Once the unit is done, messages at its end included: puts the closed output in the
// output file's place, or, after an error (severity 30 or more), leaves that file as it
// was; an output file that the compilation reads is the fatal msg::KJT0466.
void commitPreprocessorOutput();
// Appends echoed text to the output line and writes the lines it finishes.
void emitPreprocessedLine(const char* text);
void emitPreprocessedLine(const char* text, uint32_t length);
// Writes a finished line.
void emitPreprocessedText(const char* text, uint32_t length);
// The output is /P text (not the listing's).
bool writingPreprocessedText();
// Under /P, the last character written could join the next one into one token.
bool outputMayJoinNext();
// The characters on the output line being assembled.
uint32_t outputLineFill();
// Under /Ls: the current listed line needs its expanded form in the listing.
void markLineExpanded();
// A boundary of replacement or argument text was crossed (or, false, glued over).
void setSeparationPending(bool pending);
// Closes the output and frees its line; the state starts afresh.
void releasePreprocessedOutput();
// Two characters that would be read as one token (or start a comment) when written
// next to each other.
bool charactersJoin(char last, char next);
// Writes a blank before text when a boundary is pending and text would join the last
// character written.
void keepApartFromOutput(const char* text);
// Under /Ls: the next line for the listing, long lines cut into pieces.
void readListedLine();
// Cuts the current line after the listing width: saves the three bytes at the cut in
// saved and lowers remaining by the cut.
void splitListedLine(char* saved, uint32_t& remaining);
