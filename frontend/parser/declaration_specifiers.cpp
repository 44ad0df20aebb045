#include "parser/declaration_specifiers.h"

#include "base/diagnostics.h"
#include "model/declarations.h"
#include "model/tokens.h"
#include "model/types.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "preprocessor/scanner.h"

namespace {

// What a keyword specifier puts into its fresh value.
struct SpecifierStart {
  int32_t keyword;  // the token
  int16_t code;
  uint8_t sizeKind;
  uint8_t sign;
  uint8_t qualifiers;
  uint8_t storageClass;
  uint8_t flags;
  bool typeKeyword;  // after it a name is the declarator's, even a typedef's
};

// By the keyword that starts the specifier.
constexpr SpecifierStart specifierStarts[] = {
    {TK_CHAR, TC_INTEGER, SK_CHAR, 0, 0, SC_NONE, 0, true},
    {TK_INT, TC_INTEGER, SK_NONE, 0, 0, SC_NONE, 0, true},
    {TK_FLOAT, TC_FLOATING, SK_FLOAT, 0, 0, SC_NONE, 0, true},
    {TK_DOUBLE, TC_FLOATING, SK_NONE, 0, 0, SC_NONE, 0, true},
    {TK_VOID, TC_VOID, SK_NONE, 0, 0, SC_NONE, 0, true},
    {TK_LONG, TC_NONE, SK_LONG, 0, 0, SC_NONE, 0, true},
    {TK_SHORT, TC_NONE, SK_SHORT, 0, 0, SC_NONE, 0, true},
    {TK_SIGNED, TC_NONE, SK_NONE, SIGN_SIGNED, 0, SC_NONE, 0, true},
    {TK_UNSIGNED, TC_NONE, SK_NONE, SIGN_UNSIGNED, 0, SC_NONE, 0, true},
    {TK_CONST, TC_NONE, SK_NONE, 0, bothNibbles(Q_CONST), SC_NONE, 0, false},
    {TK_VOLATILE, TC_NONE, SK_NONE, 0, bothNibbles(Q_VOLATILE), SC_NONE, 0, false},
    {TK_PACKED, TC_NONE, SK_NONE, 0, bothNibbles(Q_PACKED), SC_NONE, 0, false},
    {TK_SEG16, TC_NONE, SK_NONE, 0, bothNibbles(Q_SEG16), SC_NONE, 0, false},
    {TK_TYPEDEF, TC_NONE, SK_NONE, 0, 0, SC_TYPEDEF, 0, false},
    {TK_AUTO, TC_NONE, SK_NONE, 0, 0, SC_AUTO, 0, false},
    {TK_REGISTER, TC_NONE, SK_NONE, 0, 0, SC_AUTO, TF_REGISTER, false},
    {TK_EXTERN, TC_NONE, SK_NONE, 0, 0, SC_EXTERN, 0, false},
    {TK_STATIC, TC_NONE, SK_NONE, 0, 0, SC_STATIC, 0, false},
};

const SpecifierStart* specifierStartOf(int32_t keyword) {
  for (const SpecifierStart& s : specifierStarts)
    if (s.keyword == keyword) return &s;
  return nullptr;
}

// What a type code stands for when specifiers meet.
enum SpecifierKind { SPK_NONE, SPK_VOID, SPK_TYPEDEF, SPK_TAGGED, SPK_FLOATING, SPK_INTEGER, SPK_OTHER };

struct CodeKind {
  int16_t code;
  SpecifierKind kind;
};

constexpr CodeKind codeKinds[] = {
    {TC_NONE, SPK_NONE},         {TC_VOID, SPK_VOID},         {TC_TYPEDEF, SPK_TYPEDEF},
    {TC_ENUM_TAG, SPK_TAGGED},   {TC_STRUCT_TAG, SPK_TAGGED}, {TC_UNION_TAG, SPK_TAGGED},
    {TC_STRUCT, SPK_TAGGED},     {TC_UNION, SPK_TAGGED},      {TC_ENUM, SPK_TAGGED},
    {TC_FLOATING, SPK_FLOATING}, {TC_INTEGER, SPK_INTEGER},
};

SpecifierKind kindOf(int16_t code) {
  for (const CodeKind& entry : codeKinds)
    if (entry.code == code) return entry.kind;
  return SPK_OTHER;
}

// The conflict of a kind with a size keyword and with a sign keyword, whichever
// comes first; none where the kind's own rule decides.
struct KindConflict {
  const msg::MessageId* withSizeKind;
  const msg::MessageId* withSign;
};

constexpr KindConflict kindConflicts[] = {
    /* SPK_NONE */ {nullptr, nullptr},
    /* SPK_VOID */ {&msg::KJT0270, &msg::KJT0271},
    /* SPK_TYPEDEF */ {&msg::KJT0274, &msg::KJT0275},
    /* SPK_TAGGED */ {&msg::KJT0272, &msg::KJT0273},
    /* SPK_FLOATING */ {nullptr, &msg::KJT0266},
    /* SPK_INTEGER */ {nullptr, nullptr},
    /* SPK_OTHER */ {nullptr, nullptr},
};
static_assert(sizeof kindConflicts / sizeof kindConflicts[0] == SPK_OTHER + 1);

// The message of a failed step; no id when the step succeeded.
struct StepResult {
  const msg::MessageId* id = nullptr;
  const char* insert = "";
};

StepResult fails(const msg::MessageId& id) { return StepResult{&id, ""}; }
StepResult duplicateQualifier(const ParseEntry& t) {
  const char* name = tokenDisplayName(t.firstToken);
  return StepResult{&msg::KJT0278, name ? name : ""};
}

// The type that the value's qualifiers apply to: the defined type of a typedef.
TypeDesc& qualifiedType(TypeDesc& type) {
  if (type.code == TC_TYPEDEF && type.base) return *type.base;
  return type;
}

uint8_t ownQualifiers(const TypeDesc& type) { return type.qualifiers & lowQualifierNibble; }

// A typedef name after other specifiers: the value takes the typedef's type.
StepResult addTypedefName(ParseValue& v, ParseValue& t, const ParseEntry& tEntry) {
  if (ownQualifiers(v.type) & ownQualifiers(qualifiedType(t.type)))
    return duplicateQualifier(tEntry);
  v.typedefDecl = t.typedefDecl;
  v.decl = t.decl;
  t.type.qualifiers |= v.type.qualifiers;
  t.type.flags |= v.type.flags & TF_REGISTER;
  v.type = t.type;
  return {};
}

// A struct, union or enum specifier: it becomes the value, keeping what the
// specifiers before it gave.
StepResult addTaggedType(ParseValue& v, ParseValue& t) {
  t.type.qualifiers |= v.type.qualifiers;
  t.type.flags |= v.type.flags & TF_REGISTER;
  t.storageClassCode = v.storageClassCode;
  v = t;
  return {};
}

// float or double after short or long (sign already refused).
StepResult addFloating(ParseValue& v, const ParseValue& t) {
  bool isFloat = t.type.sizeKind == SK_FLOAT;
  if (v.type.sizeKind == SK_SHORT) return fails(msg::KJT0267);
  if (v.type.sizeKind == SK_LONG) {
    if (isFloat) return fails(msg::KJT0268);
    v.type.sizeKind = SK_LONG_DOUBLE;
  } else if (isFloat) {
    v.type.sizeKind = SK_FLOAT;
  }
  v.type.code = TC_FLOATING;
  return {};
}

// char or int after short, long, signed or unsigned.
StepResult addInteger(ParseValue& v, const ParseValue& t) {
  if (t.type.sizeKind == SK_CHAR) {
    if (v.type.sizeKind != SK_NONE) return fails(msg::KJT0269);
    v.type.sizeKind = SK_CHAR;
  }
  v.type.code = TC_INTEGER;
  return {};
}

// The new specifier brings a base type.
StepResult addBaseType(ParseValue& v, ParseValue& t, const ParseEntry& tEntry) {
  if (v.type.code != TC_NONE) return fails(msg::KJT0262);
  SpecifierKind kind = kindOf(t.type.code);
  const KindConflict& conflict = kindConflicts[kind];
  if (v.type.sizeKind != SK_NONE && conflict.withSizeKind) return fails(*conflict.withSizeKind);
  if (v.type.sign != SIGN_NONE && conflict.withSign) return fails(*conflict.withSign);
  switch (kind) {
    case SPK_VOID: v.type.code = TC_VOID; return {};
    case SPK_TYPEDEF: return addTypedefName(v, t, tEntry);
    case SPK_TAGGED: return addTaggedType(v, t);
    case SPK_FLOATING: return addFloating(v, t);
    case SPK_INTEGER: return addInteger(v, t);
    default: return {};
  }
}

// short or long after a floating type.
StepResult addSizeToFloating(TypeDesc& v, uint8_t size) {
  if (size == SK_SHORT) return fails(msg::KJT0267);
  if (v.sizeKind == SK_FLOAT) return fails(msg::KJT0268);
  if (v.sizeKind != SK_NONE) return fails(msg::KJT0261);
  v.sizeKind = SK_LONG_DOUBLE;
  return {};
}

// short or long with no type yet, or after an integer type.
StepResult addSizeToInteger(TypeDesc& v, uint8_t size) {
  if (v.code == TC_INTEGER && v.sizeKind == SK_CHAR) return fails(msg::KJT0269);
  if (v.sizeKind != SK_NONE) return fails(msg::KJT0261);
  v.sizeKind = size;
  return {};
}

// The new specifier is short or long.
StepResult addSizeKind(TypeDesc& v, uint8_t size) {
  SpecifierKind kind = kindOf(v.code);
  if (const msg::MessageId* id = kindConflicts[kind].withSizeKind) return fails(*id);
  switch (kind) {
    case SPK_NONE:
    case SPK_INTEGER: return addSizeToInteger(v, size);
    case SPK_FLOATING: return addSizeToFloating(v, size);
    default: return {};
  }
}

// The new specifier is signed or unsigned.
StepResult addSign(TypeDesc& v, uint8_t sign) {
  SpecifierKind kind = kindOf(v.code);
  if (const msg::MessageId* id = kindConflicts[kind].withSign) return fails(*id);
  if (kind != SPK_NONE && kind != SPK_INTEGER) return {};
  if (v.sign != SIGN_NONE) return fails(msg::KJT0260);
  v.sign = sign;
  return {};
}

// The new specifier is a qualifier.
StepResult addQualifier(TypeDesc& v, const ParseEntry& tEntry) {
  const TypeDesc& t = tEntry.value.type;
  // Given before (v's own) or through the typedef (the type it names).
  uint8_t inEffect = ownQualifiers(v) | ownQualifiers(qualifiedType(v));
  if (ownQualifiers(t) & inEffect) return duplicateQualifier(tEntry);
  v.qualifiers |= t.qualifiers;
  return {};
}

StepResult combineStep(ParseEntry& vEntry, ParseEntry& tEntry) {
  ParseValue& v = vEntry.value;
  ParseValue& t = tEntry.value;
  if (t.type.code != TC_NONE) return addBaseType(v, t, tEntry);
  if (t.type.sizeKind != SK_NONE) return addSizeKind(v.type, t.type.sizeKind);
  if (t.type.sign != SIGN_NONE) return addSign(v.type, t.type.sign);
  return addQualifier(v.type, tEntry);
}

void markInvalid(ParseEntry& entry, uint8_t clearedBits, const msg::MessageId& id) {
  reportAt(id, entry);
  entry.value.type.qualifiers &= uint8_t(~clearedBits);
  entry.value.type.code = TC_ERROR;
}

// _Packed applies only to a struct or union, including one named before its body;
// before any type shows, the struct may still follow.
bool packableType(const TypeDesc& p) {
  bool showsType = p.code >= firstRealTypeCode || p.sign != SIGN_NONE || p.sizeKind != SK_NONE;
  return !showsType || isStructOrUnion(p, TagsWithoutBody::included);
}

void checkPacked(ParseEntry& vEntry, bool erroneous) {
  TypeDesc& v = vEntry.value.type;
  if (!(v.qualifiers & Q_PACKED)) return;
  if (erroneous)
    v.qualifiers &= uint8_t(~bothNibbles(Q_PACKED));
  else if (!packableType(qualifiedType(v)))
    markInvalid(vEntry, bothNibbles(Q_PACKED), msg::KJT0277);
}

// _Seg16 among the specifiers applies only to a pointer, which only a typedef name
// can bring; after '*' it belongs to the declarator.
void checkSeg16(ParseEntry& vEntry, bool erroneous) {
  TypeDesc& v = vEntry.value.type;
  if (!(v.qualifiers & Q_SEG16)) return;
  if (erroneous)
    v.qualifiers &= uint8_t(~bothNibbles(Q_SEG16));
  else if (qualifiedType(v).code != TC_POINTER)
    markInvalid(vEntry, bothNibbles(Q_SEG16), msg::KJT0279);
}

// Checked after every successful step, so that _Packed may come before its struct.
void checkPackedAndSeg16(ParseEntry& vEntry, const ParseEntry& tEntry) {
  bool tErroneous = tEntry.value.type.code == TC_ERROR;
  checkPacked(vEntry, tErroneous || vEntry.value.type.code == TC_ERROR);
  // A _Packed just refused has made the value erroneous: one message is enough.
  checkSeg16(vEntry, tErroneous || vEntry.value.type.code == TC_ERROR);
}

}  // namespace

