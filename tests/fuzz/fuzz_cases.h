// The cases of the fuzzer: a mutated C source compiled by mqz7cc, or a mutated W-code
// unit read by a back end, each run under the sanitizer build with a time limit and
// cleaned up after, whatever way it ended.
#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reducer.h"
#include "verdict.h"
#include "wcode_mutators.h"

struct FuzzCase {
  bool wcode = false;
  std::vector<std::string> options;  // mqz7cc's; a W-code unit takes only the level from them
  std::string source;                // a C case's source
  WcodeUnit unit;                    // a W-code case's streams
  std::string origin;                // where it came from, for the record
};

struct FuzzSettings {
  std::chrono::milliseconds patience{20000};
};

// The back end that the options' level runs (qwplain at level 0) and that level.
std::string backEndOf(const std::vector<std::string>& options);
int levelOf(const std::vector<std::string>& options);

CaseRun runFuzzCase(const FuzzCase& c, const FuzzSettings& settings);
// The case's signature, empty when it is sound.
std::string judgeCase(const FuzzCase& c, const FuzzSettings& settings);

// The seeds: the C sources of the test folders, with the options of their first lines.
struct CSeed {
  std::string name;  // the path below tests/
  std::string text;
  std::vector<std::string> options;
};
std::vector<CSeed> loadCSeeds();

// Makes the cases of a run: case number k of a run seed is the same case on every host.
class CaseMaker {
 public:
  explicit CaseMaker(uint32_t runSeed);
  FuzzCase make(uint64_t number);

 private:
  // The W-code that the front end writes for a seed at a level, made once.
  const WcodeUnit* wcodeOf(size_t seed, const std::string& level);

  uint32_t runSeed_;
  std::vector<CSeed> seeds_;
  std::vector<std::string> texts_;
  std::map<std::pair<size_t, std::string>, std::optional<WcodeUnit>> units_;
};

// The smallest input found before the deadline that still gives the signature.
FuzzCase reduceCase(const FuzzCase& c, const std::string& signature, const FuzzSettings& settings,
                    Deadline deadline);
