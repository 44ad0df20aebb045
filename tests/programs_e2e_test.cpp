// Whole programs of tests/programs/ (not those in its pending/ folder): each compiles
// with no message and exit code 0, no record of its three streams is dumped as raw bytes,
// the back end's reader reads the streams with no message, and the peer accepts it, as
// it does those waiting in pending/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// The paths of the programs in a folder (none when it is missing), relative to the folder
// of programs.
std::vector<std::string> programNames(const std::string& folder = "") {
  std::vector<std::string> names;
  const std::string directory = std::string(PROGRAMS_DIRECTORY) + "/" + folder;
  if (!std::filesystem::is_directory(directory)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file() && entry.path().extension() == ".c")
      names.push_back(folder + entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a dump whose record the tool could not decode: "N raw HEX".
std::string rawLines(const std::string& dump) {
  std::istringstream lines(dump);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string offset, op;
    if (words >> offset >> op && op == "raw") found += line + "\n";
  }
  return found;
}

TEST(Programs, CompileCleanlyToDecodableStreams) {
  std::vector<std::string> names = programNames();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    std::string source = fileText(std::string(PROGRAMS_DIRECTORY) + "/" + name);
    StreamDumps c = compileToStreamDumps(name, source);
    EXPECT_EQ(c.run.exitCode, 0) << name;
    EXPECT_EQ(c.run.out, "") << name;
    const char* streams[] = {"code", "symbols", "data"};
    for (int s = 0; s < 3; ++s) {
      EXPECT_NE(c.dump[s], "") << name << " " << streams[s];
      EXPECT_EQ(rawLines(c.dump[s]), "") << name << " " << streams[s];
    }
  }
}

TEST(Programs, TheBackEndsReaderReadsTheirStreamsWithoutAMessage) {
  for (const std::string& name : programNames()) {
    std::string source = fileText(std::string(PROGRAMS_DIRECTORY) + "/" + name);
    RunResult read;
    compileKeepingStreams(name, source, {}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
      ASSERT_EQ(streams.size(), 3u) << name;
      read = runProgram(binDirectory() + "/wread",
                        {"shm:" + streams[1], "shm:" + streams[2], "shm:" + streams[0]}, run);
    });
    EXPECT_EQ(read.exitCode, 0) << name << "\n" << read.err;
    EXPECT_EQ(read.out.find("KJT"), std::string::npos) << name;
    EXPECT_NE(read.out.find("node EOF"), std::string::npos) << name;
  }
}

// The trees as read, and as the walk leaves them.
TEST(Programs, TheirProceduresBecomeBlocksAndTreesWithoutAMessageAtEveryLevel) {
  for (const std::string& name : programNames()) {
    std::string source = fileText(std::string(PROGRAMS_DIRECTORY) + "/" + name);
    for (const char* mode : {"--trees", "--walked"})
      for (const char* level : {"-O0", "-O1", "-O3"}) {
        RunResult read;
        compileKeepingStreams(name, source, {}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
          ASSERT_EQ(streams.size(), 3u) << name;
          read = runProgram(binDirectory() + "/wread",
                            {mode, level, "shm:" + streams[1], "shm:" + streams[2], "shm:" + streams[0]}, run);
        });
        EXPECT_EQ(read.exitCode, 0) << name << mode << level << "\n" << read.err;
        EXPECT_EQ(read.out.find("KJT"), std::string::npos) << name << mode << level;
        EXPECT_NE(read.out.find("procedure main"), std::string::npos) << name << mode << level;
        EXPECT_NE(read.out.find("block 2"), std::string::npos) << name << mode << level;
      }
  }
}

TEST(Programs, ThePeerAcceptsThemAndThoseWaiting) {
  std::vector<std::string> names = programNames();
  for (const std::string& name : programNames("pending/")) names.push_back(name);
  for (const std::string& name : names) {
    std::optional<bool> accepted = peerAccepts(fileText(std::string(PROGRAMS_DIRECTORY) + "/" + name));
    if (!accepted) GTEST_SKIP() << "the peer compiler is not installed";
    EXPECT_TRUE(*accepted) << name;
  }
}

}  // namespace
