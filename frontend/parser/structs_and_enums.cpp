/*
 * Turns struct, union and enum specifiers into types as the parser reduces them. The keyword
 * action starts an empty value in parseValue, and a tag reference or an opening brace joins it to
 * a tag record. A struct or union body collects members in its own scope until the closing brace
 * lays them out, in natural and packed form side by side, and copies the finished type to the tag
 * and the uses waiting for it. For an enumeration the tag gathers the smallest and largest value,
 * from which its size follows. TC_ERROR marks a fault and keeps later steps from reporting it
 * again.
 */
#include "parser/structs_and_enums.h"

#include <cstdint>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "parser/cross_reference.h"
#include "parser/declaration_merging.h"
#include "parser/declaration_specifiers.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "wcode_format.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"

EnumState enumState;

namespace {


// Marks the tag along with the value, so later references, which copy the tag's type, are
// erroneous as well and stay silent.
void makeErroneous(TypeDesc& value, DeclRecord* tag) {
  value.code = TC_ERROR;
  if (tag) tag->type.code = TC_ERROR;
}

// The innermost visible tag of the name: the first record of the tag name space in
// its chain.
DeclRecord* visibleTag(const NameCell* cell) {
  if (!cell) return nullptr;
  for (DeclRecord* d = cell->first; d; d = d->next)
    if (d->nameSpace == NS_TAG) return d;
  return nullptr;
}

DeclRecord* declareTag(const ParseEntry& name) {
  SourcePosition at = sourcePositionOf(name.position);
  return declareName(name.value.nameCell, name.value.spelling, NS_TAG, DK_BLOCK, nullptr, &at);
}

DeclRecord* generatedTag() {
  DeclRecord* tag = newAnonymousDecl();
  tag->depth = blockDepth;
  tag->nameSpace = NS_TAG;
  return tag;
}

bool isStructKeyword(const TypeDesc& value) {
  return value.code == TC_STRUCT || value.code == TC_STRUCT_TAG;
}

// The bodyless code of the keyword's kind, and whether a tag of the given code is
// of the other kind or no struct or union tag at all.
int16_t bodylessCode(bool isStruct) { return isStruct ? TC_STRUCT_TAG : TC_UNION_TAG; }
int16_t bodyCode(bool isStruct) { return isStruct ? TC_STRUCT : TC_UNION; }
// A tag that has no type yet would count as the other kind, so callers deal with codes below
// firstRealTypeCode before they ask. For TC_ENUM the answer is true whichever keyword was given.
bool tagOfOtherKind(int16_t code, bool isStruct) {
  return code != bodylessCode(isStruct) && code != bodyCode(isStruct);
}

// ---- The layout.

struct Alignments {
  uint8_t natural;
  uint8_t packed;
};

// Scalar alignments by type code and size kind; packed members align to 1.
struct ScalarAlignment {
  int16_t code;
  uint8_t sizeKind;
  uint8_t natural;
};

constexpr ScalarAlignment scalarAlignments[] = {
    {TC_INTEGER, SK_BITFIELD, 1}, {TC_INTEGER, SK_CHAR, 1},      {TC_INTEGER, SK_SHORT, 2},
    {TC_INTEGER, SK_INT, 4},      {TC_INTEGER, SK_LONG, 4},      {TC_ENUM, SK_CHAR, 1},
    {TC_ENUM, SK_SHORT, 2},       {TC_ENUM, SK_LONG, 4},         {TC_FLOATING, SK_FLOAT, 4},
    {TC_FLOATING, SK_DOUBLE, 4},  {TC_FLOATING, SK_LONG_DOUBLE, 4}, {TC_POINTER, SK_NONE, 4},
    {TC_POINTER, SK_POINTER, 4},
};

Alignments scalarAlignment(const TypeDesc& t) {
  for (const ScalarAlignment& entry : scalarAlignments) {
    if (entry.code != t.code || entry.sizeKind != t.sizeKind) continue;
    uint8_t natural = entry.natural;
    // The current packing caps the natural alignment: with a packing of 2, an int aligns to 2 and
    // a char still to 1.
    if (natural > currentPacking) natural = uint8_t(currentPacking);
    return {natural, 1};
  }
  return {0, 0};
}


// A member that is not a bit-field aligns as its element type: a struct or union as
// its tag says, a scalar by the table.
Alignments memberAlignment(const DeclRecord& m) {
  const TypeDesc* t = &m.type;
  bool packed = isPackedType(*t);
  while (t->code == TC_ARRAY && t->base) {
    t = t->base;
    packed |= isPackedType(*t);
  }
  // A structure member relies on the alignments its tag received when its own body was laid out.
  // If the member is _Packed, the packed alignment goes into the natural layout too.
  if (isStructOrUnion(*t, TagsWithoutBody::excluded) && t->tag) {
    const DeclRecord& tag = *t->tag;
    return {packed ? tag.packedAlignment : tag.alignment, tag.packedAlignment};
  }
  return scalarAlignment(*t);
}

int64_t padTo(int64_t offset, int32_t alignment) { return roundUpTo(offset, alignment) - offset; }

// Offsets are counted wider than a target's object can be, so that a structure larger
// than the target can address is found rather than wrapped.
struct Layout {
  bool isUnion = false;
  int64_t naturalOffset = 0;  // in a union: its natural size so far
  int64_t packedOffset = 0;   // in a union: its packed size so far
  int32_t bitPosition = -1;   // the open bit-field bits, -1 none
  uint8_t naturalMaximum = 1;
  uint8_t packedMaximum = 1;
  // A run is a stretch of members over which the natural and the packed offsets keep the same
  // distance; startRun begins a new one where the distance changes.
  DeclRecord* runStart = nullptr;
  int64_t runLength = 0;
};

// Writes the length of the ending run into its first member and links that to m. The current run
// start must not be null, which layoutStructMembers ensures by leaving early for an empty member
// list.
void startRun(Layout& l, DeclRecord* m) {
  l.runStart->type.runLength = int32_t(l.runLength);
  l.runStart->nextRunStart = m;
  l.runStart = m;
  m->flags2 |= DF2_RUN_START;
  l.runLength = m->type.size;
}

// The bytes the open bit-field bits take; the position closes.
int32_t closeOpenBits(Layout& l) {
  if (l.bitPosition < 0) return 0;
  // Part of a byte counts as a whole one: 11 open bits take 2 bytes. Both offsets move by the same
  // amount, so the current run simply grows.
  int32_t bytes = l.bitPosition / 8 + (l.bitPosition % 8 ? 1 : 0);
  l.naturalOffset += bytes;
  l.packedOffset += bytes;
  l.runLength += bytes;
  l.bitPosition = -1;
  return bytes;
}

// Here m.type.size is the width in bits, and type.count receives the field's first bit within its
// byte. The offsets stay put until closeOpenBits: after fields of 5 and 6 bits the position is 11,
// so a third field lies 1 byte behind the start of the open bits, with count 3.
Alignments placeBitField(Layout& l, DeclRecord& m) {
  if (l.bitPosition < 0) l.bitPosition = 0;
  m.offset = int32_t(l.naturalOffset + l.bitPosition / 8);
  m.packedOffset = int32_t(l.packedOffset + l.bitPosition / 8);
  m.type.count = l.bitPosition % 8;
  l.bitPosition += m.type.size;
  return {1, 1};
}

// `:0` closes the open bytes and takes the natural offset to the next four bytes.
Alignments placeZeroWidthBitField(Layout& l, DeclRecord& m) {
  // Placing a field of width 0 adds no bits but gives closeOpenBits a position to close. After 3
  // bits at offset 0 both offsets become 1, then the natural one is padded to 4 while the packed
  // one stays at 1. The distance has changed, so a run starts here.
  placeBitField(l, m);
  closeOpenBits(l);
  int64_t pad = padTo(l.naturalOffset, 4);
  l.naturalOffset += pad;
  m.type.count = 0;
  m.offset = int32_t(l.naturalOffset);
  m.packedOffset = int32_t(l.packedOffset);
  if (pad) startRun(l, &m);
  return {4, 1};
}

// Take a char, a short and an int with a packing of at least 4. The short is padded by 1 naturally
// and by 0 packed, so it starts a run at offsets 2 and 1. The int needs no padding at 4 and 3 and
// joins that run, whose length becomes 2 + 4 = 6.
Alignments placeStructMember(Layout& l, DeclRecord& m) {
  closeOpenBits(l);
  Alignments a = memberAlignment(m);
  int64_t pad = padTo(l.naturalOffset, a.natural);
  int64_t packedPad = padTo(l.packedOffset, a.packed);
  m.offset = int32_t(l.naturalOffset += pad);
  m.packedOffset = int32_t(l.packedOffset += packedPad);
  l.naturalOffset += m.type.size;
  l.packedOffset += m.type.size;
  if (pad == packedPad) l.runLength += pad + m.type.size;
  else startRun(l, &m);
  return a;
}

int32_t bitFieldBytes(int32_t width) { return width <= 8 ? 1 : width <= 16 ? 2 : 4; }

// In a union the two offsets hold the largest size so far, not a position. A bit-field of 9 bits
// raises a size of 1 to 2, one of 17 bits raises it to 4, and `:0` leaves the size alone but asks
// for a natural alignment of 4.
Alignments placeUnionMember(Layout& l, DeclRecord& m) {
  m.offset = m.packedOffset = 0;
  if (isBitFieldType(m.type)) {
    int32_t width = m.type.size;
    m.type.count = 0;
    if (width > l.naturalOffset * 8) l.naturalOffset = bitFieldBytes(width);
    if (width > l.packedOffset * 8) l.packedOffset = bitFieldBytes(width);
    return {uint8_t(width == 0 ? 4 : 1), 1};
  }
  Alignments a = memberAlignment(m);
  if (m.type.size > l.naturalOffset) l.naturalOffset = m.type.size;
  if (m.type.size > l.packedOffset) l.packedOffset = m.type.size;
  return a;
}

Alignments placeMember(Layout& l, DeclRecord& m) {
  if (l.isUnion) return placeUnionMember(l, m);
  if (!isBitFieldType(m.type)) return placeStructMember(l, m);
  return m.type.size > 0 ? placeBitField(l, m) : placeZeroWidthBitField(l, m);
}


// ---- Bit-fields.

// The member of a `: width` without a name.
DeclRecord* newUnnamedMember() {
  DeclRecord* r = newAnonymousDecl();
  r->nameSpace = NS_MEMBER;
  r->depth = scopeTop;
  return r;
}

// The layout looks at the member record rather than the declarator value, so the error has to
// reach both.
void markBitFieldErroneous(ParseEntry& d) {
  d.value.type.code = TC_ERROR;
  if (d.value.decl) d.value.decl->type.code = TC_ERROR;
}

void failBitField(ParseEntry& d, const msg::MessageId& id, const char* name) {
  reportAt(id, d, name);
  markBitFieldErroneous(d);
}

// The width of a bit-field: its message when it is not a constant from 0 to 32.
const msg::MessageId* widthFault(const ParseEntry& expression, int32_t& width) {
  const ParseValue& v = expression.value;
  if (v.valueState != VS_CONSTANT) return &msg::KJT0063;
  if (!hasClass(v.type, TCB_INTEGRAL)) return &msg::KJT0065;
  width = v.constValue.integer;
  bool isUnsigned = v.type.sign == SIGN_UNSIGNED;
  // An unsigned constant above 2147483647 is negative when read as a signed integer. It is too
  // large rather than negative, so it falls through to KJT0060.
  if (width < 0 && !isUnsigned) return &msg::KJT0064;
  if (width < 0 || width > maximumBitFieldWidth) return &msg::KJT0060;
  return nullptr;
}

TypeDesc bitFieldType(int32_t width) {
  TypeDesc t;
  t.code = TC_INTEGER;
  t.sizeKind = SK_BITFIELD;
  t.sign = SIGN_UNSIGNED;
  t.wcodeType = WDT_UNSIGNED;
  t.size = width;
  return t;
}

// ---- Enumerations.

struct EnumSize {
  int32_t minimum;  // the smallest value that fits
  int32_t maximum;  // the largest value that fits
  uint8_t sign;
  uint8_t sizeKind;
  int32_t size;
};

// The first entry whose range holds all values decides; a non-negative range tries
// the unsigned and signed forms in turn, a negative one only the signed forms.
constexpr EnumSize nonNegativeEnumSizes[] = {
    {0, 255, SIGN_UNSIGNED, SK_CHAR, 1},
    {0, 32767, SIGN_SIGNED, SK_SHORT, 2},
    {0, 65535, SIGN_UNSIGNED, SK_SHORT, 2},
    {0, INT32_MAX, SIGN_SIGNED, SK_LONG, 4},
};
constexpr EnumSize negativeEnumSizes[] = {
    {-128, 127, SIGN_SIGNED, SK_CHAR, 1},
    {-32768, 32767, SIGN_SIGNED, SK_SHORT, 2},
    {INT32_MIN, INT32_MAX, SIGN_SIGNED, SK_LONG, 4},
};
constexpr EnumSize fourByteEnum = {INT32_MIN, INT32_MAX, SIGN_SIGNED, SK_LONG, 4};
constexpr uint8_t languageLevelMig = 2;

// Values from 0 to 200 take one unsigned byte. Values from 0 to 40000 take two unsigned bytes,
// because 32767 is too small, and values from -1 to 200 two signed bytes, because one signed byte
// ends at 127.
template <size_t N>
const EnumSize& fittingSize(const EnumSize (&table)[N], int32_t smallest, int32_t largest) {
  for (const EnumSize& s : table)
    if (smallest >= s.minimum && largest <= s.maximum) return s;
  return fourByteEnum;
}

// The tag's type.count holds the smallest enumerator value and type.element the largest, as
// addEnumerator leaves them. A language level of 2 skips the search and takes four bytes.
const EnumSize& enumSizeOf(const TypeDesc& e) {
  if (optionRecord.byte(OB_LANGUAGE_LEVEL) == languageLevelMig) return fourByteEnum;
  if (e.count >= 0) return fittingSize(nonNegativeEnumSizes, e.count, e.element);
  return fittingSize(negativeEnumSizes, e.count, e.element);
}

void chooseEnumSize(TypeDesc& e) {
  const EnumSize& s = enumSizeOf(e);
  e.sign = s.sign;
  e.sizeKind = s.sizeKind;
  e.size = s.size;
  e.wcodeType = s.sign == SIGN_SIGNED ? WDT_SIGNED : WDT_UNSIGNED;
}

void makeEnumerationConstant(DeclRecord& r, DeclRecord* tag, int32_t value) {
  r.type.code = TC_ENUM_CONSTANT;
  r.type.sizeKind = SK_INT;
  r.type.sign = SIGN_SIGNED;
  r.type.size = 4;
  r.type.wcodeType = WDT_SIGNED;
  r.type.firstMember = tag;
  r.type.count = value;
  r.enumeratorValue = value;
}

// The value that follows the latest one; none follows 2147483647.
int32_t followingEnumValue() { return lastEnumValue == INT32_MAX ? INT32_MAX : lastEnumValue + 1; }

// The value an `= expression` gives: an integer constant within the int range; any
// other expression is reported at the enumerator, which takes the following value.
int32_t givenEnumValue(const ParseEntry& enumerator, const ParseEntry& expression, int errors) {
  const ParseValue& v = expression.value;
  bool integer = v.valueState == VS_CONSTANT && hasClass(v.type, TCB_INTEGRAL);
  bool aboveIntRange = integer && v.type.sign == SIGN_UNSIGNED && v.constValue.integer < 0;
  if (integer && !aboveIntRange) return v.constValue.integer;
  if (aboveIntRange) reportAt(msg::KJT0308, enumerator);
  else if (!errors && !isErrorType(v.type)) reportAt(msg::KJT0302, enumerator);
  return followingEnumValue();
}

void releaseEnumState() { enumState = EnumState{}; }
const bool stateReleaseRegistered = registerStateRelease(releaseEnumState);

}  // namespace

