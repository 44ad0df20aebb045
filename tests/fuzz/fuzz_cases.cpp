/*
 * Makes numbered fuzz cases, runs them under a time limit and shrinks those that show a finding.
 * CaseMaker picks a seed and a level and mutates either the C text or the W-code streams compiled
 * from it; runFuzzCase writes the case to a temporary folder and starts the driver or, for W-code,
 * the back end alone. judgeCase turns the run into a signature, and reduceCase repeats that
 * judgement on ever smaller candidates. The run seed and the case number settle all random
 * choices, so a case can be made again from its origin as long as the seeds are the same.
 */
#include "fuzz_cases.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "c_mutators.h"
#include "stream_places.h"

namespace fs = std::filesystem;

namespace {

const std::set<int> driverExitCodes = {0, 2, 4, 12, 16, 20};
const std::set<int> backEndExitCodes = {0, 4, 12, 16};

// The folders below tests/ whose C sources are seeds.
constexpr const char* seedFolders[] = {"programs",     "execution", "wcode_cases",
                                       "backend_code", "symbols",   "backend_symbols",
                                       "omf",          "tokens",    "macro_peer"};
constexpr const char* levels[] = {"-O-", "-O1", "-O2", "-O3"};

// The program a process runs now: the child it started, or itself.
std::string runningProgram(int pid) {
  // The kernel lists the children of the main thread as numbers separated by spaces, and the first
  // is taken. The process must still be alive for this, so the name has to be read before the
  // kill.
  std::string p = std::to_string(pid);
  std::string children = fileText("/proc/" + p + "/task/" + p + "/children");
  std::string child = children.substr(0, children.find(' '));
  std::string name = fileText("/proc/" + (child.empty() ? p : child) + "/comm");
  return name.substr(0, name.find('\n'));
}

// The name in running is filled in only on a timeout. The pid is kept for the clean-up of what the
// process leaves after its end.
struct BoundedRun {
  RunResult result;
  bool timedOut = false;
  std::string running;
  int pid = -1;
};

// Runs the program as the leader of its own process group and kills the group when it
// runs longer than the patience: a driver killed alone would leave its front end running.
BoundedRun runBounded(const std::string& program, const std::vector<std::string>& args, RunOptions options,
                      std::chrono::milliseconds patience) {
  // Makes the child's pid its group number too, which the kill below relies on.
  options.beforeExec = [] { setpgid(0, 0); };
  StartedProgram started = startProgram(binDirectory() + "/" + program, args, options);
  BoundedRun run;
  run.pid = started.pid;
  // Without a process there is nothing to wait for, and a kill with 0 would hit the fuzzer's own
  // group.
  if (run.pid <= 0) return run;
  std::mutex m;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    // Gives the value of done, so a program that ended before the wait began returns at once and a
    // spurious wake-up does not count as the end.
    if (ended.wait_for(lock, patience, [&] { return done; })) return;
    run.running = runningProgram(run.pid);
    run.timedOut = true;
    // The minus sign addresses the whole group, with the front end or back end that the driver
    // started.
    kill(-run.pid, SIGKILL);
  });
  // Blocks until the program ends, by itself or by the watchdog's kill.
  RunResult result = finishProgram(started);
  {
    // Setting the flag under the lock keeps the notice from falling between the watchdog's test
    // and its sleep, where it would be lost and the full patience waited out.
    std::lock_guard lock(m);
    done = true;
  }
  ended.notify_one();
  // The watchdog writes to run, so run may be returned only after the thread has ended.
  watchdog.join();
  run.result = result;
  return run;
}

// The shared-memory blocks that the driver of the process named, which a killed driver
// leaves behind: "mqz7.MQZ7" and the process number.
void removeDriverBlocks(int pid) {
  std::string prefix = "mqz7.MQZ7" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    std::string name = entry.path().filename().string();
    // The digit test keeps other processes' blocks: for process 12 the name "mqz7.MQZ712" matches,
    // but "mqz7.MQZ7123" belongs to process 123.
    if (name.starts_with(prefix) &&
        (name.size() == prefix.size() || !std::isdigit(static_cast<unsigned char>(name[prefix.size()]))))
      fs::remove(entry.path(), ec);
  }
}

CaseRun runSourceCase(const FuzzCase& c, const FuzzSettings& settings) {
  TempDirectory work;
  work.writeFile("s.c", c.source);
  RunOptions options;
  // TMP points into the case's own folder, so that cases running side by side do not meet in their
  // temporary files.
  options.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "INCLUDE=" FUZZ_INCLUDE_DIRECTORY,
                 "TMP=" + work.path()};
  options.workingDirectory = work.path();
  std::vector<std::string> args = c.options;
  args.push_back("s.c");
  BoundedRun b = runBounded("mqz7cc", args, options, settings.patience);
  // Done after every run and not only after a timeout, since a driver that crashed may leave
  // blocks as well.
  removeDriverBlocks(b.pid);
  return {b.result, b.timedOut, b.running, "mqz7cc", backEndOf(c.options), true, driverExitCodes};
}

