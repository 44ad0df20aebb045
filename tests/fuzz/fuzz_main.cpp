// fuzz: mutation fuzzing of the compiler's programs under the sanitizer build.
//   fuzz run [--seed N] [--cases N | --minutes M] [--jobs N] [--timeout S]
//            [--reduce-seconds S] [--findings DIR] [--known FILE]
//   fuzz replay [--findings DIR] [--known FILE] [--timeout S]
//   fuzz case FILE.c|FILE.wcode [OPTION...]
//   fuzz reduce [--timeout S] [--reduce-seconds S] [--findings DIR] [NAME...]
// run makes mutated C sources and W-code units from the test folders' seeds, runs them,
// and keeps a reduced reproducer of each signature that the findings folder does not
// hold yet; it fails when a finding is not in the known list. replay runs the kept
// reproducers again; case tells what one file gives; reduce reduces kept ones further.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "findings.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the programs' sanitizers do in a case: a fault is reported with its stack (the
// programs' own handlers for faults are set aside), a failed allocation returns null as
// it would in a release build, and a run that grows past 3 GiB is stopped.
constexpr char caseSanitizerOptions[] =
    "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2048:hard_rss_limit_mb=3072:"
    "allow_user_segv_handler=0:handle_abort=1:handle_sigill=1:handle_sigfpe=1";

struct Arguments {
  uint32_t seed = 1;
  uint64_t cases = 0;
  uint64_t minutes = 0;
  uint64_t jobs = 1;
  uint64_t timeoutSeconds = 20;
  uint64_t reduceSeconds = 120;
  std::string findings = FUZZ_FINDINGS_DIRECTORY;
  std::string known = FUZZ_KNOWN_FINDINGS;
  std::vector<std::string> rest;
};