// ---- Keywords.

void structOrUnionKeyword(int production) {
  ParseEntry& keyword = *parseValue;
  keyword.value = ParseValue{};
  bool isStruct = production == P_STRUCT_KEYWORD;
  keyword.value.type.code = isStruct ? TC_STRUCT : TC_UNION;
  keyword.value.type.wcodeType = isStruct ? WDT_STRUCTURE : WDT_UNION;
  // The next name is a tag even if a typedef of that spelling is in scope, so it must not be taken
  // for a type name. The opening brace switches recognition on again for the members.
  typedefNamesRecognised = false;
}

void enumKeyword(int) {
  parseValue->value = ParseValue{};
  typedefNamesRecognised = false;
}

// ---- Struct and union specifiers.

// structOrUnion identifier
void structTagReference(int) {
  ParseEntry& value = *parseValue;
  const ParseEntry& name = rightSide(1);
  bool isStruct = isStructKeyword(value.value.type);
  DeclRecord* tag = visibleTag(name.value.nameCell);
  // A tag that is not yet visible is declared here without a body. The value gets a copy of the
  // tag's type at the end, so a use before the body has to be completed later by
  // completeForwardReferences.
  if (!tag) {
    tag = declareTag(name);
    tag->type.tag = tag;
    tag->type.wcodeType = WDT_STRUCTURE;
  } else if (optionRecord.on(OPT_Lx)) {
    xrefAddReference(name.position.listingLine, name.position.fileNumber, name.position.line, tag);
  }
  int16_t code = tag->type.code;
  if (code < firstRealTypeCode) {
    tag->type.code = bodylessCode(isStruct);
  } else if (code != TC_ERROR && tagOfOtherKind(code, isStruct)) {
    reportAt(msg::KJT0283, name, nameOf(tag));
    tag->type.code = TC_ERROR;
  }
  value.value.type = tag->type;
  value.value.type.tag = tag;
}

