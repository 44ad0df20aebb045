/*
 * These tests encode a driver block, place it in shared memory under a name of their own and run
 * importDriverBlock on it inside the test process. The results are then read from the global
 * states that the import fills, so SetUp has to reset those before each test. A refused block
 * would end the run, so a test that gets past import() has also shown that the block was accepted.
 */
#include "driver/driver_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "driver/frontend_main.h"
#include "vtx.h"

namespace {

// A block written the way the driver writes it, imported in this process.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing one block.
    name_ = "\\SHAREMEM\\IMPORTTEST" + std::to_string(getpid()) + ".DRV";
    initFrontEnd();  // the tables that command-line macros go into
    driverImport = DriverImportState{};
    diagnostics = DiagnosticsState{};
    // An INCLUDE value from the developer's shell could otherwise add directories to the path that
    // the first test compares.
    unsetenv("INCLUDE");
  }
  void TearDown() override { vtxRemoveSharedMem(name_.c_str()); }

  void writeBlock(const DriverBlockContents& contents) {
    std::vector<uint8_t> bytes = encodeDriverBlock(contents);
    void* base = nullptr;
    ASSERT_EQ(vtxAllocSharedMem(name_.c_str(), uint32_t(bytes.size()), &base), VTX_RC_OK);
    std::memcpy(base, bytes.data(), bytes.size());
    // The block is freed here yet must still be found by name in import().
    vtxFreeMem(base);
  }
  void import() {
    std::string zero = "0";
    char* argv[] = {const_cast<char*>("mqz7fe"), name_.data(), zero.data(), nullptr};
    importDriverBlock(3, argv, sourceName_);
  }

  std::string name_;
  char sourceName_[sourceNameBufferSize] = {};
};

TEST_F(ImportTest, CopiesOptionsNamesStringsAndMacros) {
  DriverBlockContents c;
  c.options.set(OPT_Ti);
  c.options.setU16(OB_PACKING, 2);
  // With the absent mark, the import leaves plainCharUnsigned alone, so the check below sees its
  // default of true.
  c.explicitOptions.setByte(OPT_J, explicitJAbsent);
  c.setFileName(FN_SOURCE, "c:\\src\\prog.c");
  c.setFileName(FN_LISTING, "prog.lst");
  c.strings[DS_LISTING_TITLE] = "Title";
  c.strings[DS_INCLUDE_LIST] = "inc";
  c.macros = {{"A", "1", 'D'}, {"B", "", 'U'}};
  writeBlock(c);
  import();

  EXPECT_TRUE(optionRecord.on(OPT_Ti));
  EXPECT_STREQ(driverFileNames.name(FN_LISTING), "prog.lst");
  EXPECT_STREQ(sourceName_, "c:\\src\\prog.c");
  EXPECT_STREQ(driverImport.driverStrings.listingTitle(), "Title");
  // A string the block does not hold stays a null pointer rather than becoming an empty text.
  EXPECT_EQ(driverImport.driverStrings.listingSubtitle(), nullptr);
  // The directory of the source file comes first, then the list from the driver.
  EXPECT_STREQ(driverImport.quoteIncludePath, "c:\\src;inc");
  ASSERT_EQ(driverImport.commandLineMacroCount, 2u);
  EXPECT_STREQ(driverImport.commandLineMacros[0].name, "A");
  EXPECT_STREQ(driverImport.commandLineMacros[0].value, "1");
  EXPECT_EQ(driverImport.commandLineMacros[1].kind, 'U');
  EXPECT_FALSE(driverImport.commandLineMacros[1].inForce);
  EXPECT_EQ(driverImport.currentPacking, 2);
  EXPECT_TRUE(driverImport.plainCharUnsigned);
  EXPECT_TRUE(diagnostics.optionsImported);
}

TEST_F(ImportTest, ExplicitJDecidesCharSignedness) {
  DriverBlockContents c;
  // Zero counts as given, unlike explicitJAbsent, and since it is not 1 the flag turns false.
  c.explicitOptions.setByte(OPT_J, 0);
  writeBlock(c);
  import();
  EXPECT_FALSE(driverImport.plainCharUnsigned);
}

TEST_F(ImportTest, MessageSectionIsNotReadWithoutAListing) {
  DriverBlockContents c;
  c.messages = {{"10 KJT0105", {"x"}}};
  std::vector<uint8_t> bytes = encodeDriverBlock(c);
  // Neither OPT_L nor OPT_Ls is set, so wantsMessages() answers false and the walk must stop
  // before the cut.
  bytes.resize(bytes.size() - 3);  // a damaged message section that nobody reads
  void* base = nullptr;
  ASSERT_EQ(vtxAllocSharedMem(name_.c_str(), uint32_t(bytes.size()), &base), VTX_RC_OK);
  std::memcpy(base, bytes.data(), bytes.size());
  vtxFreeMem(base);
  import();
  EXPECT_EQ(diagnostics.totalCount, 0);
}

}  // namespace
