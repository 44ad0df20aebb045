// omfrun end to end: objects assembled from omfrun/cases/ (skipped without the
// assembler) run with their exit codes and output; a module built record by record here
// shows thread fixups into iterated data, and its mutations and every cut of it are
// refused with exit code 2 before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

const char* const assembler = "/usr/bin/nasm";

std::string omfrun() { return binDirectory() + "/omfrun"; }

// Assembles omfrun/cases/NAME.asm into the directory; the object's path.
std::string assemble(const TempDirectory& dir, const std::string& name) {
  // The path depends on the name alone, so naming a case twice assembles to the same file and
  // passes that path twice.
  std::string object = dir.path() + "/" + name + ".obj";
  const std::string cases = OMFRUN_CASES_DIRECTORY;
  RunResult r = runProgram(assembler, {"-f", "obj", "-i", cases + "/", cases + "/" + name + ".asm", "-o", object});
  // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that return
  // void. After a failed assembly the path is still returned.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return object;
}

// The objects go to omfrun in the order of the names, which the two orders of two_main and
// two_helper rely on.
RunResult runObjects(const TempDirectory& dir, const std::vector<std::string>& names) {
  std::vector<std::string> objects;
  for (const std::string& name : names) objects.push_back(assemble(dir, name));
  return runProgram(omfrun(), objects);
}