// The walks over a structure's members (its layout, its symbols and sub-symbols) recurse
// once per level of nesting: a body opened inside this many others ends the run with
// KJT0245.
constexpr int32_t structNestingLimit = 2000;

// structOrUnion '{' and structOrUnion identifier '{'
void openStructBody(int production) {
  typedefNamesRecognised = true;
  ParseEntry& value = *parseValue;
  if (memberDepth >= structNestingLimit)
    reportAt(msg::KJT0245, value, std::to_string(structNestingLimit).c_str());
  value.recoveryBarrier = 1;
  bool isStruct = isStructKeyword(value.value.type);
  bool named = production == P_NAMED_STRUCT_BODY;
  const ParseEntry& name = rightSide(1);
  // A body goes to declareTag without asking visibleTag, so an inner `struct S {` makes a tag of
  // its own and hides an outer S.
  DeclRecord* tag = named ? declareTag(name) : generatedTag();
  value.value.type.tag = tag;
  int16_t code = tag->type.code;
  const msg::MessageId* fault = nullptr;
  if (code == TC_ERROR) {
    value.value.type.code = TC_ERROR;
  } else if (code < firstRealTypeCode) {
    tag->type.code = bodylessCode(isStruct);
    tag->type.wcodeType = WDT_STRUCTURE;
  } else if (code == bodyCode(isStruct)) {
    fault = &msg::KJT0181;
  } else if (tagOfOtherKind(code, isStruct) || (tag->flags2 & DF2_BODY_OPEN)) {
    // While a body is open its tag still has the bodyless code, so the flag is what catches a body
    // for the same tag nested inside it.
    fault = &msg::KJT0283;
  }
  if (fault) {
    reportAt(*fault, name, nameOf(tag));
    makeErroneous(value.value.type, tag);
  }
  if (!isErrorType(value.value.type)) {
    tag->type.tag = tag;
    tag->flags2 |= DF2_BODY_OPEN;
    tag->debugKind = DBK_TAG;
    tag->debugBlock = int16_t(debugBlockCounter);
  }
  // Pushed after a fault as well, because structBodyDone and emptyStructBody pop this scope in
  // either case.
  pushScope(SCOPE_MEMBERS);
}

