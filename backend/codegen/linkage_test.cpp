// The linkage records of procedure symbols: the code mapping, the own frame of a 16-bit
// procedure, and the registers that a procedure compiled earlier leaves intact.
#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/linkage.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"

namespace {

// Every field not set here is zero, so registerUseFlags is 0 and linkageRecordFor takes the record
// from the table unless a test fills in the register data itself.
SymbolEntry procedureOf(uint8_t linkage) {
  SymbolEntry s{};
  s.linkage = linkage;
  s.storageClass = STORAGE_EXTERNAL_DEFINITION;
  return s;
}

class Linkage : public testing::Test {
 protected:
  // Codes already told are remembered outside the fixture. Code 5 is looked up by two tests, and
  // without this reset the second would see no message.
  void SetUp() override { resetLinkageReports(); }
  // The tests point currentProcedure at symbols on their own stack, so it must not outlive them.
  void TearDown() override { currentProcedure = nullptr; }
};

TEST_F(Linkage, EachCodeSelectsItsRecordAndOthersGiveTheRegisterConvention) {
  struct Case {
    uint8_t code;
    int record;
    bool reported;
  };
  // The unsupported codes 0, 5 and 10 occur once each, so the once-per-code rule silences none of
  // them. All three give index 3, the same record as code 1.
  const Case cases[] = {{1, 3, false}, {4, 0, false}, {6, 2, false},  {7, 4, false}, {8, 5, false},
                        {9, 6, false}, {11, 7, false}, {0, 3, true},  {5, 3, true},  {10, 3, true}};
  for (const Case& c : cases) {
    // The severity is cleared for each row, so that a 12 raised by one code is not taken for the
    // result of the next.
    highestSeverity = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkageRecordIndex(c.code, 7), c.record) << int(c.code);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("KJT4005") != std::string::npos, c.reported) << int(c.code) << out;
    EXPECT_EQ(highestSeverity, c.reported ? 12 : 0) << int(c.code);
  }
  highestSeverity = 0;
}

// Every lookup of an unsupported code falls back to the register convention; the
// message is told once per code until the next unit.
TEST_F(Linkage, AnUnsupportedCodeIsToldOncePerUnit) {
  // The second 5 follows directly on the first, the third comes after 32. Both stay silent, which
  // shows that the reports are kept for each code and not just for the latest one.
  const struct {
    uint8_t code;
    bool reported;
  } lookups[] = {{5, true}, {5, false}, {32, true}, {5, false}, {32, false}};
  for (const auto& l : lookups) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(linkageRecordIndex(l.code, 3), 3) << int(l.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("KJT4005") != std::string::npos, l.reported)
        << int(l.code);
  }
  // This call starts the next unit and forgets the reports, so code 5 is told again below.
  initCallGenerator(0);
  testing::internal::CaptureStdout();
  linkageRecordIndex(5, 3);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("KJT4005"), std::string::npos);
  highestSeverity = 0;
}

TEST_F(Linkage, TheRecordsSayWhoPopsWhatTravelsInRegistersAndWhatSurvives) {
  const LinkageRecord& system = linkageRecords[0];
  EXPECT_TRUE(system.dwordCountInAL && system.callerPops && system.flat && !system.popAtOnce);
  EXPECT_EQ(system.debugSaveMask[1], 0x800u);
  EXPECT_EQ(system.debugSaveMask[4], 0x2000u);
  EXPECT_EQ(system.debugSaveMask[5], 0x1000u);
  const LinkageRecord& optlink = linkageRecords[3];
  // The three bytes are compared as a string of fixed length, which checks the order of the
  // registers as well as the set.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(optlink.argumentRegisters), 3),
            std::string({char(REG_EAX), char(REG_EDX), char(REG_ECX)}));
  EXPECT_EQ(optlink.x87ArgumentRegisters[3], REG_ST0 + 3);
  EXPECT_FALSE(linkageRecords[5].rightToLeft || linkageRecords[5].callerPops || linkageRecords[5].flat);
  // Record 6 counts three saves with two registers in its list.
  EXPECT_EQ(linkageRecords[6].savedCount, 3u);
  EXPECT_EQ(linkageRecords[6].saveOrder[2], 0);
  EXPECT_EQ(linkageRecords[7].x87Preserved, 8u);
  // Registers 1 to 6 are the general ones without EBP, which is checked separately after the loop.
  for (int r = 1; r <= 6; ++r) {
    bool optlinkKeeps = r == REG_EBX || r == REG_EDI || r == REG_ESI;
    EXPECT_EQ(linkagePreservesRegister(&optlink, r), optlinkKeeps) << r;
    EXPECT_EQ(linkagePreservesRegister(&linkageRecords[7], r), r != REG_EAX) << r;
  }
  EXPECT_FALSE(linkagePreservesRegister(&optlink, REG_EBP));
}

