#include "parser/declarators.h"

#include "driver/diagnostics.h"
#include "driver/driver_import.h"
#include "driver/listing.h"
#include "parser/declarations.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"

namespace {

void allowListingFlush() {
  if (optionRecord.on(OPT_Ls)) listingFlushAllowed = true;
}

bool declaresTag(int16_t code) {
  switch (code) {
    case TC_STRUCT_TAG: case TC_UNION_TAG: case TC_STRUCT: case TC_UNION: case TC_ENUM:
    case TC_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void endFileScopeDeclaration(int) {
  typedefNamesRecognised = true;
  allowListingFlush();
  parseValue->recoveryBarrier = 0;
}

void fileScopeSpecifiersOnly(int) {
  typedefNamesRecognised = true;
  allowListingFlush();
  const ParseEntry& specifiers = *parseValue;
  int16_t code = specifiers.value.type.code;
  if (declaresTag(code)) return;
  const char* id = code == TC_ENUM_TAG ? "30 KJT0045" : "30 KJT0042";
  reportDiagnostic(id, sourcePositionOf(specifiers.position), "", nullptr);
}

void declareDeclaratorName(int) {
  typedefNamesRecognised = true;
  ParseEntry& name = *parseValue;
  bool member = memberDepth > 0;
  SourcePosition at = sourcePositionOf(name.position);
  name.value.decl = declareName(name.value.nameCell, name.value.spelling,
                                member ? NS_MEMBER : NS_ORDINARY, member ? DK_MEMBER : DK_BLOCK,
                                nullptr, &at);
}
