// Register assignment end to end: wread --assigned, which checks each piece right after
// its assignment and prints a "check:" line for each fault, on every program of
// programs/ at every level and on qwplain's floors, on every unit of backend_code/, and
// against the golden lists there: NAME.assigned is what it prints of NAME.c, or of the
// stream text NAME.wcode beside it, at level 0, or at level 2 or 3 for a NAME ending in _o2 or _o3
// (made of the unit without the ending when it has no source of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

namespace fs = std::filesystem;

const std::string codeDirectory = BACKEND_CODE_DIRECTORY;
const std::string programsDirectory = PROGRAMS_DIRECTORY;

// A run of wread or wread_plain with --assigned on three streams (symbols, data, code).
struct AssignedRun {
  const char* tool;
  const char* level;  // null: the tool's default (wread_plain has no level)
};
const AssignedRun everyLevel[] = {{"wread", "-O0"}, {"wread", "-O1"}, {"wread", "-O2"}, {"wread", "-O3"},
                                  {"wread_plain", nullptr}};

std::string describe(const AssignedRun& r) { return std::string(r.tool) + " " + (r.level ? r.level : ""); }

RunResult runAssigned(const AssignedRun& r, const std::vector<std::string>& streams, const RunOptions& run) {
  std::vector<std::string> arguments = {"--assigned"};
  if (r.level) arguments.push_back(r.level);
  arguments.insert(arguments.end(), streams.begin(), streams.end());
  return runProgram(binDirectory() + "/" + r.tool, arguments, run);
}

// The fault lines of a run.
std::string checkLines(const std::string& out) {
  std::istringstream lines(out);
  std::string found;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("check:", 0) == 0) found += line + "\n";
  return found;
}

// The three streams of a unit, in wread's order, for use while they exist: from the front
// end for NAME.c, or built from NAME.wcode when there is one.
void withUnitStreams(const std::string& directory, const std::string& name,
                     const std::function<void(const std::vector<std::string>&, const RunOptions&)>& use) {
  if (fs::exists(directory + "/" + name + ".wcode")) {
    TempDirectory work;
    std::vector<std::string> built;
    for (const char* ending : {".w", ".wh", ".wi"}) built.push_back(work.path() + "/" + name + ending);
    std::vector<std::string> arguments = {"build", directory + "/" + name + ".wcode"};
    arguments.insert(arguments.end(), built.begin(), built.end());
    RunOptions run;
    RunResult wcode = runProgram(binDirectory() + "/wcode", arguments, run);
    ASSERT_EQ(wcode.exitCode, 0) << name << "\n" << wcode.err;
    use({built[1], built[2], built[0]}, run);
    return;
  }
  const std::string source = name + ".c";
  const std::string path = directory + "/" + source;
  compileKeepingStreams(source, fileText(path), optionsOfFirstLine(path), [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u) << source;
    use({"shm:" + streams[1], "shm:" + streams[2], "shm:" + streams[0]}, run);
  });
}

std::vector<std::string> namesIn(const std::string& directory, const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == extension) names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

void expectAssignedWithoutFault(const std::string& directory, const std::string& name,
                                const std::vector<AssignedRun>& runs) {
  withUnitStreams(directory, name, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    for (const AssignedRun& r : runs) {
      RunResult read = runAssigned(r, streams, run);
      EXPECT_EQ(read.exitCode, 0) << name << " " << describe(r) << "\n" << read.err;
      EXPECT_EQ(checkLines(read.out), "") << name << " " << describe(r);
      EXPECT_NE(read.out.find("procedure "), std::string::npos) << name << " " << describe(r);
    }
  });
}

TEST(RegisterAssignment, EveryProgramIsAssignedWithoutAFaultAtEveryLevel) {
  std::vector<std::string> names = namesIn(programsDirectory, ".c");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names)
    expectAssignedWithoutFault(programsDirectory, name, {std::begin(everyLevel), std::end(everyLevel)});
}

TEST(RegisterAssignment, EveryUnitOfTheCodeListsIsAssignedWithoutAFault) {
  std::vector<std::string> names = namesIn(codeDirectory, ".c");
  for (const std::string& name : namesIn(codeDirectory, ".wcode"))
    if (!fs::exists(codeDirectory + "/" + name + ".c")) names.push_back(name);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names)
    expectAssignedWithoutFault(codeDirectory, name, {{"wread", "-O0"}, {"wread", "-O3"}, {"wread_plain", nullptr}});
}

// The unit a golden list is made of: NAME itself, or for NAME_o2 and NAME_o3 without a
// source of their own, NAME read at that level.
std::string unitOfGolden(const std::string& name) {
  for (const char* ending : {".c", ".wcode"})
    if (fs::exists(codeDirectory + "/" + name + ending)) return name;
  for (const char* suffix : {"_o2", "_o3"})
    if (name.size() > 3 && name.compare(name.size() - 3, 3, suffix) == 0) return name.substr(0, name.size() - 3);
  return name;
}

TEST(RegisterAssignment, UnitsGiveTheirGoldenAssignedLists) {
  std::vector<std::string> names = namesIn(codeDirectory, ".assigned");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::string text;
    withUnitStreams(codeDirectory, unitOfGolden(name), [&](const std::vector<std::string>& streams, const RunOptions& run) {
      RunResult read = runAssigned({"wread", goldenLevel(name)}, streams, run);
      text = read.exitCode == 0 ? read.out : "wread failed: " + read.err;
    });
    EXPECT_EQ(text, goldenText(codeDirectory + "/" + name + ".assigned", text)) << name;
  }
}

}  // namespace
