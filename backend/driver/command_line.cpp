/*
 * Turns the argument vector into backEndCommandLine and commandLineState. parseCommandLine walks
 * it once: bare words become stream names, prefixed ones are looked up and may take the next
 * argument as their value. ParseState carries the name count and the base through the walk, and
 * the names are completed only afterwards, because the base may come before or after them. A
 * failed check ends in refuseCommandLine, which does not return, so callers test no result.
 */
#include "driver/command_line.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "base/messages.h"
#include "model/compilation_state.h"

// The index is the option number, so the order must match the CL_ constants. The empty string ends
// optionNumber's loop and is the + 1 in the assertion.
const char* const optionLetterTable[] = {"A", "O", "I", "?", "D", "P", "M", "F", "R", "S", "T", ""};
static_assert(std::size(optionLetterTable) == commandLineOptionCount + 1);

BackEndCommandLine backEndCommandLine;

namespace {

constexpr const char* streamExtensions[maxStreamNames] = {".wh", ".wi", ".w"};

[[noreturn]] void refuseCommandLine() {
  reportMessage(MOD_NONE, msg::KJT4034, 0, 0);
  std::abort();  // severity 16 does not return
}

bool isOptionPrefix(char c) { return c == '-' || c == '/' || c == '('; }

// The option that the text after the prefix names exactly, or -1.
int optionNumber(const char* letters) {
  for (int n = 0; optionLetterTable[n][0] != '\0'; ++n)
    if (std::strcmp(letters, optionLetterTable[n]) == 0) return n;
  return -1;
}

// A name longer than its buffer is refused, never cut.
void copyBounded(char* buffer, std::string_view text, size_t maxLength) {
  if (text.size() > maxLength) refuseCommandLine();
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

// A stream name is a file name in the temporary directory or a block name: no path.
void checkStreamName(std::string_view name, size_t maxLength) {
  if (name.empty() || name.size() > maxLength || name.find_first_of("\\/") != name.npos)
    refuseCommandLine();
}

void takeSourceName(const char* argument) {
  std::string_view name = argument;
  if (name.size() > backEndPathLimit) refuseCommandLine();
  std::string_view stem = sourceNameStem(name);
  if (stem.size() > sourceNameStemSize) refuseCommandLine();
  std::memcpy(commandLineState.sourceNameStem, stem.data(), stem.size());
  commandLineState.sourceNameStemLength = uint16_t(stem.size());
  setMessageSourceName(argument);
  messageContext.sourceName = argument;
}

struct ParseState {
  int streamCount = 0;
  const char* streamBase = nullptr;
};

void takeValue(int option, const char* value, ParseState& s) {
  BackEndCommandLine& cl = backEndCommandLine;
  switch (option) {
    case CL_A: copyBounded(cl.asmListingPath, value, backEndPathLimit); break;
    case CL_O: copyBounded(cl.objectFilePath, value, backEndPathLimit); break;
    case CL_I:
      // Only the first character counts; one outside 0 to 3 leaves the level as it was, without a
      // refusal.
      if (value[0] >= '0' && value[0] <= '3') cl.level = uint8_t(value[0] - '0');
      break;
    case CL_F: s.streamBase = value; break;
    case CL_S: takeSourceName(value); break;
  }
}

bool takesValue(int option) {
  // Must name the same options as takeValue's cases: one left out here would have its value parsed
  // as the next argument.
  return option == CL_A || option == CL_O || option == CL_I || option == CL_F || option == CL_S;
}

void takeStreamName(const char* name, ParseState& s) {
  if (s.streamCount == maxStreamNames) refuseCommandLine();
  checkStreamName(name, backEndStreamNameLimit);
  std::strcpy(backEndCommandLine.wcodeStreamNames[s.streamCount++], name);
}

// Fewer than three names: the F base names all three.
void finishStreamNames(const ParseState& s) {
  if (s.streamCount == maxStreamNames) return;
  if (s.streamBase == nullptr) refuseCommandLine();
  checkStreamName(s.streamBase, backEndStreamBaseLimit);
  // One or two names already stored are overwritten: with base ab the slots become ab.wh, ab.wi
  // and ab.w.
  for (int i = 0; i < maxStreamNames; ++i) {
    char* slot = backEndCommandLine.wcodeStreamNames[i];
    std::strcpy(slot, s.streamBase);
    std::strcat(slot, streamExtensions[i]);
  }
}

}  // namespace

char* upperCase(char* text) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  return text;
}

void parseCommandLine(int argc, char** argv) {
  ParseState s;
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // An empty argument names no stream: it is refused as an unknown option.
    if (argument[0] != '\0' && !isOptionPrefix(argument[0])) {
      takeStreamName(argument, s);
      continue;
    }
    int option = argument[0] == '\0' ? -1 : optionNumber(upperCase(argument) + 1);
    // Index 0 means not yet seen, which works because i starts at 1; a repeated option is refused.
    // The test for -1 must come first, before option is used as an index.
    if (option < 0 || commandLineState.optionArgumentIndex[option] != 0) refuseCommandLine();
    commandLineState.optionArgumentIndex[option] = i;
    // What follows D stays unread, and its stored index tells where that begins. Stream names or F
    // must therefore come before it.
    if (option == CL_D) break;
    if (option == CL_M) backEndCommandLine.useSharedMemory = true;
    if (!takesValue(option)) continue;
    if (++i == argc) refuseCommandLine();
    takeValue(option, argv[i], s);
  }
  finishStreamNames(s);
}
