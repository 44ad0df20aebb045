/*
 * Applies the /D and /U entries to the macro table, adds the macros that follow from the language
 * level and the options, and writes the option and library records to the header stream. The
 * entries must come in command-line order: a definition is compared with the macro already there,
 * and an undefinition takes back the entries before it. A refused definition is reported and
 * leaves its inForce false. The later steps read the global option records, so these must be
 * filled first.
 */
#include "driver/command_line_macros.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "crt_ctype.h"
#include "model/declarations.h"
#include "preprocessor/keywords.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/pragmas.h"
#include "wcode_format.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

namespace {

constexpr uint32_t maxMacroNameLength = 255;

// Builds the single string from which a message's markers are filled: the parts "X" and "/D"
// become the inserts for %1 and %2.
std::string inserts(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += insertSeparator;
    joined += part;
  }
  return joined;
}

void report(const msg::MessageId& id, const std::string& insert) {
  reportDiagnostic(id, currentPosition(), insert.c_str(), nullptr);
}

// The cast keeps a character above 127 from becoming a negative table index.
bool isIdentifierCharacter(char c) {
  return c == '_' || (crt::_ctype[uint8_t(c)] & (crt::CT_ALPHA | crt::CT_DIGIT));
}


// A macro with parameters never counts as the same, since a command-line entry defines one
// without. Repeating /DX=1 is therefore accepted silently.
bool sameAsExisting(const DeclRecord* existing, const MacroSegment* replacement) {
  return !existing->macroParameters && macroDefinitionsEqual(existing->macroReplacement, replacement);
}

// The condition is a function, so it reads the options when the macros are defined and not when
// the table is built.
struct OptionMacro {
  bool (*applies)();
  const char* name;
};

uint8_t languageLevel() { return optionRecord.byte(OB_LANGUAGE_LEVEL); }

// The option macros beyond those of the language level.
const OptionMacro optionMacros[] = {
    {[] { return languageLevel() == LANG_EXTENDED || languageLevel() == LANG_NONE; }, "__EXTENDED__"},
    {[] { return optionRecord.byte(OPT_Gm) == 1; }, "__MULTI__"},
    {[] { return optionRecord.byte(OPT_Ge) == 0; }, "__DLL__"},
    {[] { return optionRecord.byte(OPT_Sn) == 1; }, "__DBCS__"},
    {[] { return optionRecord.byte(OPT_Gt) != 0; }, "__TILED__"},
    {[] { return optionRecord.byte(OB_RUNTIME_ENV) == 'n'; }, "__SPC__"},
};

constexpr OptionSwitch checkSwitches[] = {OPT_Kt, OPT_Kc, OPT_Kg, OPT_Ka, OPT_Kp,
                                          OPT_Kx, OPT_Ke, OPT_Kr, OPT_Ki, OPT_Kb};

void writeOption(OptionLetter letter, int32_t value) {
  writeWcodeList(HEADER_STREAM, makeTypedValueRecord(OP_OPTN, letter, value));
}

void writeName(uint16_t kind, const char* text) {
  writeWcodeList(HEADER_STREAM, makeNameInfoRecord(kind, text));
}

// Option bytes are written sign-extended: 0xFF goes out as -1.
int32_t signedByte(size_t offset) { return int8_t(optionRecord.byte(offset)); }

}  // namespace

void defineCommandLineMacro(CommandLineMacro& entry) {
  // Assumed at first and taken back on each refusal. An entry that repeats an equal definition
  // keeps it, though no second macro is made.
  entry.inForce = true;
  std::string name(entry.name, entry.nameLength);
  // A name of 300 characters is cut to its first 255. The checks and the definition below use the
  // cut name.
  if (name.size() > maxMacroNameLength) {
    std::string cut = name.substr(0, maxMacroNameLength);
    report(msg::KJT0469, inserts({name, cut, "/D"}));
    name = cut;
  }
  bool valid = !name.empty() && std::all_of(name.begin(), name.end(), isIdentifierCharacter);
  const msg::MessageId* failure = nullptr;
  // The digit test comes first because 1A consists of identifier characters only and would pass as
  // valid. An empty name falls through to KJT0470.
  if (!name.empty() && crt::_ctype[uint8_t(name[0])] & crt::CT_DIGIT) failure = &msg::KJT0460;
  else if (!valid) failure = &msg::KJT0470;
  else if (isReservedMacroName(name.c_str(), uint32_t(name.size() + 1))) failure = &msg::KJT0461;
  if (failure) {
    report(*failure, inserts({name, "/D"}));
    entry.inForce = false;
    return;
  }
  // Stored before the lookup, because the comparison with an existing macro needs the stored
  // segment.
  MacroSegment* replacement = storeReplacementText(entry.value, entry.valueLength);
  if (DeclRecord* existing = findMacro(name.c_str(), name.size())) {
    if (!sameAsExisting(existing, replacement)) {
      // The macro defined earlier stays; the new value is dropped.
      report(msg::KJT0468, inserts({name, "/D"}));
      entry.inForce = false;
    }
    return;
  }
  // Nothing reserved: the replacement is already stored.
  newMacroDefinition(name.c_str(), 0, uint32_t(name.size()))->macroReplacement = replacement;
}