namespace {

// The finished type reaches every use that was recorded while the tag had no body;
// each keeps its own qualifiers, and a _Packed one takes the packed size.
void completeForwardReferences(IncompleteUse* uses, const TypeDesc& finished) {
  for (IncompleteUse* u = uses; u; u = u->next) {
    uint8_t qualifiers = u->type->qualifiers;
    *u->type = finished;
    // The qualifiers go back before the _Packed test, which has to see those of the use and not
    // those of the finished type.
    u->type->qualifiers = qualifiers;
    if (isPackedType(*u->type)) u->type->size = finished.packedSize;
  }
}

void endBodyScope(ParseEntry& value) {
  typedefNamesRecognised = false;
  value.recoveryBarrier = 0;
  if (DeclRecord* tag = value.value.type.tag) tag->flags2 &= uint8_t(~DF2_BODY_OPEN);
}

}  // namespace

// structBodyOpen memberDeclarationList '}'
void structBodyDone(int) {
  ParseEntry& value = *parseValue;
  endBodyScope(value);
  TypeDesc& type = value.value.type;
  DeclRecord* tag = type.tag;
  // The scope is popped before the error check, so that the push made at the opening brace is
  // matched on the early return too.
  DeclRecord* members = popScope(SCOPE_MEMBERS);
  if (isErrorType(type) || isErrorType(rightSide(1).value.type) || !tag) {
    makeErroneous(type, tag);
    return;
  }
  type.firstMember = members;
  type.code = type.code == TC_STRUCT_TAG || type.code == TC_STRUCT ? TC_STRUCT : TC_UNION;
  layoutStructMembers(&value);
  // The list of waiting uses hangs on the tag's type and must be taken out before that type is
  // overwritten. The uses are completed after a layout without error and not otherwise.
  auto* uses = static_cast<IncompleteUse*>(tag->type.forwardReferences);
  type.forwardReferences = nullptr;
  tag->type = type;
  if (isErrorType(type)) return;
  completeForwardReferences(uses, type);
  completeWaitingSubSymbols(tag);
}

