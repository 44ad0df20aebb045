#include "wcodegen/alias_classes.h"

#include "base/front_end_state.h"
#include "byte_access.h"
#include "wcode_format.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

AliasClassState aliasClasses;

const char* const aliasClassNames[aliasClassNameCount] = {
    "null",      "uchar*",    "schar*",    "ushort*",   "sshort*",   "uint*",     "sint*",
    "ulong*",    "slong*",    "float*",    "double*",   "ldouble*",  "type**",    "func**",
    "type16**",  "cuchar*",   "cschar*",   "cshort*",   "csshort*",  "cuint*",    "csint*",
    "culong*",   "cslong*",   "cfloat*",   "cdouble*",  "cldouble*", "ctype**",   "cfunc**",
    "ctype16**", "vuchar*",   "vschar*",   "vushort*",  "vsshort*",  "vuint*",    "vsint*",
    "vulong*",   "vslong*",   "vfloat*",   "vdouble*",  "vldouble*", "vtype**",   "vfunc**",
    "vtype16**", "cvuchar*",  "cvschar*",  "cvshort*",  "cvsshort*", "cvuint*",   "cvsint*",
    "cvulong*",  "cvslong*",  "cvfloat*",  "cvdouble*", "cvldouble*", "cvtype**", "cvfunc**",
    "cvtype16**",
};

namespace {

struct AccessedKind {
  int32_t size;
  int32_t aliasClass;  // the predefined class of objects of the type
  uint8_t dataType;
};
// By the unqualified class 1 to 14 (index 0 unused).
constexpr AccessedKind accessedKinds[15] = {
    {0, 0, 0},
    {1, 8, WDT_UNSIGNED},  {1, 8, WDT_SIGNED},  {2, 9, WDT_UNSIGNED},  {2, 9, WDT_SIGNED},
    {4, 10, WDT_UNSIGNED}, {4, 10, WDT_SIGNED}, {4, 11, WDT_UNSIGNED}, {4, 11, WDT_SIGNED},
    {4, 12, WDT_FLOATING}, {8, 13, WDT_FLOATING}, {16, 14, WDT_FLOATING},
    {4, 15, WDT_POINTER},  {4, 15, WDT_FUNCTION_POINTER}, {4, 15, WDT_FAR_POINTER},
};

constexpr int32_t firstVolatileClass = 29;
constexpr uint32_t volatileClassFlag = 0x08000000;

WcodeListNode* classNameRecord(int32_t accessClass) {
  const AccessedKind& kind = accessedKinds[(accessClass - 1) % 14 + 1];
  WcodeListNode* n = makeFixedRecord(OP_SYM, FmtSymbolName);
  storeU32(n->record + 4, uint32_t(accessClass));
  storeU32(n->record + 8, uint32_t(kind.size));
  storeU32(n->record + 20, uint32_t(kind.aliasClass));
  storeU32(n->record + 24, accessClass >= firstVolatileClass ? volatileClassFlag : 0);
  n->record[28] = kind.dataType;
  attachRecordText(n, aliasClassNames[accessClass]);
  return n;
}

void releaseAliasClasses() { aliasClasses = AliasClassState{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseAliasClasses);

}  // namespace

void markAliasClassUsed(int32_t accessClass) {
  if (accessClass >= 1 && accessClass <= pointerAccessClassCount) aliasClasses.used[accessClass] = true;
}

void emitAliasClassNames() {
  for (int32_t c = 1; c <= pointerAccessClassCount; ++c)
    if (aliasClasses.used[c]) writeWcodeList(HEADER_STREAM, classNameRecord(c));
}

void emitAliasRecords() { emitAliasClassNames(); }
