// token_dump [-Ss] [-Sn] FILE: the front end set up as its start-up does, then every
// token of FILE on a line of its own: line:column, code, display text and value.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "driver/driver_import.h"
#include "driver/frontend_main.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/parser_engine.h"
#include "preprocessor/keywords.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/literals.h"
#include "preprocessor/macro_expansion.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/scanner.h"
#include "preprocessor/source_files.h"

namespace {

struct OptionFlag {
  const char* text;
  OptionSwitch option;
};
constexpr OptionFlag optionFlags[] = {{"-Ss", OPT_Ss}, {"-Sn", OPT_Sn}};

// Sets the matching switch in the global optionRecord. False means that no text matched exactly,
// and main then takes the argument as the file name.
bool takeOption(const char* arg) {
  for (const OptionFlag& flag : optionFlags)
    if (std::strcmp(arg, flag.text) == 0) return optionRecord.set(flag.option, true), true;
  return false;
}

// Keeps printable ASCII and writes the other bytes, and the backslash itself, as \xNN: the bytes
// 41 0A 5C give A\x0A\x5C. The length comes from size, so zero bytes inside a literal are shown
// too.
std::string escaped(const char* bytes, int32_t size) {
  std::string out;
  char hex[8];
  for (int32_t i = 0; i < size; ++i) {
    // Without the unsigned type a byte such as 0xE5 could be negative and print as FFFFFFE5.
    auto b = uint8_t(bytes[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') out += char(b);
    else std::snprintf(hex, sizeof hex, "\\x%02X", b), out += hex;
  }
  return out;
}

// The token code tells which member of value holds the data, so no other member is read; codes
// without a value give an empty string.
std::string valueText(const TokenRecord& t) {
  char text[64];
  switch (t.code) {
    case TK_INTEGER_CONSTANT:
      std::snprintf(text, sizeof text, "%s %d size %d",
                    t.type.sign == SIGN_UNSIGNED ? "unsigned" : "signed", t.value.integer,
                    t.type.size);
      return text;
    case TK_FLOATING_CONSTANT:
      // Only the type's size tells the floating types apart: 4 is float, 8 is double, anything
      // else is read as long double.
      if (t.type.size == 4) std::snprintf(text, sizeof text, "float %g", double(t.value.floatValue));
      else if (t.type.size == 8) std::snprintf(text, sizeof text, "double %g", t.value.doubleValue);
      else std::snprintf(text, sizeof text, "long double %Lg", t.value.longDoubleValue);
      return text;
    case TK_STRING:
    case TK_WIDE_STRING:
      return "size " + std::to_string(t.literalSize) + " \"" +
             escaped(t.value.text, t.literalSize) + "\"";
    case TK_IDENTIFIER:
    case TK_TYPEDEF_NAME:
      return t.name ? t.name : "";
    default:
      return "";
  }
}

// A token without a value still leaves a space at the end of its line, and the golden files have
// to contain it.
void printToken(const TokenRecord& t) {
  const char* name = tokenDisplayName(t.code);
  std::printf("%d:%d %d %s %s\n", t.position.line, t.position.column, t.code, name ? name : "-",
              valueText(t).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Cleared before the arguments are read, because takeOption writes into this record and a later
  // reset would lose the switches.
  optionRecord = OptionRecord{};
  optionRecord.setU16(OB_LEFT_MARGIN, 1);
  optionRecord.setU16(OB_RIGHT_MARGIN, 0xFFFF);
  const char* file = nullptr;
  // Whatever is not a known switch becomes the file, so the last such argument wins.
  for (int i = 1; i < argc; ++i)
    if (!takeOption(argv[i])) file = argv[i];
  if (!file) {
    std::fputs("usage: token_dump [-Ss] [-Sn] FILE\n", stderr);
    return 2;
  }
  initFrontEnd();
  initDiagnostics();
  enterKeywordsAndBuiltinMacros();
  if (!openPrimarySource(file)) {
    // This path leaves before the flush at the end of main, so it needs its own.
    flushMessages();
    return 12;
  }
  setDbcsLeadBytes(fallbackDbcsRanges, sizeof fallbackDbcsRanges);
  initInputState();
  readFirstToken();
  // The first token is taken from the global record; each later one comes through the pointer that
  // SCAN returns.
  const TokenRecord* t = &currentTokenRecord;
  // The limit ends the loop even if the end token never comes. That token is printed before the
  // break, so it is the last line of a complete dump.
  for (int n = 0; n < 100000; ++n) {
    printToken(*t);
    if (t->code == TK_END_OF_INPUT) break;
    t = SCAN();
  }
  flushMessages();
  closeAllSourceFiles();
  return exitCodeFromCounts();
}