// structBodyOpen '}'
void emptyStructBody(int) {
  ParseEntry& value = *parseValue;
  endBodyScope(value);
  popScope(SCOPE_MEMBERS);
  // An erroneous type is no longer a struct or union, so a body whose tag was already faulty gets
  // no second message.
  TypeDesc& type = value.value.type;
  if (isStructOrUnion(type, TagsWithoutBody::included))
    reportAt(msg::KJT0068, rightSide(1), isStructKeyword(type) ? "struct" : "union");
  makeErroneous(type, type.tag);
}

// With a packing of at least 4, a char, an int and a short lie at 0, 4 and 8 naturally and at 0, 1
// and 5 packed. The natural end 10 is rounded up to 12 for the int's alignment; the packed end 7
// stays.
void layoutStructMembers(ParseEntry* entry) {
  TypeDesc& type = entry->value.type;
  DeclRecord* tag = type.tag;
  Layout l;
  l.isUnion = type.code == TC_UNION || type.code == TC_UNION_TAG;
  l.runStart = type.firstMember;
  if (tag) tag->memberCount = 0;
  if (!l.runStart) return makeErroneous(type, tag);
  l.runStart->flags2 |= DF2_RUN_START;
  for (DeclRecord* m = type.firstMember; m; m = m->scopeLink) {
    // A member named but never declared (the recovery from a syntax error went past its
    // declaration) is as erroneous as a faulty one.
    if (isErrorType(m->type) || m->type.code < firstRealTypeCode) return makeErroneous(type, tag);
    mirrorQualifiers(m->type);
    type.qualifiers |= uint8_t(m->type.qualifiers & ~lowQualifierNibble);
    // Volatile elements of an array member make the structure's storage volatile too.
    if (hasVolatileStorage(m->type)) type.qualifiers |= uint8_t(Q_VOLATILE << 4);
    if (tag) m->memberIndex = tag->memberCount++;
    if (!hasClass(m->type, TCB_ARITHMETIC)) completeArraySizes(&m->type);
    Alignments a = placeMember(l, *m);
    m->alignment = a.natural;
    m->packedAlignment = a.packed;
    m->flags |= DF_LABEL_DEFINED;
    if (a.natural > l.naturalMaximum) l.naturalMaximum = a.natural;
    if (a.packed > l.packedMaximum) l.packedMaximum = a.packed;
  }
  closeOpenBits(l);
  // No run is started inside a union: its members form a single one, as long as the packed size.
  if (l.isUnion) l.runLength = l.packedOffset;
  l.runStart->type.runLength = int32_t(l.runLength);
  l.runStart->nextRunStart = nullptr;
  int64_t size = roundUpTo(l.naturalOffset, l.naturalMaximum);
  int64_t packedSize = roundUpTo(l.packedOffset, l.packedMaximum);
  if (size > INT32_MAX || packedSize > INT32_MAX) {
    reportAt(msg::KJT0228, *entry);
    return makeErroneous(type, tag);
  }
  type.size = type.count = int32_t(size);
  type.packedSize = int32_t(packedSize);
  if (tag) {
    tag->alignment = l.naturalMaximum;
    tag->packedAlignment = l.packedMaximum;
  }
}

