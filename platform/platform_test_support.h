// Helpers for the unit tests: a variable set for one test, a directory that lives as
// long as a test, inside the test program's own.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// Sets (or, with nullptr, unsets) a variable and restores it at the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The directory of every test directory of a test program: made when the program
// starts, removed with all it holds when the process that made it ends. A death test's
// child ends without the destructors of what it made: its directories go with the
// parent's end. A child that runs the program anew finds the directory in the environment.
class TestProgramDirectory {
 public:
  TestProgramDirectory() {
    if (const char* inherited = std::getenv(variable)) {
      path_ = inherited;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "mqz7-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    owner_ = getpid();
    setenv(variable, path_.c_str(), 1);
  }
  ~TestProgramDirectory() {
    std::error_code ignored;
    if (owner_ == getpid()) std::filesystem::remove_all(path_, ignored);
  }
  TestProgramDirectory(const TestProgramDirectory&) = delete;
  TestProgramDirectory& operator=(const TestProgramDirectory&) = delete;

  // A fresh directory inside, named from the prefix; empty when none can be made.
  std::string makeDirectory(const std::string& prefix) const {
    std::string pattern = path_ + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }

 private:
  static constexpr char variable[] = "MQZ7_TEST_PROGRAM_DIRECTORY";
  std::string path_ = std::filesystem::temp_directory_path().string();
  pid_t owner_ = 0;  // a forked child shares the record, not the directory's end
};
inline const TestProgramDirectory testProgramDirectory;

class TempDir {
 public:
  TempDir() : path_(testProgramDirectory.makeDirectory("platform")) {}
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& contents) const {
    std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << contents;
    return file;
  }

 private:
  std::string path_;
};