TEST_F(Linkage, ASixteenBitProcedureFramesItselfAsASystemProcedure) {
  for (uint8_t code : {LINKAGE_CODE_FAR16_CDECL, LINKAGE_CODE_FAR16_PASCAL}) {
    // Two symbols with the same code differ only in identity. The one that currentProcedure points
    // to gets record 0, the other the 16-bit record of its code, 4 or 5.
    SymbolEntry own = procedureOf(code), other = procedureOf(code);
    currentProcedure = &own;
    EXPECT_EQ(linkageRecordFor(&own), &linkageRecords[0]) << int(code);
    EXPECT_EQ(linkageRecordFor(&other), &linkageRecords[code == LINKAGE_CODE_FAR16_CDECL ? 4 : 5]) << int(code);
  }
  // The exchange for record 0 does not extend to this code: even the current procedure keeps
  // record 6.
  SymbolEntry fastcall = procedureOf(LINKAGE_CODE_FAR16_FASTCALL);
  currentProcedure = &fastcall;
  EXPECT_EQ(linkageRecordFor(&fastcall), &linkageRecords[6]);
}

TEST_F(Linkage, AProcedureCompiledEarlierKeepsEveryRegisterItLeftIntact) {
  // Used only EAX and ECX: EBX, EDX, ESI and EDI are recorded as intact.
  SymbolEntry early = procedureOf(LINKAGE_CODE_OPTLINK);
  early.symbolFlags = SYM_NO_CALLS;
  // The bit 0x01 adds no register to the count: the other four bits give the savedCount of 4
  // below, and 0x01 | 0x02 further down gives 1, for EAX alone.
  early.registerUseFlags = 0x01 | 0x04 | 0x10 | 0x20 | 0x40;
  early.freeFloatRegisterCount = 6;
  const LinkageRecord* record = linkageRecordFor(&early);
  EXPECT_NE(record, &linkageRecords[3]);
  for (int r = 1; r <= 6; ++r)
    EXPECT_EQ(linkagePreservesRegister(record, r), r != REG_EAX && r != REG_ECX) << r;
  EXPECT_EQ(record->savedCount, 4u);
  EXPECT_EQ(record->x87Preserved, 6u);
  // The argument registers still come from the convention's own record; what changes is what
  // survives the call.
  EXPECT_EQ(record->argumentRegisters[0], REG_EAX);
  // Not recorded yet, or not exposed: the table's record.
  SymbolEntry unrecorded = early;
  // Each variant starts as a copy of early and clears one field, so that field alone accounts for
  // the return to the table's record.
  unrecorded.registerUseFlags = 0;
  EXPECT_EQ(linkageRecordFor(&unrecorded), &linkageRecords[3]);
  SymbolEntry hidden = early;
  hidden.symbolFlags = 0;
  EXPECT_EQ(linkageRecordFor(&hidden), &linkageRecords[3]);
  // The copy is one buffer: a second compiled callee overwrites the first.
  SymbolEntry second = early;
  second.registerUseFlags = 0x01 | 0x02;
  // The pointer from the first lookup now describes the second callee, its savedCount gone from 4
  // to 1. A caller must finish with a record before it looks up another.
  EXPECT_EQ(linkageRecordFor(&second), record);
  EXPECT_TRUE(linkagePreservesRegister(record, REG_EAX));
  EXPECT_FALSE(linkagePreservesRegister(record, REG_EBX));
  EXPECT_EQ(record->savedCount, 1u);
}

}  // namespace