// ---- Members.

// identifier or typedef-name after `.`, `->`, `goto` or as an enumerator
void memberNameLeaf(int) { parseValue->expr = newLeafNode(EOP_MEMBER_NAME, parseValue); }

// memberDeclarationList memberDeclaration
void memberListNext(int) {
  // One faulty member makes the list erroneous, and structBodyDone then gives up the whole
  // structure.
  if (isErrorType(rightSide(1).value.type)) parseValue->value.type.code = TC_ERROR;
}

// declarationSpecifiers ';'
void memberWithoutDeclarator(int) {
  reportAt(msg::KJT0069, rightSide(1));
  parseValue->value.type.code = TC_ERROR;
}

// declarationSpecifiers memberDeclarator, and memberDeclaratorList ',' memberDeclarator
void declareMember(int production) {
  ParseEntry* specs = parseValue;
  ParseEntry* declarator = parseTop;
  // The storage class is checked at the first declarator, so a list of several members reports it
  // once.
  if (production == P_FIRST_MEMBER_DECLARATOR && specs->value.storageClassCode != SC_NONE &&
      !isErrorType(specs->value.type)) {
    reportAt(msg::KJT0067, *specs);
    specs->value.type.code = TC_ERROR;
  }
  declareDeclarator(specs, declarator, DC_MEMBER);
  DeclRecord* r = declarator->value.decl;
  if (!r || isErrorType(r->type)) return;
  const msg::MessageId* fault = nullptr;
  if (r->type.code == TC_ARRAY && r->type.count == -1) fault = &msg::KJT0225;
  else if (r->type.code == TC_FUNCTION) fault = &msg::KJT0173;
  if (!fault) return;
  reportAt(*fault, *declarator);
  r->type.code = TC_ERROR;
  declarator->value.type.code = TC_ERROR;
}