TEST(OmfrunAssembled, RunsMainAndReturnsItsResult) {
  if (access(assembler, X_OK) != 0) GTEST_SKIP() << "no assembler";
  struct Case {
    std::vector<std::string> objects;
    int exitCode;
    std::string out;
  };
  // The pair of two_main and two_helper must give 125 in either order, so neither resolving names
  // nor joining segments may depend on which object comes first.
  const Case cases[] = {
      {{"data_fixups"}, 80, ""},
      {{"two_main", "two_helper"}, 125, ""},
      {{"two_helper", "two_main"}, 125, ""},
      {{"exit"}, 7, "bye\n"},
      {{"main_arguments"}, 4, ""},
      {{"bridge"},
       0,
       "hello\n"
       "omfxxo\n"
       "[omf|   42|ff  |z|%|7]\n"
       "[   -42][hello][00042][+7][ 7][0xff][BEE][om][-9][  q]\n"
       "[0 3ff00000|9]\n"
       "[1 2 3 4]\n"
       "!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects.front());
    TempDirectory dir;
    RunResult r = runObjects(dir, c.objects);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(OmfrunAssembled, RefusesBeforeRunning) {
  if (access(assembler, X_OK) != 0) GTEST_SKIP() << "no assembler";
  TempDirectory dir;
  RunResult r = runObjects(dir, {"unresolved"});
  EXPECT_EQ(r.exitCode, 2);
  // Together with exit code 2, the empty output shows that the program did not get as far as
  // printing.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("unresolved external missing"), std::string::npos) << r.err;

  // The same object twice defines its publics twice.
  r = runObjects(dir, {"two_main", "two_main"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("is defined twice"), std::string::npos) << r.err;
}

// A module written record by record: the checksum of each record is computed.
struct Module {
  // Kept apart so that a test can replace, insert or erase one by position. An empty element adds
  // no bytes.
  std::vector<std::vector<uint8_t>> records;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
  }
};

std::vector<uint8_t> record(uint8_t type, const std::vector<uint8_t>& contents) {
  // The length field counts the checksum byte as well as the contents.
  size_t length = contents.size() + 1;
  std::vector<uint8_t> r = {type, uint8_t(length), uint8_t(length >> 8)};
  r.insert(r.end(), contents.begin(), contents.end());
  uint8_t sum = 0;
  for (uint8_t b : r) sum = uint8_t(sum + b);
  // Makes the whole record sum to 0 modulo 256. For type 0x8B with one zero byte the length is 2,
  // the sum is 0x8D and the checksum 0x73.
  r.push_back(uint8_t(-sum));
  return r;
}

// Each name gets a length byte in front, which suits both the module header, with one name, and
// the list of names. Lengths must stay below 256.
std::vector<uint8_t> names(std::initializer_list<std::string> list) {
  std::vector<uint8_t> out;
  for (const std::string& n : list) {
    out.push_back(uint8_t(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// Positions in the records of threadedModule, which must be kept in step with its list. The gap
// from 2 to 4 is the two segments and the group; the mutations reach the data segment by a plain
// 3.
enum Rec { rLnames = 1, rThreads = 5, rPublics = 6, rCode = 7, rCodeFixups = 8, rIterated = 9,
           rIteratedFixups = 10, rAnswer = 11, rEnd = 12 };

// Code and data segments, FLAT, fixups by thread only (target threads 0 and 1 the two
// segments, frame thread 1 FLAT): the data starts with three copies of an iterated
// dword fixed up to the address of 42 at offset 12; main adds what the first and the
// third copy point to and subtracts 42.
Module threadedModule() {
  // The operands of the two loads, at offsets 1 and 9, are the fields that the code fixups
  // complete. The second already holds 8, to which the address of the data is added. With both
  // pointers leading to 42 the result is 42 + 42 - 42 = 42.
  const std::vector<uint8_t> code = {
      0xA1, 0, 0, 0, 0,              // mov eax, [data]
      0x8B, 0x00,                    // mov eax, [eax]
      0x8B, 0x0D, 8, 0, 0, 0,        // mov ecx, [data + 8]
      0x03, 0x01,                    // add eax, [ecx]
      0x2D, 42, 0, 0, 0,             // sub eax, 42
      0xC3};                         // ret
  Module m;
  m.records = {
      record(0x80, names({"t"})),
      record(0x96, names({"", "CODE32", "CODE", "DATA32", "DATA", "FLAT"})),
      record(0x99, {0xA9, uint8_t(code.size()), 0, 0, 0, 2, 3, 1}),
      record(0x99, {0xA9, 16, 0, 0, 0, 4, 5, 1}),
      record(0x9A, {6}),
      record(0x9D, {0x00, 0x01, 0x01, 0x02, 0x45, 0x01}),
      record(0x91, {0, 1, 4, 'm', 'a', 'i', 'n', 0, 0, 0, 0, 0}),
      {},
      record(0x9D, {0xE4, 0x01, 0x9D, 0xE4, 0x09, 0x9D}),
      record(0xA3, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 12, 0, 0, 0}),
      record(0x9D, {0xE4, 0x07, 0x9D}),
      record(0xA1, {2, 12, 0, 0, 0, 42, 0, 0, 0}),
      record(0x8B, {0x00}),
  };
  // Segment 1 at offset 0, followed by the code. This fills the empty element left in the list
  // above.
  std::vector<uint8_t> ledata = {1, 0, 0, 0, 0};
  ledata.insert(ledata.end(), code.begin(), code.end());
  m.records[rCode] = record(0xA1, ledata);
  return m;
}

RunResult runModule(const TempDirectory& dir, const Module& m) {
  std::vector<uint8_t> bytes = m.bytes();
  std::string path = dir.path() + "/m.obj";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // omfrun opens the file. Writing again to the same path replaces the earlier content, which lets
  // the loops below share a directory.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return runProgram(omfrun(), {path});
}

TEST(OmfrunRecords, ThreadFixupsReachEveryCopyOfIteratedData) {
  TempDirectory dir;
  RunResult r = runModule(dir, threadedModule());
  // The first and the third copy both have to point to the 42 at offset 12 for this result.
  EXPECT_EQ(r.exitCode, 42) << r.err;
  EXPECT_EQ(r.signal, 0);
}

TEST(OmfrunRecords, AModuleItCannotLoadIsRefusedWithItsReason) {
  // A refusal is a part of the expected message; the change is made to a fresh threadedModule.
  struct Case {
    const char* refusal;
    std::function<void(Module&)> change;
  };
  // Several cases differ from the good fixup in its first byte: 0xC0, 0xD8, 0xCC and 0xC4 select
  // locations 0, 6, 3 and 1, and 0x8C is location 3 with 0x40 clear, so self-relative. Added
  // records go in at rEnd because nothing after the module end is read.
  const Case cases[] = {
      {"unknown record type 0x70",
       [](Module& m) { m.records.insert(m.records.begin() + rEnd, record(0x70, {})); }},
      {"bad checksum", [](Module& m) { m.records[rCode].back() ^= 1; }},
      {"record length does not match its contents",
       [](Module& m) { m.records[0] = record(0x80, {1, 't', 0}); }},
      {"record contents end too early", [](Module& m) { m.records[rPublics] = record(0x91, {0, 1, 4, 'm'}); }},
      {"8-bit fixups are not loaded",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0xC0, 0x07, 0x9D}); }},
      {"unknown fixup location type 6",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0xD8, 0x07, 0x9D}); }},
      {"a self-relative pointer or selector fixup is not loaded",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0x8C, 0x07, 0x9D}); }},
      {"16-bit code and 16:16 pointers run only with --libraries",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0xCC, 0x07, 0x9D}); }},
      {"a 16-bit offset of a flat address beyond 64 KB cannot be placed",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0xC4, 0x07, 0x9D}); }},
      // The data segment made a 16-bit one at 64 KB: an offset in it to the code at 0.
      {"a 16-bit offset beyond 64 KB of segment DATA32 cannot be placed",
       [](Module& m) {
         // 0xA8 is 0xA9 with the low bit clear, which makes the segment 16-bit.
         m.records[3] = record(0x99, {0xA8, 16, 0, 0, 0, 4, 5, 1});
         // Without threads the fixup spells everything out: a 16-bit offset at 7, frame and target
         // both by segment index, 2 for the data and 1 for the code, then a 4-byte displacement of
         // 0.
         m.records[rIteratedFixups] = record(0x9D, {0xC4, 0x07, 0x00, 0x02, 0x01, 0, 0, 0, 0});
       }},
      {"16-bit segment DATA32 is larger than 64 KB",
       [](Module& m) { m.records[3] = record(0x99, {0xA8, 1, 0, 1, 0, 4, 5, 1}); }},
      {"segment DATA32 is 16-bit in one object and 32-bit in another",
       [](Module& m) { m.records.insert(m.records.begin() + rEnd, record(0x99, {0xA8, 4, 0, 0, 0, 4, 5, 1})); }},
      {"frame thread that is not defined",
       [](Module& m) { m.records[rThreads] = record(0x9D, {0x00, 0x01, 0x01, 0x02}); }},
      {"group CODEGRP is not flat",
       [](Module& m) { m.records[rLnames] = record(0x96, names({"", "CODE32", "CODE", "DATA32", "DATA", "CODEGRP"})); }},
      {"external index 1 is not defined",
       [](Module& m) { m.records[rCodeFixups] = record(0x9D, {0xE4, 0x01, 0x96, 0x01}); }},
      {"fixup at 0x12 lies outside its data record",
       [](Module& m) { m.records[rCodeFixups] = record(0x9D, {0xE4, 0x12, 0x9D}); }},
      {"fixup at 0x8 lies outside the iterated contents",
       [](Module& m) { m.records[rIteratedFixups] = record(0x9D, {0xE4, 0x08, 0x9D}); }},
      {"iterated data runs past the end of its segment",
       [](Module& m) { m.records[rIterated] = record(0xA3, {2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 4, 12, 0, 0, 0}); }},
      {"iterated data is nested too deeply",
       [](Module& m) {
         std::vector<uint8_t> nested = {2, 0, 0, 0, 0};
         // Twenty blocks, each repeated once and holding one block, around a leaf with the single
         // byte 7. That is deeper than the reader follows, so it throws before it gets to the
         // leaf.
         for (int i = 0; i < 20; ++i) nested.insert(nested.end(), {1, 0, 0, 0, 1, 0});
         nested.insert(nested.end(), {1, 0, 0, 0, 0, 0, 1, 7});
         m.records[rIterated] = record(0xA3, nested);
         m.records.erase(m.records.begin() + rIteratedFixups);
       }},
      {"data at 0xD runs past the end of its segment",
       [](Module& m) { m.records[rAnswer] = record(0xA1, {2, 13, 0, 0, 0, 42, 0, 0, 0}); }},
      {"no object defines main",
       [](Module& m) { m.records[rPublics] = record(0x91, {0, 1, 4, 'm', 'a', 'i', 'x', 0, 0, 0, 0, 0}); }},
  };
  TempDirectory dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // Built anew for each case, so that one change does not carry over into the next.
    Module m = threadedModule();
    c.change(m);
    RunResult r = runModule(dir, m);
    // Non-fatal checks, so one wrong refusal does not keep the remaining cases from running.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
  }
}

TEST(OmfrunRecords, EveryCutOfAModuleIsRefusedAsTruncated) {
  TempDirectory dir;
  std::vector<uint8_t> whole = threadedModule().bytes();
  // Starts with the empty file and stops one byte short of the whole module. Cuts inside a header,
  // inside a record and between records end in different messages, but all of them contain
  // "truncated".
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Module cut;
    // The cut goes in as one element; bytes() only joins them, so record boundaries do not matter
    // here.
    cut.records = {std::vector<uint8_t>(whole.begin(), whole.begin() + length)};
    RunResult r = runModule(dir, cut);
    // Fatal, so the first cut that is not refused ends the test, with its length in the trace,
    // instead of repeating the failure for many lengths.
    ASSERT_EQ(r.exitCode, 2) << r.err;
    ASSERT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  }
}

}  // namespace