// The streams go to files in the temporary directory, where the back end finds them by
// their base name.
CaseRun runWcodeCase(const FuzzCase& c, const FuzzSettings& settings) {
  TempDirectory work;
  // In the order of the unit: symbols, data, code.
  const char* const names[] = {"u.wh", "u.wi", "u.w"};
  for (size_t s = 0; s < c.unit.size(); ++s)
    work.writeFile(names[s], std::string(c.unit[s].begin(), c.unit[s].end()));
  RunOptions options;
  options.env = {"TZ=UTC", "VTX_FIXED_TIME=1000000000", "DPATH", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  std::string backEnd = backEndOf(c.options);
  // The back end is called without the driver, so the level is passed as a bare number after -I;
  // -O names the object file here.
  BoundedRun b =
      runBounded(backEnd, {"-F", "u", "-S", "u.c", "-I", std::to_string(levelOf(c.options)), "-O", "u.obj"},
                 options, settings.patience);
  return {b.result, b.timedOut, b.running, backEnd, backEnd, false, backEndExitCodes};
}

}  // namespace

// The last level option wins: "-O2" followed by "-O-" gives 0. A bare "-O" or "-O+" means 3, a
// slash serves as well as a dash, and a form not known here, such as "-O9", leaves the level as it
// was.
int levelOf(const std::vector<std::string>& options) {
  int level = 0;
  for (const std::string& o : options) {
    if (o.size() < 2 || (o[0] != '-' && o[0] != '/') || o[1] != 'O') continue;
    std::string rest = o.substr(2);
    if (rest.empty() || rest == "+")
      level = 3;
    else if (rest == "-")
      level = 0;
    else if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '3')
      level = rest[0] - '0';
  }
  return level;
}

std::string backEndOf(const std::vector<std::string>& options) {
  // Level 0 goes to qwplain, every other level to qwopt.
  return levelOf(options) ? "qwopt" : "qwplain";
}

CaseRun runFuzzCase(const FuzzCase& c, const FuzzSettings& settings) {
  return c.wcode ? runWcodeCase(c, settings) : runSourceCase(c, settings);
}

std::string judgeCase(const FuzzCase& c, const FuzzSettings& settings) {
  return findingSignature(runFuzzCase(c, settings));
}

std::vector<CSeed> loadCSeeds() {
  std::vector<CSeed> seeds;
  for (const char* folder : seedFolders) {
    std::vector<fs::path> files;
    // A missing folder throws here, so seeds cannot vanish unnoticed.
    for (const auto& entry : fs::directory_iterator(fs::path(FUZZ_TESTS_DIRECTORY) / folder))
      if (entry.path().extension() == ".c") files.push_back(entry.path());
    // The random choice is an index into the seeds, so their order must not hang on how the file
    // system lists them. Adding or renaming a seed changes which cases a run seed gives.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files)
      seeds.push_back({std::string(folder) + "/" + f.filename().string(), fileText(f.string()),
                       optionsOfFirstLine(f.string())});
  }
  return seeds;
}

CaseMaker::CaseMaker(uint32_t runSeed) : runSeed_(runSeed), seeds_(loadCSeeds()) {
  // Keeps the index of seeds_, in the form the splices take.
  for (const CSeed& s : seeds_) texts_.push_back(s.text);
}

// Each pair of seed and level is compiled once. The entry starts empty and stays so on failure, so
// a seed that gives no W-code is not tried again. make holds the returned pointer while later
// calls add entries, so the elements of units_ must stay where they are.
const WcodeUnit* CaseMaker::wcodeOf(size_t seed, const std::string& level) {
  auto [at, fresh] = units_.try_emplace({seed, level});
  if (!fresh) return at->second ? &*at->second : nullptr;
  // The level comes first so that a level among the seed's own options overrides it; make joins
  // them in the same order, so the streams are compiled and run at the same level.
  std::vector<std::string> options = {level};
  options.insert(options.end(), seeds_[seed].options.begin(), seeds_[seed].options.end());
  // The blocks come as code, symbols, data; a seed's streams fit in their blocks.
  const size_t blockOfStream[] = {1, 2, 0};
  WcodeUnit unit;
  bool read = false;
  RunResult compiled = compileKeepingStreams(
      "s.c", seeds_[seed].text, options, [&](const std::vector<std::string>& blocks, const RunOptions&) {
        std::string message;
        read = blocks.size() == unit.size();
        for (size_t s = 0; read && s < unit.size(); ++s)
          read = readStream({true, blocks[blockOfStream[s]], 0}, &unit[s], &message);
      });
  // Exit code 4 still counts as compiled. The flag also stays false when the callback never ran.
  if (!read || (compiled.exitCode != 0 && compiled.exitCode != 4)) return nullptr;
  at->second = unit;
  return &*at->second;
}