bool number(const std::string& text, uint64_t* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

struct ValuedOption {
  const char* name;
  bool (*take)(Arguments&, const std::string&);
};
constexpr ValuedOption valuedOptions[] = {
    {"--seed",
     [](Arguments& a, const std::string& v) {
       uint64_t n = 0;
       bool sound = number(v, &n) && n <= UINT32_MAX;
       a.seed = uint32_t(n);
       return sound;
     }},
    {"--cases", [](Arguments& a, const std::string& v) { return number(v, &a.cases); }},
    {"--minutes", [](Arguments& a, const std::string& v) { return number(v, &a.minutes); }},
    {"--jobs", [](Arguments& a, const std::string& v) { return number(v, &a.jobs) && a.jobs > 0; }},
    {"--timeout",
     [](Arguments& a, const std::string& v) { return number(v, &a.timeoutSeconds) && a.timeoutSeconds > 0; }},
    {"--reduce-seconds", [](Arguments& a, const std::string& v) { return number(v, &a.reduceSeconds); }},
    {"--findings",
     [](Arguments& a, const std::string& v) {
       a.findings = v;
       return true;
     }},
    {"--known",
     [](Arguments& a, const std::string& v) {
       a.known = v;
       return true;
     }},
};

bool parseArguments(const std::vector<std::string>& args, Arguments* a) {
  for (size_t i = 0; i < args.size(); ++i) {
    const ValuedOption* option = nullptr;
    for (const ValuedOption& o : valuedOptions)
      if (args[i] == o.name) option = &o;
    if (!option) {
      a->rest.push_back(args[i]);
      continue;
    }
    if (i + 1 == args.size() || !option->take(*a, args[++i])) return false;
  }
  return true;
}

FuzzSettings settingsOf(const Arguments& a) { return {std::chrono::milliseconds(a.timeoutSeconds * 1000)}; }

void say(const std::string& line) {
  std::printf("fuzz: %s\n", line.c_str());
  std::fflush(stdout);
}

// The cases a worker tried and the cases of each signature.
struct Tally {
  uint64_t sources = 0;
  uint64_t units = 0;
  std::map<std::string, uint64_t> bySignature;

  void add(const Tally& t) {
    sources += t.sources;
    units += t.units;
    for (const auto& [signature, n] : t.bySignature) bySignature[signature] += n;
  }
  std::string text() const {
    std::string out = std::to_string(sources) + " " + std::to_string(units) + "\n";
    for (const auto& [signature, n] : bySignature) out += std::to_string(n) + " " + signature + "\n";
    return out;
  }
  static Tally parse(const std::string& text) {
    Tally t;
    std::istringstream in(text);
    in >> t.sources >> t.units;
    uint64_t n = 0;
    for (std::string signature; in >> n && std::getline(in >> std::ws, signature);)
      t.bySignature[signature] += n;
    return t;
  }
};

struct Run {
  Arguments args;
  std::map<std::string, std::string> known;
  Clock::time_point deadline;
};

bool caseRemains(const Run& run, uint64_t number) {
  return run.args.cases ? number < run.args.cases : Clock::now() < run.deadline;
}

// Reduces a finding that the folder does not hold yet and keeps it there.
void keepReduced(const Run& run, const FuzzCase& c, const std::string& signature, const CaseRun& gave) {
  FuzzSettings settings = settingsOf(run.args);
  FuzzCase kept = c;
  CaseRun keptGave = gave;
  if (run.args.reduceSeconds) {
    FuzzCase reduced =
        reduceCase(c, signature, settings, Clock::now() + std::chrono::seconds(run.args.reduceSeconds));
    CaseRun again = runFuzzCase(reduced, settings);
    if (findingSignature(again) == signature) {
      kept = reduced;
      keptGave = again;
    }
  }
  keepFinding(run.args.findings, signature, kept, keptGave);
}

// Cases worker, worker + jobs, worker + 2 jobs ...
Tally work(const Run& run, uint64_t worker) {
  Tally tally;
  CaseMaker maker(run.args.seed);
  FuzzSettings settings = settingsOf(run.args);
  std::set<std::string> seen;
  for (uint64_t number = worker; caseRemains(run, number); number += run.args.jobs) {
    FuzzCase c = maker.make(number);
    CaseRun gave = runFuzzCase(c, settings);
    ++(c.wcode ? tally.units : tally.sources);
    std::string signature = findingSignature(gave);
    if (signature.empty()) continue;
    ++tally.bySignature[signature];
    if (!seen.insert(signature).second) continue;
    bool known = run.known.count(signature) != 0;
    say("case " + std::to_string(number) + ": " + signature + (known ? " (known)" : " (new)"));
    if (!findingKept(run.args.findings, signature) && claimFinding(run.args.findings, signature))
      keepReduced(run, c, signature, gave);
  }
  return tally;
}

// The workers run as processes of their own, each with its share of the case numbers;
// their tallies come back through files.
Tally workInParallel(const Run& run) {
  if (run.args.jobs == 1) return work(run, 0);
  TempDirectory tallies;
  std::vector<pid_t> workers;
  for (uint64_t w = 0; w < run.args.jobs; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      std::ofstream(tallies.path() + "/" + std::to_string(w)) << work(run, w).text();
      std::fflush(stdout);
      _exit(0);
    }
    workers.push_back(pid);
  }
  Tally total;
  for (size_t w = 0; w < workers.size(); ++w) {
    int status = 0;
    waitpid(workers[w], &status, 0);
    total.add(Tally::parse(fileText(tallies.path() + "/" + std::to_string(w))));
  }
  return total;
}

constexpr const char* kinds[] = {"sanitizer", "exception", "timeout", "signal", "internal", "exit"};

// The figures of the run, and whether every finding is a known one.
bool report(const Run& run, const Tally& t, std::chrono::seconds took) {
  say(std::to_string(t.sources + t.units) + " cases: " + std::to_string(t.sources) + " C sources, " +
      std::to_string(t.units) + " W-code units (run seed " + std::to_string(run.args.seed) + ", " +
      std::to_string(run.args.jobs) + " jobs, " + std::to_string(took.count()) + " s)");
  std::map<std::string, uint64_t> byKind;
  uint64_t findings = 0;
  for (const auto& [signature, n] : t.bySignature) {
    byKind[kindOf(signature)] += n;
    findings += n;
  }
  std::string kindsLine;
  for (const char* k : kinds)
    kindsLine += std::string(kindsLine.empty() ? "" : ", ") + k + " " + std::to_string(byKind[k]);
  say(std::to_string(findings) + " cases gave findings: " + kindsLine);
  uint64_t fresh = 0;
  for (const auto& [signature, n] : t.bySignature) {
    bool known = run.known.count(signature) != 0;
    fresh += !known;
    say("  " + std::to_string(n) + (known ? " known " : " NEW   ") + signature + "  [" +
        findingSlug(signature) + "]");
  }
  if (fresh)
    say(std::to_string(fresh) + " findings are not in " + run.args.known + "; their reproducers are in " +
        run.args.findings);
  return fresh == 0;
}