void startSpecifier(int) {
  ParseEntry& entry = *parseTop;
  const SpecifierStart* found = specifierStartOf(entry.firstToken);
  if (!found) return;
  const SpecifierStart& start = *found;
  entry.value = ParseValue{};
  entry.value.type.code = start.code;
  entry.value.type.sizeKind = start.sizeKind;
  entry.value.type.sign = start.sign;
  entry.value.type.qualifiers = start.qualifiers;
  entry.value.type.flags = start.flags;
  entry.value.storageClassCode = start.storageClass;
  if (start.typeKeyword) typedefNamesRecognised = false;
}

void typedefNameToken(int) { typedefNamesRecognised = false; }

void typedefNameSpecifier(int) {
  ParseValue& value = parseValue->value;
  DeclRecord* typedefDecl = value.decl;
  if (!typedefDecl) {
    // The scanner gives a typedef name only with its visible declaration.
    value.type.code = TC_ERROR;
    return;
  }
  value.type = typedefDecl->type;
  value.typedefDecl = typedefDecl;
}

void combineStorageClass(int) {
  ParseEntry& v = *parseValue;
  const ParseEntry& t = *parseTop;
  if (v.value.storageClassCode != SC_NONE || (v.value.type.flags & TF_REGISTER)) {
    reportAt(msg::KJT0265, t);
    v.value.type.code = TC_ERROR;
    return;
  }
  v.value.storageClassCode = t.value.storageClassCode;
  v.value.type.flags |= t.value.type.flags & TF_REGISTER;
}

void combineTypeSpecifier(int) {
  ParseEntry& v = *parseValue;
  ParseEntry& t = *parseTop;
  if (v.value.type.code == TC_ERROR) return;
  if (t.value.type.code == TC_ERROR) {
    // Already diagnosed where the specifier was built.
    v.value.type.code = TC_ERROR;
  } else if (StepResult result = combineStep(v, t); result.id) {
    reportAt(*result.id, t, result.insert);
    v.value.type.code = TC_ERROR;
    return;
  }
  checkPackedAndSeg16(v, t);
}