FuzzCase CaseMaker::make(uint64_t number) {
  // The number goes in as two halves because a seed sequence keeps 32 bits of each value.
  std::seed_seq mix = {runSeed_, uint32_t(number), uint32_t(number >> 32)};
  uint32_t caseSeed = 0;
  mix.generate(&caseSeed, &caseSeed + 1);
  RandomChoices random(caseSeed);
  FuzzCase c;
  // The order of the draws, seed, level and then the mutations, is part of what a case number
  // means: another draw in between would change the cases.
  size_t seed = size_t(random.below(int(seeds_.size())));
  std::string level = random.pick(levels);
  std::vector<std::string> applied;
  // Every third case is W-code; a seed that gives none hands its turn to the next.
  const WcodeUnit* unit = nullptr;
  // Cases 2, 5, 8 and so on. The seed moves on only after a failure, so it ends at the one that
  // gave the unit, whose options and name are used below. When none gives one, it has gone full
  // circle and the case becomes a C source.
  for (size_t tries = 0; number % 3 == 2 && !unit && tries < seeds_.size(); ++tries)
    if (!(unit = wcodeOf(seed, level))) seed = (seed + 1) % seeds_.size();
  c.options = {level};
  c.options.insert(c.options.end(), seeds_[seed].options.begin(), seeds_[seed].options.end());
  if (unit) {
    c.wcode = true;
    // The splices draw their other units at the same level; the function gives null for a seed
    // without W-code.
    WcodeMutationInput input{
        [&](RandomChoices& r) { return wcodeOf(size_t(r.below(int(seeds_.size()))), level); }, random};
    c.unit = mutateWcodeUnit(*unit, input, &applied);
  } else {
    CMutationInput input{texts_, random};
    c.source = mutateCSource(seeds_[seed].text, input, &applied);
  }
  c.origin = "case " + std::to_string(number) + " of run seed " + std::to_string(runSeed_) + ": " +
             seeds_[seed].name + (c.wcode ? " as W-code" : "") + ", mutated by";
  for (size_t i = 0; i < applied.size(); ++i) c.origin += (i ? ", " : " ") + applied[i];
  return c;
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    // A last line without a newline makes find return npos, which the minimum brings back to the
    // last character: "a\nb" gives "a\n" and "b". An empty text never gets here, so size() - 1
    // cannot wrap.
    size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Each token with the space before it; the last takes what follows it too.
std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (const CToken& t : cTokens(text)) {
    pieces.push_back(text.substr(start, t.end - start));
    start = t.end;
  }
  // A text of comments and space alone has no token to hang its rest on, so it is split by lines.
  if (pieces.empty()) return linesOf(text);
  pieces.back() += text.substr(start);
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& p : pieces) text += p;
  return text;
}

}  // namespace

FuzzCase reduceCase(const FuzzCase& c, const std::string& signature, const FuzzSettings& settings,
                    Deadline deadline) {
  FuzzCase best = c;
  // Only the very same signature counts, so a reduction cannot slide over to another finding. Each
  // call runs the program again, and a candidate that hangs costs the whole patience.
  auto shows = [&](const FuzzCase& candidate) { return judgeCase(candidate, settings) == signature; };
  if (!c.wcode) {
    // Lines first, to drop much in few runs, then single tokens; the second pass over lines takes
    // those that only became removable once tokens were gone.
    for (auto split : {linesOf, tokensOf, linesOf}) {
      best.source = joined(reducePieces<std::string>(
          split(best.source),
          [&](const std::vector<std::string>& pieces) {
            FuzzCase candidate = best;
            candidate.source = joined(pieces);
            return shows(candidate);
          },
          deadline));
    }
    return best;
  }
  for (size_t stream : {2, 1, 0}) {  // code first: it holds most
    // Whole records are taken out, never parts of one, and each stream is reduced against the
    // already reduced form of those before it.
    best.unit[stream] = joinedRecords(reducePieces<WcodeBytes>(
        wcodeRecords(best.unit[stream]),
        [&](const std::vector<WcodeBytes>& records) {
          FuzzCase candidate = best;
          candidate.unit[stream] = joinedRecords(records);
          return shows(candidate);
        },
        deadline));
  }
  return best;
}