bool readKnown(const Arguments& a, std::map<std::string, std::string>* known) {
  std::string error;
  if (readKnownFindings(a.known, known, &error)) return true;
  say(error);
  return false;
}

int runCommand(const Arguments& a) {
  Run run{a, {}, {}};
  if (!readKnown(a, &run.known)) return 2;
  if (!a.cases && !a.minutes) run.args.cases = 100;
  run.deadline = Clock::now() + std::chrono::minutes(a.minutes);
  auto start = Clock::now();
  removeClaims(a.findings);
  Tally t = workInParallel(run);
  removeClaims(a.findings);
  return report(run, t, std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start)) ? 0 : 1;
}

int replayCommand(const Arguments& a) {
  std::map<std::string, std::string> known;
  std::vector<KeptFinding> kept;
  std::string error;
  if (!readKnown(a, &known)) return 2;
  if (!readKeptFindings(a.findings, &kept, &error)) {
    say(error);
    return 2;
  }
  int unknown = 0;
  for (const KeptFinding& k : kept) {
    std::string now = judgeCase(k.reproducer, settingsOf(a));
    std::string state = now == k.signature ? "still gives it"
                        : now.empty()      ? "no longer found"
                                           : "now gives " + now;
    bool listed = now.empty() || known.count(now);
    unknown += !listed;
    say(k.file + ": " + state + (listed ? "" : " (not a known finding)"));
  }
  say(std::to_string(kept.size()) + " kept findings, " + std::to_string(unknown) + " not known");
  return unknown ? 1 : 0;
}

int caseCommand(const Arguments& a) {
  if (a.rest.empty()) return 2;
  FuzzCase c;
  if (!readReproducer(a.rest[0], &c)) return 2;
  c.options.assign(a.rest.begin() + 1, a.rest.end());
  std::string signature = judgeCase(c, settingsOf(a));
  std::printf("%s\n", signature.empty() ? "sound" : signature.c_str());
  return 0;
}

// Reduces kept findings again (those named, or all) with this command's time limits; a
// smaller reproducer that still gives the signature takes the place of the kept one.
int reduceCommand(const Arguments& a) {
  std::vector<KeptFinding> kept;
  std::string error;
  if (!readKeptFindings(a.findings, &kept, &error)) {
    say(error);
    return 2;
  }
  Run run{a, {}, {}};
  for (const KeptFinding& k : kept) {
    if (!a.rest.empty() && std::find(a.rest.begin(), a.rest.end(), k.file) == a.rest.end()) continue;
    CaseRun gave = runFuzzCase(k.reproducer, settingsOf(a));
    bool shows = findingSignature(gave) == k.signature;
    if (shows) keepReduced(run, k.reproducer, k.signature, gave);
    say(k.file + (shows ? ": reduced" : ": does not give its finding now"));
  }
  return 0;
}

struct Command {
  const char* name;
  int (*run)(const Arguments&);
};
constexpr Command commands[] = {{"run", runCommand}, {"replay", replayCommand}, {"case", caseCommand},
                               {"reduce", reduceCommand}};

}  // namespace

int main(int argc, char** argv) {
  setenv("ASAN_OPTIONS", caseSanitizerOptions, 1);
  setenv("UBSAN_OPTIONS", "print_stacktrace=1", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  Arguments a;
  for (const Command& c : commands)
    if (!args.empty() && args[0] == c.name && parseArguments({args.begin() + 1, args.end()}, &a))
      return c.run(a);
  std::fputs(
      "usage: fuzz run [--seed N] [--cases N | --minutes M] [--jobs N] [--timeout S] [--reduce-seconds S]\n"
      "                [--findings DIR] [--known FILE]\n"
      "       fuzz replay [--findings DIR] [--known FILE] [--timeout S]\n"
      "       fuzz case FILE.c|FILE.wcode [OPTION...]\n"
      "       fuzz reduce [--timeout S] [--reduce-seconds S] [--findings DIR] [NAME...]\n",
      stderr);
  return 2;
}
