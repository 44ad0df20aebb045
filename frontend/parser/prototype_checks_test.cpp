/*
 * Calls the three parameter checks directly on hand-made entries and records, without parsing any
 * text. The fixture supplies a function f returning int, and each case hangs an earlier parameter
 * list on an entry, runs one check and reads back the messages that the wrapped reporter
 * collected. Besides the messages, the tests look at which copies of a type became the error type:
 * the entry's, the record's or the function's result. The collected messages outlive a call, so
 * they are cleared before each new case.
 */
#include "parser/prototype_checks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "model/types.h"
#include "parser/declaration_tables_test_support.h"
#include "parser/parser_engine.h"

// The reports seen by the wrapped reporter (parameter_declarators_test.cpp).
void clearSeenMessages();
size_t seenMessageCount();
const char* seenMessageId(size_t i);
const char* seenMessageInsert(size_t i);
const TypeDesc* seenMessageType(size_t i);

namespace {

// "30 KJT0322 b|f": id and insert, the insert separator shown as '|'.
std::vector<std::string> seenMessages() {
  std::vector<std::string> out;
  for (size_t i = 0; i < seenMessageCount(); ++i) {
    std::string line = seenMessageId(i);
    std::string insert = seenMessageInsert(i);
    for (char& c : insert)
      if (c == '\1') c = '|';
    // Without an insert the line is the bare message text, so expectations can use
    // msg::KJT0142.text and the like directly.
    if (!insert.empty()) line += " " + insert;
    out.push_back(line);
  }
  return out;
}

// The type a message was given, as "code/sizeKind" ("28687/2" for char).
std::string seenType(size_t i) {
  const TypeDesc* t = seenMessageType(i);
  // A message given without a type reads "none", which no code/sizeKind pair can equal.
  if (!t) return "none";
  return std::to_string(t->code) + "/" + std::to_string(t->sizeKind);
}

using Strings = std::vector<std::string>;

TypeDesc scalar(int16_t code, uint8_t sizeKind, uint8_t sign = SIGN_SIGNED) {
  TypeDesc t;
  t.code = code;
  t.sizeKind = sizeKind;
  // Only integers carry a sign; for a floating type the argument is ignored and SIGN_NONE is
  // stored.
  t.sign = code == TC_INTEGER ? sign : uint8_t(SIGN_NONE);
  completeScalarType(&t);
  return t;
}

// These constants are built before a fixture's SetUp runs, so scalar() must not depend on
// startDeclarationTables.
const TypeDesc charType = scalar(TC_INTEGER, SK_CHAR);
const TypeDesc shortType = scalar(TC_INTEGER, SK_SHORT);
const TypeDesc unsignedShort = scalar(TC_INTEGER, SK_SHORT, SIGN_UNSIGNED);
const TypeDesc intType = scalar(TC_INTEGER, SK_INT);
const TypeDesc longType = scalar(TC_INTEGER, SK_LONG);
const TypeDesc floatType = scalar(TC_FLOATING, SK_FLOAT);
const TypeDesc doubleType = scalar(TC_FLOATING, SK_DOUBLE);
// A parameter's own qualifiers, which the comparisons leave out.
TypeDesc qualified(TypeDesc t, uint8_t qualifier) {
  // The assignment replaces the qualifiers the type had, so one call gives one qualifier and calls
  // do not add up.
  t.qualifiers = bothNibbles(qualifier);
  return t;
}
const TypeDesc constInt = qualified(intType, Q_CONST);
const TypeDesc volatileInt = qualified(intType, Q_VOLATILE);
// Only the code is set, which is the member the checks mark when they reject a type.
const TypeDesc errorType = [] {
  TypeDesc t;
  t.code = TC_ERROR;
  return t;
}();

TypeDesc enumType() {
  TypeDesc t;
  // The code differs from TC_INTEGER, so the checks treat an enumeration as neither integral nor
  // floating, in spite of its integer size.
  t.code = TC_ENUM;
  t.sizeKind = SK_LONG;
  return t;
}

// Spells a type as seenType does, so the two can be compared. Sign and qualifiers are left out:
// short and unsigned short give the same key.
std::string typeKey(const TypeDesc& t) { return std::to_string(t.code) + "/" + std::to_string(t.sizeKind); }

// Every test starts from a fresh f of type function returning signed int, without earlier
// parameters or an external name. Tests add what their case needs.
class PrototypeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startDeclarationTables();
    clearSeenMessages();
    function = ParseEntry{};
    functionRecord = newNamedDecl("f");
    functionRecord->type.code = TC_FUNCTION;
    functionRecord->type.base = &sharedTypes.signedInt;
    function.value.decl = functionRecord;
    // The check for promoted types finds the function through parseValue when it resets the
    // result, so this must point to the same entry that the tests pass.
    parseValue = &function;
  }
  void TearDown() override {
    optionRecord = OptionRecord{};
    resetFrontEnd();
  }

  // A parameter list of records chained through nextParameter; "" is unnamed.
  static DeclRecord* list(std::initializer_list<std::pair<const char*, TypeDesc>> parameters) {
    // Records are appended at the tail, so the chain keeps the order written in the test. An empty
    // initializer list gives null, the same as an exhausted cursor.
    DeclRecord* first = nullptr;
    DeclRecord* last = nullptr;
    for (const auto& [name, type] : parameters) {
      DeclRecord* p = name[0] ? newNamedDecl(name) : newAnonymousDecl();
      p->type = type;
      p->storageKind = STORAGE_PARAMETER;
      (last ? last->nextParameter : first) = p;
      last = p;
    }
    return first;
  }
  // A parameter's entry: its record and spelling, at line 9.
  static ParseEntry parameter(const char* name, const TypeDesc& type) {
    ParseEntry entry;
    // The record and the entry each get their own copy of the type, which lets a test see which of
    // the two a check has rejected.
    entry.value.decl = list({{name, type}});
    // An unnamed parameter has a record but no spelling, as the check for surplus parameters
    // expects.
    entry.value.spelling = name[0] ? entry.value.decl->name : nullptr;
    entry.value.type = type;
    entry.position.line = 9;
    return entry;
  }

  ParseEntry function;
  DeclRecord* functionRecord = nullptr;
};