// declarator
void plainMemberDeclarator(int) {
  ParseEntry& d = *parseValue;
  if (isErrorType(d.value.type) && d.value.decl) d.value.decl->type.code = TC_ERROR;
}

// declarator ':' width, and ':' width
void bitFieldDeclarator(int production) {
  ParseEntry& d = *parseValue;
  bool named = production != P_UNNAMED_BIT_FIELD;
  ParseEntry& expression = named ? rightSide(2) : rightSide(1);
  int errors = checkAndGenerateExpr(&expression, CtxConstant);
  if (!named) {
    d.value = ParseValue{};
    d.value.decl = newUnnamedMember();
    typedefNamesRecognised = true;
  }
  DeclRecord* r = d.value.decl;
  if (!r || isErrorType(d.value.type)) return;
  const char* name = named ? nameOf(r) : "";
  // A name alone leaves the declarator's type empty; a code here means it had further parts, as in
  // `*p : 3`.
  if (named && d.value.type.code != TC_NONE) return failBitField(d, msg::KJT0061, name);
  // A type in the record means the name was declared before in this structure. Just the declarator
  // is marked, as the record is the earlier member's.
  if (r->type.code >= firstRealTypeCode) {
    reportAt(msg::KJT0282, d, name);
    reportAt(msg::KJT0142, d, "", &r->type);
    d.value.type.code = TC_ERROR;
    return;
  }
  if (errors || isErrorType(expression.value.type)) return markBitFieldErroneous(d);
  int32_t width = 0;
  const msg::MessageId* fault = widthFault(expression, width);
  // Width 0 is allowed for a field without a name, where it serves to align what follows.
  if (!fault && width == 0 && named) fault = &msg::KJT0062;
  if (fault) return failBitField(d, *fault, name);
  d.value.type = bitFieldType(width);
}

// ---- Enumerations.

