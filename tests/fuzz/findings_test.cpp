/*
 * Checks the list of known findings, the file names made from signatures, and the way of a finding
 * into the corpus and back. Lists and corpora are written to temporary folders and read again
 * through the public functions; just the .found record is also compared as text, because it is
 * meant for people too.
 */
#include "findings.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FuzzKnownFindings, EachLineNeedsItsReason) {
  TempDirectory dir;
  dir.writeFile("good",
                "# comment\n\ninternal mqz7fe agg_ildb -- a member of function type after recovery\n");
  // The third line lacks " -- ". The comment above it counts as a line, so the message must say 3.
  dir.writeFile("bad", "# comment\nsignal qwopt 11 -- a reason\ninternal qwopt KJT4005 QWSYM\n");
  std::map<std::string, std::string> known;
  std::string error;
  ASSERT_TRUE(readKnownFindings(dir.path() + "/good", &known, &error)) << error;
  EXPECT_EQ(known, (std::map<std::string, std::string>{
                       {"internal mqz7fe agg_ildb", "a member of function type after recovery"}}));
  EXPECT_FALSE(readKnownFindings(dir.path() + "/bad", &known, &error));
  EXPECT_EQ(error, dir.path() + "/bad:3: a known finding needs its reason after \" -- \"");
  // A list that cannot be read is an error and does not pass for an empty one.
  EXPECT_FALSE(readKnownFindings(dir.path() + "/absent", &known, &error));
}

TEST(FuzzCorpus, LongSignaturesThatShareTheirStartGetNamesOfTheirOwn) {
  // A name within the limit carries no hash, so it can be read back to its signature by eye.
  EXPECT_EQ(findingSlug("sanitizer mqz7fe heap-use-after-free newLeafNode"),
            "sanitizer_mqz7fe_heap_use_after_free_newleafnode");
  // The shared start has 98 characters, more than the 87 that survive the cut, so nothing but the
  // hash of the whole signature can tell the two names apart.
  const std::string cycle =
      "sanitizer qwopt stack-overflow convert+convertRegister+convertValue+describeOperand+genConv+genNot";
  std::string a = findingSlug(cycle + "+generateSubtree");
  std::string b = findingSlug(cycle + "+generateSubtree+resultRegister");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 96u);
  // 80 lies within those 87 characters, so the names still sort side by side.
  EXPECT_EQ(a.substr(0, 80), b.substr(0, 80));
}

CaseRun gaveExit(int code) {
  CaseRun run;
  run.result.exitCode = code;
  run.result.out =
      "s.c (0) : severe error KJT4005  QWSYM(45): Internal error: the W-code is not valid or not "
      "supported.\n";
  // The length is given because the text holds a zero byte, at which the plain constructor would
  // stop; the ten bytes include the carriage return and the newline.
  run.result.err = std::string("type '\0'\r\n", 10);  // control bytes stay out of the record
  return run;
}

// The corpus gives back what it kept: the source or the three streams, with the options.
TEST(FuzzCorpus, AKeptFindingReadsBackAndASmallerOneStays) {
  TempDirectory dir;
  FuzzCase source;
  source.options = {"-O3", "-Ss"};
  source.source = "int f(void) { return 1; }\n";
  FuzzCase unit;
  unit.wcode = true;
  unit.options = {"-O-"};
  unit.unit = {WcodeBytes{8, 0, 43, 3, 1, 0, 0, 0}, WcodeBytes{8, 0, 43, 3, 1, 0, 0, 0}, WcodeBytes{1, 2, 3}};
  keepFinding(dir.path(), "internal qwopt KJT4005 QWSYM", source, gaveExit(16));
  keepFinding(dir.path(), "exit qwplain 8", unit, gaveExit(8));
  FuzzCase larger = source;
  larger.source += "int g(void) { return 2; }\n";
  // The same signature and options with a longer source: this call must leave both files of the
  // first one alone.
  keepFinding(dir.path(), "internal qwopt KJT4005 QWSYM", larger, gaveExit(16));

  std::vector<KeptFinding> kept;
  std::string error;
  ASSERT_TRUE(readKeptFindings(dir.path(), &kept, &error)) << error;
  // Two and not three, since the larger case shares its files with the first.
  ASSERT_EQ(kept.size(), 2u);
  // First by name, although it was kept second.
  EXPECT_EQ(kept[0].file, "exit_qwplain_8.wcode");
  EXPECT_EQ(kept[0].signature, "exit qwplain 8");
  EXPECT_TRUE(kept[0].reproducer.wcode);
  EXPECT_EQ(kept[0].reproducer.unit, unit.unit);
  EXPECT_EQ(kept[0].reproducer.options, unit.options);
  EXPECT_EQ(kept[1].file, "internal_qwopt_kjt4005_qwsym.c");
  EXPECT_EQ(kept[1].reproducer.source, source.source);
  EXPECT_EQ(kept[1].reproducer.options, source.options);
  // The record is found under the lower-case slug, and its fields end before the output starts.
  std::string found = fileText(dir.path() + "/internal_qwopt_kjt4005_qwsym.found");
  EXPECT_NE(found.find("gave: exit 16\n---\nstandard output:\ns.c (0) : severe error KJT4005"),
            std::string::npos)
      << found;
  // The zero byte and the carriage return are spelled out, while the newline still ends the line.
  EXPECT_NE(found.find("standard error:\ntype '\\x00'\\x0d\n"), std::string::npos) << found;
}

}  // namespace