// One pair of prototypes. With earlierExhausted set, the earlier type is not used and the
// function's cursor is null.
struct PrototypeCase {
  const char* what;
  const char* name;
  bool earlierExhausted;
  TypeDesc earlier, current;
  Strings messages;
};

TEST_F(PrototypeCheckTest, NewPrototypeParametersMeetTheEarlierOnes) {
  TypeDesc charPointer;
  charPointer.code = TC_POINTER;
  charPointer.sizeKind = SK_POINTER;
  // The cast is needed because base points to a non-const type. The constant behind it is shared
  // with other cases and must stay unwritten.
  charPointer.base = const_cast<TypeDesc*>(&charType);
  const PrototypeCase cases[] = {
      {"int f(int a, char *b); int f(int a, int b);", "b", false, charPointer, intType,
       {"30 KJT0322 b|f", msg::KJT0142.text, msg::KJT0145.text}},
      {"the same, b unnamed", "", false, charPointer, intType, {"30 KJT0322 |f", msg::KJT0142.text, msg::KJT0145.text}},
      {"int f(int); int f(int y);", "y", false, intType, intType, {}},
      {"int f(int); int f(const int y);", "y", false, intType, constInt, {}},
      {"int f(const int); int f(volatile int y);", "y", false, constInt, volatileInt, {}},
      {"int f(int); int f(int, int y);", "y", true, intType, intType, {"30 KJT0321 y"}},
      {"int f(int); int f(int, int);", "", true, intType, intType, {msg::KJT0321.text}},
      {"earlier parameter erroneous", "b", false, errorType, intType, {}},
      {"new parameter erroneous", "b", false, intType, errorType, {}},
  };
  for (const PrototypeCase& c : cases) {
    SCOPED_TRACE(c.what);
    clearSeenMessages();
    // The earlier parameter is named b in every row, yet the y rows expect y: the message names
    // the new parameter.
    function.value.earlierParameters = c.earlierExhausted ? nullptr : list({{"b", c.earlier}});
    ParseEntry p = parameter(c.name, c.current);
    checkPrototypeParameter(&function, &p);
    EXPECT_EQ(seenMessages(), c.messages);
    // In this check a message and a rejection go together, and a rejection marks both the record
    // and the entry. A row whose new type is erroneous from the start ends with the error type
    // without a message.
    bool rejected = !c.messages.empty();
    EXPECT_EQ(p.value.type.code == TC_ERROR, rejected || c.current.code == TC_ERROR);
    EXPECT_EQ(p.value.decl->type.code == TC_ERROR, rejected || c.current.code == TC_ERROR);
    // A type conflict gives three messages, the last two carrying the earlier and the current
    // type. The single KJT0321 for a surplus parameter carries none.
    if (c.messages.size() == 3) {
      EXPECT_EQ(seenType(1), typeKey(c.earlier));
      EXPECT_EQ(seenType(2), typeKey(c.current));
    }
  }
}

// One old-style and prototype pair. oldStyleIsNew tells which side is being declared now, and so
// which type is expected as the earlier one.
struct OldStyleCase {
  const char* what;
  bool oldStyleIsNew;
  const char* name;
  TypeDesc oldStyle, prototype;
  Strings messages;
  std::string earlierShown, currentShown;  // the types of 0142 and 0145
};