void undefineCommandLineMacro(CommandLineMacro* entries, const char* name, uint32_t nameLength,
                              uint32_t index) {
  std::string text(name, nameLength);
  // The length passed counts the terminating null, which the local copy supplies.
  if (isReservedMacroName(text.c_str(), nameLength + 1)) {
    report(msg::KJT0476, text);
    return;
  }
  // OPT_Kt reports a macro that was there, OPT_Kc a name that was not. Without them both cases are
  // silent.
  if (DeclRecord* macro = findMacro(text.c_str(), text.size())) {
    if (checkEnabled(OPT_Kt)) report(msg::KJT0852, text);
    removeMacroDefinition(macro);
  } else if (checkEnabled(OPT_Kc)) {
    report(msg::KJT0842, text);
  }
  // Only entries before index are taken back, so a later /D of the same name still counts.
  // Comparing the lengths first keeps X from matching XY and memcmp inside both names.
  for (uint32_t i = 0; i < index; ++i)
    if (entries[i].nameLength == nameLength && std::memcmp(entries[i].name, name, nameLength) == 0)
      entries[i].inForce = false;
}

void defineLanguageLevelMacros() {
  defineLevelMacros(languageLevel());
  for (const OptionMacro& m : optionMacros)
    if (m.applies()) definePredefinedMacro(m.name, "1");
  // One check option is enough. checkEnabled answers false until OB_CHECKING_IN_FORCE is set,
  // whatever the single options say.
  for (OptionSwitch check : checkSwitches)
    if (optionRecord.byte(check) == 1) {
      optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
      explicitOptions.setByte(OB_CHECKING_IN_FORCE, 1);
      break;
    }
}

void finishOptionSetup() {
  writeOptionRecords();
  // Only a /J that was given decides; otherwise plainCharUnsigned keeps its value.
  if (explicitOptions.byte(OPT_J) != explicitJAbsent)
    driverImport.plainCharUnsigned = explicitOptions.byte(OPT_J) == 1;
}

void writeOptionRecords() {
  // The second level counts only with debug information on: both set write 2, otherwise the debug
  // byte itself is written.
  bool debugLevel2 = optionRecord.byte(OB_DEBUG_INFO) && optionRecord.byte(OB_DEBUG_LEVEL2);
  writeOption(OPTION_DEBUG_INFO, debugLevel2 ? 2 : signedByte(OB_DEBUG_INFO));
  writeOption(OPTION_ENTRY_DESCRIPTOR, 0);
  // Inverted: the record holds 1 when the option byte is 0.
  writeOption(OPTION_STACK_PROBES, optionRecord.byte(OPT_Gs) == 0 ? 1 : 0);
  writeOption(OPTION_FLOAT_VALUES_KEPT, signedByte(OPT_Gf));
  writeOption(OPTION_UNGUARDED_SHIFTS, signedByte(OB_OPTION_Q_VALUE));
  writeOption(OPTION_GT, signedByte(OPT_Gt));
  writeOption(OPTION_PROCESSOR, optionRecord.u16(OB_PROCESSOR));
  writeOption(OPTION_SAVE_SEGMENTS, signedByte(OPT_Gp));
  writeOption(OPTION_GR, signedByte(OPT_Gr));
  writeOption(OPTION_PROFILING_HOOKS, signedByte(OPT_Gh));
  writeOption(OPTION_EVERY_LINE, signedByte(OPT_Gw));
  writeOption(OPTION_ENTRY_NAME, optionRecord.byte(OPT_Ge) == 0 ? 1 : 0);
  if (optionRecord.byte(OB_RUNTIME_ENV) != SEGMENT_MODEL_ZOL) writeOption(OPTION_SEGMENT_MODEL, signedByte(OB_RUNTIME_ENV));
  if (const char* infoName = driverImport.driverStrings.infoName())
    writeName(INFO_NAME_COMMENT_OR_DRIVER, infoName);
  writeName(INFO_NAME_ENTRY, optionRecord.byte(OPT_Ge) == 1 ? "_exeentry" : "_dllentry");
  if (!optionRecord.on(OPT_Gn)) writeDefaultLibraryRecords();
  // A #pragma pit(*) ahead of the first token gave the defaults already: they stay.
  if (pragmaSettings.pitDefaultsGiven) return;
  pragmaSettings.pitDefaultActive = optionRecord.byte(OB_PIT_ENABLED) == 1;
  pragmaSettings.pitDefaultHandler = nullptr;
  pragmaSettings.pitDefaultValue = 0;
}

void writeDefaultLibraryRecords() {
  writeName(INFO_NAME_DEFAULT_LIBRARY, "VTX386.LIB");
  // 'n' wins over /Gm. With /Gm and /Gd on and another environment, the name becomes mqz7mbsi.lib,
  // and LANG_MIG adds mqz7mbmi.lib.
  char threading = optionRecord.byte(OB_RUNTIME_ENV) == 'n' ? 'n' : optionRecord.on(OPT_Gm) ? 'm' : 's';
  std::string dll = optionRecord.byte(OPT_Gd) == 1 ? "i" : "";
  writeName(INFO_NAME_DEFAULT_LIBRARY, ("mqz7" + std::string(1, threading) + "bs" + dll + ".lib").c_str());
  if (languageLevel() == LANG_MIG && threading != 'n')
    writeName(INFO_NAME_DEFAULT_LIBRARY, ("mqz7" + std::string(1, threading) + "bm" + dll + ".lib").c_str());
}