// enumKeyword identifier
void enumTagReference(int) {
  ParseEntry& value = *parseValue;
  const ParseEntry& name = rightSide(1);
  DeclRecord* tag = visibleTag(name.value.nameCell);
  if (!tag) {
    tag = declareTag(name);
    tag->type.code = TC_ENUM_TAG;
  }
  int16_t code = tag->type.code;
  if (code != TC_ERROR && code != TC_ENUM_TAG && code != TC_ENUM) {
    reportAt(msg::KJT0116, name, nameOf(tag));
    tag->type.code = TC_ERROR;
  }
  value.value.type = tag->type;
}

// enumKeyword '{' and enumKeyword identifier '{'
void openEnumBody(int production) {
  typedefNamesRecognised = true;
  ParseEntry& value = *parseValue;
  bool named = production == P_NAMED_ENUM_BODY;
  const ParseEntry& name = rightSide(1);
  DeclRecord* tag = named ? declareTag(name) : generatedTag();
  int16_t code = tag->type.code;
  if (code == TC_ERROR) {
    value.value.type.code = TC_ERROR;
  } else if (named && code >= firstRealTypeCode && code != TC_ENUM_TAG) {
    // A tag that was merely referred to, with code TC_ENUM_TAG, may still get its body; a finished
    // enumeration or a struct tag of that name may not.
    reportAt(msg::KJT0181, name, nameOf(tag));
    makeErroneous(value.value.type, tag);
  } else {
    tag->type.code = value.value.type.code = TC_ENUM;
  }
  value.value.decl = tag;
  currentEnumTag = tag;
  // One below the first value, so a list whose first enumerator has no value starts at 0.
  lastEnumValue = -1;
}

// memberName and memberName '=' constant expression
void declareEnumerator(int production) {
  ParseEntry& e = *parseValue;
  int32_t value = 0;
  if (production == P_VALUED_ENUMERATOR) {
    ParseEntry& expression = rightSide(2);
    int errors = checkAndGenerateExpr(&expression, CtxConstant);
    value = givenEnumValue(e, expression, errors);
  } else {
    if (lastEnumValue == INT32_MAX) reportAt(msg::KJT0308, e);
    value = followingEnumValue();
  }
  lastEnumValue = value;
  SourcePosition at = sourcePositionOf(e.position);
  // For `A, B = 5, C` the values are 0, 5 and 6. The name is declared after its expression has
  // been evaluated, so the second A in `A = A` still means an earlier declaration.
  e.value.decl = declareName(e.value.nameCell, e.value.spelling, NS_ORDINARY, DK_BLOCK, nullptr, &at);
  e.value.constValue.integer = value;
}

// enumBodyOpen enumerator and enumeratorList ',' enumerator
void addEnumerator(int production) {
  typedefNamesRecognised = true;
  ParseEntry& list = *parseValue;
  const ParseEntry& enumerator = *parseTop;
  DeclRecord* tag = list.value.decl;
  DeclRecord* r = enumerator.value.decl;
  if (!tag || !r || isErrorType(list.value.type)) return;
  if (r->type.code != TC_NONE) {
    reportAt(msg::KJT0281, enumerator, nameOf(r));
    reportAt(msg::KJT0142, enumerator, "", &r->type);
    r->type.code = TC_ERROR;
    makeErroneous(list.value.type, tag);
    return;
  }
  int32_t value = enumerator.value.constValue.integer;
  makeEnumerationConstant(*r, tag, value);
  TypeDesc& e = tag->type;
  if (production == P_FIRST_ENUMERATOR) {
    e.firstMember = r;
    // The first value is both the smallest and the largest, and later ones widen the range. For 3,
    // -1 and 300 it ends as -1 to 300, for which chooseEnumSize takes two signed bytes.
    e.count = e.element = value;
  } else {
    if (DeclRecord* previous = list.value.lastEnumerator) previous->nextEnumerator = r;
    if (value > e.element) e.element = value;
    else if (value < e.count) e.count = value;
  }
  list.value.lastEnumerator = r;
}

// enumeratorList '}'
void enumBodyDone(int) {
  typedefNamesRecognised = false;
  ParseEntry& value = *parseValue;
  DeclRecord* tag = value.value.decl;
  if (!tag || isErrorType(value.value.type)) {
    value.value.type.code = TC_ERROR;
    return;
  }
  // The size depends on the whole range, so it is chosen at the closing brace, before the type is
  // copied to the value.
  chooseEnumSize(tag->type);
  value.value.type = tag->type;
}
