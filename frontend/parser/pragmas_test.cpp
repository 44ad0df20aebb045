// What the pragmas store on the declarations and in their settings, where the W-code
// does not show it through mqz7cc: the pit of functions (which the driver does not
// enable), the saved checking state of checkout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser_test_support.h"
#include "parser/pragma_dispatch.h"
#include "preprocessor/pragmas.h"

namespace {

class PragmaTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    pragmaDirectiveHook = pragmaDirective;
  }
  void TearDown() override {
    pragmaDirectiveHook = nullptr;
    ParserFixture::TearDown();
  }
};

// Shifts the state down to bit 0, so that the tests can compare it with plain 0 and 1.
uint8_t pitState(const DeclRecord* r) { return uint8_t((r->attributeFlags & DA_PIT_STATE) >> 3); }

TEST_F(PragmaTest, PitOfAFunctionWithPitEnabled) {
  optionRecord.setByte(OB_PIT_ENABLED, 1);
  parse("int h(void);\n#pragma pit(f, h, \"abc\", 0x10)\nint f(void);\n#pragma pit(f, , \"ABC\", 1)\n");
  EXPECT_EQ(reported(), (std::vector<std::string>{"30 KJT0298 pit\1f @4:0"}));
  DeclRecord* f = visibleDeclaration("f");
  DeclRecord* h = visibleDeclaration("h");
  ASSERT_TRUE(f && h);
  EXPECT_EQ(f->type.code, TC_FUNCTION) << "the placeholder taken over";
  EXPECT_EQ(pitState(f), 1);
  EXPECT_EQ(f->handler, h);
  EXPECT_EQ(f->pitValue, 16) << "the second pit changes nothing";
  EXPECT_TRUE(h->flags & DF_REFERENCED);
  EXPECT_NE(h->wcodeSymbol, 0);
  EXPECT_NE(f->wcodeSymbol, 0);
}

TEST_F(PragmaTest, PitHandlersAndTheUnitsDefaults) {
  optionRecord.setByte(OB_PIT_ENABLED, 1);
  parse("int v;\nint h(void);\n#pragma pit(f, v, , 1) pit(*, h, , 7)\nint f(void);\n");
  // Naming the object v as handler refuses only the first pit: f keeps state 0, while the pit for
  // * on the same line still runs and sets the unit's defaults.
  EXPECT_EQ(reported(), (std::vector<std::string>{"30 KJT0303 pit @3:0"}));
  EXPECT_EQ(pitState(visibleDeclaration("f")), 0);
  EXPECT_TRUE(pragmaSettings.pitDefaultActive);
  EXPECT_TRUE(pragmaSettings.pitDefaultsGiven);
  EXPECT_EQ(pragmaSettings.pitDefaultHandler, visibleDeclaration("h"));
  EXPECT_EQ(pragmaSettings.pitDefaultValue, 7);
}

// Two suspends bring the depth to 2 and checking to 0. The first resume leaves depth 1 and
// checking off, and the second restores the saved 1. Resumes without a suspend leave the depth at
// 0.
TEST_F(PragmaTest, CheckoutSavesTheStateOfItsOutermostSuspend) {
  const struct {
    const char* pragmas;
    uint8_t checking;  // byte 53 afterwards, starting from 1
    uint32_t depth;
  } cases[] = {
      {"checkout(suspend)", 0, 1},
      {"checkout(suspend) checkout(suspend) checkout(resume)", 0, 1},
      {"checkout(suspend) checkout(suspend) checkout(resume) checkout(resume)", 1, 0},
      {"checkout(resume) checkout(resume)", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pragmas);
    // Set afresh for each row, since a row that ends suspended leaves 0 behind.
    optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
    parse(std::string("#pragma ") + c.pragmas + "\nint i;\n");
    EXPECT_EQ(optionRecord.byte(OB_CHECKING_IN_FORCE), c.checking);
    EXPECT_EQ(pragmaSettings.checkoutSuspendDepth, c.depth);
  }
}

}  // namespace
