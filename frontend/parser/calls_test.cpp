// The messages of calls: the callee, the arguments against a prototype, and the
// implicit declaration of an undeclared function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/options.h"
#include "parser/parser_test_support.h"

namespace {

using Reports = std::vector<std::string>;

// Parses a small program for each case and compares the complete list of reports, so an extra
// message fails as surely as a missing one.
class CallTest : public ParserFixture {
 protected:
  void TearDown() override {
    optionRecord = OptionRecord{};
    driverImport.defaultLinkage = 0;
    ParserFixture::TearDown();
  }
  Reports parseChecked(const std::string& text, std::initializer_list<OptionSwitch> checks) {
    prepare(text);
    driverImport.defaultLinkage = LINKAGE_OPTLINK;  // as the driver gives it
    optionRecord.setByte(OB_CHECKING_IN_FORCE, checks.size() ? 1 : 0);
    // Both switches are cleared before the wanted ones are set, as one test parses many texts and
    // a check must not carry over to the next.
    for (OptionSwitch c : {OPT_Kb, OPT_Ke}) optionRecord.set(c, 0);
    for (OptionSwitch c : checks) optionRecord.set(c);
    parse();
    return reported();
  }
};

const char* const declarations =
    "int one(int); int two(int, char *); int any(int, ...); int old(); void none(void);\n"
    "enum E { A } e; enum F { B }; void takesE(enum E); int x; struct T *tp; int (*fp)(int);\n";

// The checks list refers to an array that lives only as long as the table holding it.
struct CallCase {
  const char* body;  // the statements of a function body, on line 3
  std::initializer_list<OptionSwitch> checks;
  Reports expected;
};

TEST_F(CallTest, CallsAreCheckedAgainstTheirCallee) {
  const CallCase cases[] = {
      {"one(1); two(1, \"s\"); any(1, 2.0, x); old(1.0f); fp(one(2));", {}, {}},
      {"one(1, 2);", {}, {"30 KJT0328 @3:23"}},
      {"one();", {}, {"30 KJT0332 @3:16"}},
      {"any();", {}, {"30 KJT0332 @3:16"}},
      {"two(1, 2);", {}, {"30 KJT0322 \1two @3:23", "0 KJT0141 6162 28687 @3:23", "0 KJT0147 28687 @3:23"}},
      {"two(1, fp);", {}, {"30 KJT0322 \1two @3:23", "0 KJT0141 6162 28687 @3:23", "0 KJT0147 6162 20 28687 @3:23"}},
      {"x(1);", {}, {"30 KJT0112 x @3:16"}},
      {"(x + 1)(2);", {}, {"30 KJT0112 @3:16"}},
      {"one(none());", {}, {"30 KJT0184 @3:20"}},
      {"takesE(A); takesE(e); takesE(B);", {OPT_Ke}, {"10 KJT0830 @3:45"}},
      {"old(1); old(2);", {OPT_Kb}, {"10 KJT0827 @1:63", "10 KJT0185 old @3:16"}},
      {"undeclared(1); undeclared(2); x = undeclared(3);", {OPT_Kb}, {"10 KJT0827 @1:63", "10 KJT0185 undeclared @3:16"}},
  };
  for (const CallCase& c : cases) {
    std::string text = std::string(declarations) + "void f(void) { " + c.body + " }";
    EXPECT_EQ(parseChecked(text, c.checks), c.expected) << c.body;
  }
}

}  // namespace
