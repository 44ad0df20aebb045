#include "parser/pragma_dispatch.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "parser/pragma_handlers.h"
#include "preprocessor/pp_tokenizer.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/source_files.h"

// How a handler reads (the conventions of preprocessor/pragmas.h): it reads the token
// after the name and wants "("; without it, msg::KJT0438 with the name and nothing
// consumed, so that the token is taken as the next pragma's name. A later fault in the
// arguments is msg::KJT0438 with the rest of the argument group skipped. A handler that
// completes reads the token after its ")". Keyword arguments are compared in upper
// case; pragma names and the names of functions and objects are taken as written.

namespace {

constexpr size_t nameLimit = 255;

// When a pragma is taken.
enum PragmaCondition : uint8_t {
  PC_NONE,
  PC_CHARS,     // ahead of the first token and of any directive but #line
  PC_LANGLVL,   // as chars
  PC_STRINGS,   // ahead of the first token, once
  PC_OPTLEVEL,  // as strings
  PC_MIG,       // at language level MIG only, and then without effect
};

// What a pragma does under /P.
enum PreprocessOnly : uint8_t {
  PO_COPIED,    // its line goes to the output; the handler is not run
  PO_COPIED_AND_RUN,
  PO_RUN,       // it takes effect and leaves nothing in the output
};

using PragmaHandler = void (*)(int32_t argument);

struct PragmaEntry {
  const char* name;
  PragmaHandler handler;  // none: a pragma of the MIG level without effect
  int32_t argument;
  PragmaCondition condition;
  PreprocessOnly preprocessOnly;
};

void noMargins(int32_t);
void noSequence(int32_t);

void linkage(int32_t) { pragmaLinkage(); }
void map(int32_t) { pragmaMap(); }
void handler(int32_t) { pragmaHandler(); }
void weak(int32_t) { pragmaWeak(); }
void seg16(int32_t) { pragmaSeg16(); }
void dataSeg(int32_t) { pragmaDataSeg(); }
void allocText(int32_t) { pragmaAllocText(); }
void inlineRequest(int32_t) { pragmaInline(); }
void noinlineRequest(int32_t) { pragmaNoinline(); }
void checkout(int32_t) { pragmaCheckout(); }
void keyword(int32_t kind) { pragmaKeywordArgument(kind); }
void numeric(int32_t kind) { pragmaNumericArgument(kind, kind != NP_EIB); }
void marginsOrSequence(int32_t margins) { pragmaMarginsSequence(margins != 0); }
void title(int32_t isTitle) { pragmaTitle(isTitle != 0); }
void comment(int32_t) { pragmaComment(); }
void pit(int32_t) { pragmaPit(); }

// In byte order of the names: found by bisection.
constexpr PragmaEntry pragmaTable[] = {
    {"alloc_text", allocText, 0, PC_NONE, PO_COPIED},
    {"chars", keyword, KP_CHARS, PC_CHARS, PO_COPIED},
    {"check_stack", nullptr, 0, PC_MIG, PO_COPIED},
    {"checkout", checkout, 0, PC_NONE, PO_COPIED},
    {"comment", comment, 0, PC_NONE, PO_COPIED},
    {"data_seg", dataSeg, 0, PC_NONE, PO_COPIED},
    {"eib", numeric, NP_EIB, PC_NONE, PO_COPIED},
    {"function", nullptr, 0, PC_MIG, PO_COPIED},
    {"handler", handler, 0, PC_NONE, PO_COPIED},
    {"inline", inlineRequest, 0, PC_NONE, PO_COPIED},
    {"intrinsic", nullptr, 0, PC_MIG, PO_COPIED},
    {"langlvl", keyword, KP_LANGLVL, PC_LANGLVL, PO_COPIED_AND_RUN},
    {"linesize", nullptr, 0, PC_MIG, PO_COPIED},
    {"linkage", linkage, 0, PC_NONE, PO_COPIED},
    {"loop_opt", nullptr, 0, PC_MIG, PO_COPIED},
    {"map", map, 0, PC_NONE, PO_COPIED},
    {"margins", marginsOrSequence, 1, PC_NONE, PO_RUN},
    {"message", nullptr, 0, PC_MIG, PO_COPIED},
    {"noinline", noinlineRequest, 0, PC_NONE, PO_COPIED},
    {"nomargins", noMargins, 0, PC_NONE, PO_RUN},
    {"nosequence", noSequence, 0, PC_NONE, PO_RUN},
    {"optlevel", numeric, NP_OPTLEVEL, PC_OPTLEVEL, PO_COPIED},
    {"pack", numeric, NP_PACK, PC_NONE, PO_COPIED},
    {"page", numeric, NP_PAGE, PC_NONE, PO_COPIED},
    {"pagesize", numeric, NP_PAGESIZE, PC_NONE, PO_COPIED},
    {"pit", pit, 0, PC_NONE, PO_COPIED},
    {"same_seg", nullptr, 0, PC_MIG, PO_COPIED},
    {"seg16", seg16, 0, PC_NONE, PO_COPIED},
    {"sequence", marginsOrSequence, 0, PC_NONE, PO_RUN},
    {"skip", numeric, NP_SKIP, PC_NONE, PO_COPIED},
    {"stack16", numeric, NP_STACK16, PC_NONE, PO_COPIED},
    {"strings", keyword, KP_STRINGS, PC_STRINGS, PO_COPIED},
    {"subtitle", title, 0, PC_NONE, PO_COPIED},
    {"title", title, 1, PC_NONE, PO_COPIED},
    {"weak", weak, 0, PC_NONE, PO_COPIED},
};

constexpr bool namesInByteOrder() {
  for (size_t i = 1; i < std::size(pragmaTable); ++i)
    if (!(std::string_view(pragmaTable[i - 1].name) < std::string_view(pragmaTable[i].name))) return false;
  return true;
}
static_assert(std::size(pragmaTable) == 35 && namesInByteOrder());

// The pragma of the name; none for an unknown name and for a name of the MIG level at
// another level.
const PragmaEntry* findPragma(const std::string& name) {
  const PragmaEntry* end = std::end(pragmaTable);
  const PragmaEntry* e = std::lower_bound(std::begin(pragmaTable), end, name,
                                          [](const PragmaEntry& p, const std::string& n) { return p.name < n; });
  if (e == end || e->name != name) return nullptr;
  if (e->condition == PC_MIG && optionRecord.byte(OB_LANGUAGE_LEVEL) != LANG_MIG) return nullptr;
  return e;
}

// The message that refuses a pragma whose moment has passed, or none.
const msg::MessageId* refusal(PragmaCondition condition) {
  switch (condition) {
    case PC_CHARS: return frontEnd.pragmaCharsAllowed ? nullptr : &msg::KJT0443;
    case PC_LANGLVL: return frontEnd.pragmaLanglvlAllowed ? nullptr : &msg::KJT0443;
    case PC_STRINGS: return frontEnd.pragmaStringsAllowed ? nullptr : &msg::KJT0444;
    case PC_OPTLEVEL: return frontEnd.pragmaOptlevelAllowed ? nullptr : &msg::KJT0444;
    default: return nullptr;
  }
}

// After a name that is not taken: the token after it, and its argument group.
void passOver() {
  readPragmaToken();
  if (pragmaToken() == PP_LPAREN) skipArgumentGroup(0);
}

void noMargins(int32_t) {
  sourceFileLayer.top->leftMargin = 1;
  sourceFileLayer.top->rightMargin = lineEndColumn;
  readPragmaToken();
}

void noSequence(int32_t) {
  sourceFileLayer.top->sequenceOn = 0;
  readPragmaToken();
}

// Under /P: false when the pragma was taken care of and the line is done.
bool runUnderPreprocessOnly(const PragmaEntry& e, const std::string& name) {
  if (!optionRecord.on(OPT_P) || e.preprocessOnly == PO_RUN) return true;
  if (e.preprocessOnly == PO_COPIED) {
    copyPragmaLine(name);
    return false;
  }
  startPragmaCopy(name);
  e.handler(e.argument);
  finishPragmaCopy();
  return false;
}

// One pragma from its name on; false when the line is done.
bool runPragma(const std::string& name) {
  const PragmaEntry* e = findPragma(name);
  if (!e) {
    reportAtPragmaToken(msg::KJT0441, name);
    passOver();
    return true;
  }
  if (const msg::MessageId* refused = refusal(e->condition)) {
    reportAtPragmaToken(*refused, name);
    passOver();
    return true;
  }
  beginPragma(name);
  if (!runUnderPreprocessOnly(*e, name)) return false;
  if (!e->handler) {
    reportAtPragmaToken(msg::KJT0643, name);
    passOver();
    return true;
  }
  e->handler(e->argument);
  return true;
}

}  // namespace

void pragmaDirective() {
  readPragmaToken();
  while (!pragmaLineEnds()) {
    if (pragmaTokenIsName()) {
      if (!runPragma(pragmaTokenText().substr(0, nameLimit))) return;
      continue;
    }
    reportAtPragmaToken(msg::KJT0438);
    passOver();
  }
}