// Covers both orders of declaration. With char on both sides the old-style one is promoted to int,
// which does not match char: KJT0338, shown as int then char when the prototype is new, and as
// char then int when the definition is new. With double against int the type codes differ, so
// KJT0322 comes instead.
TEST_F(PrototypeCheckTest, OldStyleParametersMeetPrototypesThroughThePromotions) {
  const std::string asInt = typeKey(intType), asChar = typeKey(charType);
  const std::string asFloat = typeKey(floatType), asDouble = typeKey(doubleType);
  // The promotion message has no insert, while the conflict message names the parameter and the
  // function.
  const Strings promotion{msg::KJT0338.text, msg::KJT0142.text, msg::KJT0145.text};
  const Strings conflict{"30 KJT0322 x|f", msg::KJT0142.text, msg::KJT0145.text};
  const OldStyleCase cases[] = {
      // An old-style definition, then a prototype.
      {"int f(s) char s; then int f(char);", false, "s", charType, charType, promotion, asInt, asChar},
      {"int f(s) char s; then int f(int);", false, "s", charType, intType, {}, "", ""},
      {"int f(s) short s; then int f(long);", false, "s", shortType, longType, promotion, asInt,
       typeKey(longType)},
      {"int f(x) float x; then int f(double x);", false, "x", floatType, doubleType, {}, "", ""},
      {"int f(x) double x; then int f(int x);", false, "x", doubleType, intType, conflict, asDouble, asInt},
      {"int f(x) double x; then int f(int);", false, "", doubleType, intType,
       {"30 KJT0322 |f", msg::KJT0142.text, msg::KJT0145.text}, asDouble, asInt},
      // A prototype, then an old-style definition.
      {"int f(double); then int f(x) float x;", true, "x", floatType, doubleType, {}, "", ""},
      {"int f(float); then int f(x) float x;", true, "x", floatType, floatType, promotion, asFloat, asDouble},
      {"int f(char); then int f(x) char x;", true, "x", charType, charType, promotion, asChar, asInt},
      {"int f(int); then int f(x) double x;", true, "x", doubleType, intType, conflict, asInt, asDouble},
      {"int f(int); then int f(x) long x;", true, "x", longType, intType, promotion, asInt,
       typeKey(longType)},
      {"int f(const int); then int f(x) int x;", true, "x", intType, constInt, {}, "", ""},
      {"int f(int); then int f(x) const int x;", true, "x", constInt, intType, {}, "", ""},
      {"int f(enum e); then int f(x) int x;", true, "x", intType, enumType(), conflict, typeKey(enumType()),
       asInt},
      {"int f(enum e); then int f(x) enum e x;", true, "x", enumType(), enumType(), {}, "", ""},
      {"old-style side erroneous", true, "x", errorType, intType, {}, "", ""},
      {"prototype side erroneous", false, "x", intType, errorType, {}, "", ""},
  };
  for (const OldStyleCase& c : cases) {
    SCOPED_TRACE(c.what);
    clearSeenMessages();
    ParseEntry p;
    if (c.oldStyleIsNew) {
      p = parameter(c.name, c.oldStyle);
      // The prototype goes on the parameter's entry and the function's cursor is null, so a check
      // that read the wrong one would find nothing to compare and stay silent.
      p.value.earlierParameters = list({{"", c.prototype}});
      function.value.earlierParameters = nullptr;
    } else {
      p = parameter(c.name, c.prototype);
      // Here the old-style parameter is on the function's cursor. Its name s differs from the x of
      // the conflict row, so the message must take the new parameter's name.
      function.value.earlierParameters = list({{"s", c.oldStyle}});
    }
    DeclRecord* record = p.value.decl;
    // Copied before the call, to show afterwards that the check left the record alone.
    TypeDesc recordType = record->type;
    checkOldStyleParameterType(&function, &p, c.oldStyleIsNew);
    EXPECT_EQ(seenMessages(), c.messages);
    if (c.messages.size() == 3) {
      EXPECT_EQ(seenType(1), c.earlierShown);
      EXPECT_EQ(seenType(2), c.currentShown);
    }
    // In the two erroneous rows the entry holds the error type before the call, so it is expected
    // there without a message.
    bool wasError = recordType.code == TC_ERROR;
    EXPECT_EQ(p.value.type.code == TC_ERROR, !c.messages.empty() || wasError);
    // The parameter's record keeps its type; only the entry is rejected.
    EXPECT_EQ(record->type.code, recordType.code);
    EXPECT_EQ(record->type.sizeKind, recordType.sizeKind);
  }
}

// One parameter of a prototype that follows an empty list; changed tells whether the default
// promotions would turn it into another type.
struct PromotedCase {
  const char* what;
  TypeDesc type;
  bool changed;
};

// float, char and unsigned short are refused, since an unprototyped call would pass them as double
// or int. long, double and the enumeration are accepted, and a const on the parameter makes no
// difference either way.
TEST_F(PrototypeCheckTest, PrototypeAfterAnEmptyListAcceptsOnlyPromotedTypes) {
  const PromotedCase cases[] = {
      {"int f(); int f(float x);", floatType, true},
      {"int f(); int f(char x);", charType, true},
      {"int f(); int f(unsigned short x);", unsignedShort, true},
      {"int f(); int f(long x);", longType, false},
      {"int f(); int f(const int x);", constInt, false},
      {"int f(); int f(const float x);", qualified(floatType, Q_CONST), true},
      {"int f(); int f(double x);", doubleType, false},
      {"int f(); int f(enum e x);", enumType(), false},
      {"int f(); int f(x) with x erroneous", errorType, false},
  };
  for (const PromotedCase& c : cases) {
    SCOPED_TRACE(c.what);
    clearSeenMessages();
    // A refused row leaves the error type as f's result, so the result is set back before each
    // row.
    functionRecord->type.base = &sharedTypes.signedInt;
    ParseEntry p = parameter("x", c.type);
    checkPromotedParameters(&function, &p, false);
    const Strings expected = c.changed ? Strings{msg::KJT0338.text, msg::KJT0145.text} : Strings{};
    EXPECT_EQ(seenMessages(), expected);
    if (c.changed) {
      // The type shown is the declared one, not its promoted form: float is reported as float.
      EXPECT_EQ(seenType(1), typeKey(c.type));
    }
    EXPECT_EQ(p.value.type.code == TC_ERROR, c.changed || c.type.code == TC_ERROR);
    // The entry is rejected but the record keeps its declared code.
    EXPECT_EQ(p.value.decl->type.code, c.type.code);
    EXPECT_EQ(functionRecord->type.base, c.changed ? &sharedTypes.errorType : &sharedTypes.signedInt);
  }
}

TEST_F(PrototypeCheckTest, EmptyListAfterAPrototypeReportsEveryChangedParameter) {
  // int f(char, int, float); then int f();
  DeclRecord* owner = newNamedDecl("f");
  owner->type.code = TC_FUNCTION;
  owner->type.base = &sharedTypes.signedInt;
  // The external name belongs to a second record of f, so the test can see that the reset reaches
  // both results.
  ExternName external{owner, "f", 0};
  functionRecord->externName = &external;
  // Of the three, char and float change under promotion and int does not. That makes two pairs of
  // messages, with the types at indexes 1 and 3.
  function.value.earlierParameters = list({{"", charType}, {"", intType}, {"", floatType}});
  ParseEntry emptyList;
  emptyList.position.line = 4;
  checkPromotedParameters(&function, &emptyList, true);
  EXPECT_EQ(seenMessages(), (Strings{msg::KJT0338.text, msg::KJT0142.text, msg::KJT0338.text, msg::KJT0142.text}));
  EXPECT_EQ(seenType(1), typeKey(charType));
  EXPECT_EQ(seenType(3), typeKey(floatType));
  EXPECT_EQ(functionRecord->type.base, &sharedTypes.errorType);
  EXPECT_EQ(owner->type.base, &sharedTypes.errorType);

  // int f(int, double); then int f(); is accepted.
  clearSeenMessages();
  // The first call left the error type here, which would hide whether the second call touches the
  // result.
  functionRecord->type.base = &sharedTypes.signedInt;
  function.value.earlierParameters = list({{"", intType}, {"", doubleType}});
  checkPromotedParameters(&function, &emptyList, true);
  EXPECT_TRUE(seenMessages().empty());
  EXPECT_EQ(functionRecord->type.base, &sharedTypes.signedInt);
}

// A refused float parameter sets off the reset. The result of f becomes the error type, while the
// owner, a pointer to int, keeps its base because only owners of function type are changed.
TEST_F(PrototypeCheckTest, ResultResetLeavesARecordThatIsNoFunctionAlone) {
  // The external name's owner is an object: its type is not touched.
  DeclRecord* owner = newNamedDecl("f");
  TypeDesc pointer;
  pointer.code = TC_POINTER;
  pointer.base = &sharedTypes.signedInt;
  owner->type = pointer;
  ExternName external{owner, "f", 0};
  functionRecord->externName = &external;
  ParseEntry p = parameter("x", floatType);
  checkPromotedParameters(&function, &p, false);
  EXPECT_EQ(functionRecord->type.base, &sharedTypes.errorType);
  EXPECT_EQ(owner->type.base, &sharedTypes.signedInt);
}

}  // namespace
