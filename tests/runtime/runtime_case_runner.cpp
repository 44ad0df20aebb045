// Runs one case of the run-time libraries' tests: an i386 test program in an
// environment made from nothing, and compares what it did with the case.
//
//   runtime_case_runner CASE I386BIN MESSAGEDIR WORKDIR [FIXTUREDIR]
//
// A case file, one directive a line ('#' starts a comment line):
//   program NAME            the program; it runs as I386BIN/NAME_BUILD
//   builds MBS SBS          the builds to run, each against the same expectations (MBS)
//   args WORD...            its arguments; "..." makes one word of what it encloses
//   env NAME=VALUE          a variable beside LIBPATH, DPATH, TMP and TZ=UTC; @BIN@
//                           in the value stands for I386BIN, @WORK@ for the work folder
//   messages default|none|FILE   MQZ7.MSG from MESSAGEDIR (default), none, or the
//                           case folder's messages/FILE, in the program's DPATH
//   stdin file|pipe|pty [bytes] <<  standard input, the text of the block, from a
//                           file, a pipe or a pseudo-terminal (default: an empty file);
//                           with "bytes" the block's lines are joined without their line
//                           feeds and \r, \n, \xHH and \\ stand for their bytes
//   exit N                  the exit code (0)
//   stdout <<, stderr <<    the expected output (empty when not given); with "masked"
//                           before the "<<" each '#' stands for any hexadecimal digit
//   file NAME <<            a file that the program creates in its directory
//   fixture FILE [here]     FIXTUREDIR/FILE copied into the folder "locales" of the
//                           program's DPATH, or with "here" into its directory
//   peer                    stdout and the exit code must equal those of NAME_peer,
//                           the same source on the host's 32-bit C library
// A block is the lines up to one that is "<<"; each line ends with a line feed, and
// a "\r" at the end of a line stands for a carriage return before it.
// With MQZ7_UPDATE_GOLDEN=1 an output that differs from its block is written into the
// case file in its place (a masked block, the exit code and a peer's output excepted).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "golden_files.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  std::string program;
  std::vector<std::string> builds{"MBS"};
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string messages = "default";
  std::string stdinKind = "file";
  std::string stdinText;
  int exitCode = 0;
  std::string stdoutText;
  std::string stderrText;
  bool stdoutMasked = false;
  bool stderrMasked = false;
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, bool>> fixtures;  // FILE, whether in the program's directory
  bool peer = false;
};

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
  bool timedOut = false;
};

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "runtime_case_runner: " << what << "\n";
  std::exit(2);
}

std::string readBlock(std::istream& in, const std::string& file) {
  std::string text, line;
  while (std::getline(in, line)) {
    if (line == "<<") return text;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\r") == 0) line.replace(line.size() - 2, 2, "\r");
    text += line + "\n";
  }
  fail(file + ": a block without its closing <<");
}

// A "bytes" block: lines joined without their line feeds, escapes decoded.
std::string escapedBytes(const std::string& block, const std::string& file) {
  std::string bytes;
  for (size_t i = 0; i < block.size(); ++i) {
    char c = block[i];
    if (c == '\n') continue;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    char e = i + 1 < block.size() ? block[++i] : 0;
    if (e == 'r') bytes += '\r';
    else if (e == 'n') bytes += '\n';
    else if (e == '\\') bytes += '\\';
    else if (e == 'x' && i + 2 < block.size() && std::isxdigit((unsigned char)block[i + 1]) &&
             std::isxdigit((unsigned char)block[i + 2])) {
      bytes += static_cast<char>(std::stoi(block.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      fail(file + ": a bad escape in a bytes block");
    }
  }
  return bytes;
}

// Words separated by blanks; a double quote starts and ends a part of a word in
// which blanks count as characters.
std::vector<std::string> words(std::istream& in) {
  std::vector<std::string> list;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) list.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) list.push_back(word);
  return list;
}

Case readCase(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  Case c;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream rest(line);
    std::string directive;
    rest >> directive;
    if (directive == "program") rest >> c.program;
    else if (directive == "builds") c.builds = words(rest);
    else if (directive == "args") c.args = words(rest);
    else if (directive == "env") c.env.push_back(line.substr(4));
    else if (directive == "messages") rest >> c.messages;
    else if (directive == "stdin") {
      std::string form;
      rest >> c.stdinKind >> form;
      c.stdinText = readBlock(in, path);
      if (form == "bytes") c.stdinText = escapedBytes(c.stdinText, path);
    } else if (directive == "exit") rest >> c.exitCode;
    else if (directive == "stdout" || directive == "stderr") {
      std::string form;
      rest >> form;
      bool masked = form == "masked";
      (directive == "stdout" ? c.stdoutMasked : c.stderrMasked) = masked;
      (directive == "stdout" ? c.stdoutText : c.stderrText) = readBlock(in, path);
    }
    else if (directive == "file") {
      std::string name;
      rest >> name;
      c.files[name] = readBlock(in, path);
    } else if (directive == "fixture") {
      std::string name, where;
      rest >> name >> where;
      c.fixtures.emplace_back(name, where == "here");
    } else if (directive == "peer") c.peer = true;
    else fail(path + ": unknown directive " + directive);
  }
  if (c.program.empty()) fail(path + ": no program");
  return c;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads the program's stdout and stderr until both close, and feeds a pipe or a
// pseudo-terminal (whose side stays open until the program ends: closing it would
// hang the terminal up); gives up after a time limit.
Result collect(pid_t child, int outFd, int errFd, int inFd, const std::string& input, bool terminal) {
  Result r;
  size_t fed = 0;
  int keptOpen = -1;
  if (inFd >= 0 && input.empty() && !terminal) close(inFd), inFd = -1;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(fds, nfds_t(n), left) == 0) {
      r.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, input.data() + fed, input.size() - fed);
        if (w > 0) fed += size_t(w);
        if (w < 0 || fed == input.size()) {
          if (terminal) keptOpen = inFd;
          else close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == outFd;
      if (got > 0) {
        (isOut ? r.out : r.err).append(buffer, size_t(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        (isOut ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  int status = 0;
  waitpid(child, &status, 0);
  if (keptOpen >= 0) close(keptOpen);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

Result run(const Case& c, const std::string& program, const fs::path& work, const std::vector<std::string>& env) {
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) fail("pipe");
  int childIn = -1, feed = -1;
  if (c.stdinKind == "pipe") {
    if (pipe(inPipe) != 0) fail("pipe");
    childIn = inPipe[0];
    feed = inPipe[1];
  } else if (c.stdinKind == "pty") {
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) fail("openpty");
    childIn = slave;
    feed = master;
  } else {
    writeFile(work / "stdin.txt", c.stdinText);
    childIn = open((work / "stdin.txt").c_str(), O_RDONLY);
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the program's console is the case's alone
    dup2(childIn, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (chdir(work.c_str()) != 0) _exit(126);
    std::vector<char*> args, vars;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    execve(program.c_str(), args.data(), vars.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  close(childIn);
  return collect(child, outPipe[0], errPipe[0], feed, c.stdinText, c.stdinKind == "pty");
}

// Whether the text is the expected one, where a masked '#' takes any hexadecimal digit.
bool matches(const std::string& expected, const std::string& actual, bool masked) {
  return masked ? matchesMasked(expected, actual) : expected == actual;
}

std::string substituted(std::string value, const fs::path& bin, const fs::path& work) {
  for (const auto& [marker, replacement] : {std::pair<std::string, std::string>{"@BIN@", bin.string()},
                                            std::pair<std::string, std::string>{"@WORK@", work.string()}})
    for (size_t at = value.find(marker); at != std::string::npos; at = value.find(marker, at + replacement.size()))
      value.replace(at, marker.size(), replacement);
  return value;
}

bool same(const std::string& what, const std::string& expected, const std::string& actual, bool masked = false) {
  if (matches(expected, actual, masked)) return true;
  std::cerr << what << " differs.\n--- expected\n" << expected << "--- actual\n" << actual << "---\n";
  return false;
}

// The text as the lines of a block; false when a block cannot hold it (no line feed at
// its end, a line that is "<<" or that ends in the two characters "\r").
bool blockOf(const std::string& text, std::string* block) {
  if (!text.empty() && text.back() != '\n') return false;
  block->clear();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "<<" || (line.size() >= 2 && line.compare(line.size() - 2, 2, "\\r") == 0)) return false;
    if (!line.empty() && line.back() == '\r') line.replace(line.size() - 1, 1, "\\r");
    *block += line + "\n";
  }
  *block += "<<\n";
  return true;
}

// With the run writing the golden files, the expected text becomes the actual one where
// they differ; false when that cannot be (a masked block).
bool takeActual(const std::string& what, std::string& expected, const std::string& actual, bool masked,
                bool* changed) {
  if (!updatingGoldenFiles() || matches(expected, actual, masked)) return true;
  if (masked) {
    std::cerr << what << ": a masked block is not written; mend it by hand\n";
    return false;
  }
  expected = actual;
  *changed = true;
  return true;
}

// The case file's text with the case's output blocks in place of those it has, and
// those it lacks added at its end; false when an output cannot be written as a block.
bool caseTextWith(const std::string& original, const Case& c, std::string* text) {
  std::map<std::string, std::string> blocks;  // by directive line: "stdout", "file NAME"
  std::map<std::string, std::string> outputs{{"stdout", c.stdoutText}, {"stderr", c.stderrText}};
  for (const auto& [name, content] : c.files) outputs["file " + name] = content;
  for (const auto& [key, output] : outputs)
    if (!blockOf(output, &blocks[key])) return false;
  std::istringstream in(original);
  text->clear();
  enum { DIRECTIVES, KEPT_BLOCK, REPLACED_BLOCK } at = DIRECTIVES;
  for (std::string line; std::getline(in, line);) {
    if (at != DIRECTIVES) {
      if (at == KEPT_BLOCK) *text += line + "\n";
      if (line == "<<") at = DIRECTIVES;
      continue;
    }
    *text += line + "\n";
    if (line.empty() || line[0] == '#') continue;
    std::istringstream rest(line);
    std::string directive, word;
    rest >> directive >> word;
    if (directive == "stdin") at = KEPT_BLOCK;
    if (directive != "stdout" && directive != "stderr" && directive != "file") continue;
    std::string key = directive == "file" ? "file " + word : directive;
    *text += blocks[key];
    blocks.erase(key);
    at = REPLACED_BLOCK;
  }
  for (const auto& [key, block] : blocks)
    if (block != "<<\n") *text += key + " <<\n" + block;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) fail("usage: runtime_case_runner CASE I386BIN MESSAGEDIR WORKDIR [FIXTUREDIR]");
  fs::path fixtures = argc == 6 ? fs::absolute(argv[5]) : fs::path();
  fs::path casePath = fs::absolute(argv[1]);
  fs::path bin = fs::absolute(argv[2]), messages = fs::absolute(argv[3]), work = fs::absolute(argv[4]);
  Case c = readCase(casePath.string());
  bool ok = true, changed = false;
  for (const std::string& build : c.builds) {
    fs::remove_all(work);
    fs::create_directories(work / "tmp");
    fs::create_directories(work / "messages");
    fs::create_directories(work / "locales");
    for (const auto& [name, here] : c.fixtures)
      fs::copy_file(fixtures / name, (here ? work : work / "locales") / name);
    if (c.messages == "default") fs::copy_file(messages / "MQZ7.MSG", work / "messages" / "MQZ7.MSG");
    else if (c.messages != "none")
      fs::copy_file(casePath.parent_path() / "messages" / c.messages, work / "messages" / "MQZ7.MSG");
    std::vector<std::string> env{"LIBPATH=" + bin.string(), "DPATH=" + (work / "messages").string() + ";" + (work / "locales").string(),
                                 "TMP=" + (work / "tmp").string(), "TZ=UTC"};
    for (const std::string& variable : c.env) env.push_back(substituted(variable, bin, work));
    Result r = run(c, (bin / (c.program + "_" + build)).string(), work, env);
    std::string label = c.program + "_" + build + ": ";
    if (r.timedOut) {
      std::cerr << label << "did not end in time\n";
      ok = false;
      continue;
    }
    std::string expectedOut = c.stdoutText;
    int expectedExit = c.exitCode;
    if (c.peer) {
      Case peerCase = c;
      Result p = run(peerCase, (bin / (c.program + "_peer")).string(), work, env);
      expectedOut = p.out;
      expectedExit = p.exitCode;
    } else {
      ok &= takeActual(label + "standard output", c.stdoutText, r.out, c.stdoutMasked, &changed);
      expectedOut = c.stdoutText;
    }
    ok &= takeActual(label + "standard error", c.stderrText, r.err, c.stderrMasked, &changed);
    ok &= same(label + "standard output", expectedOut, r.out, c.stdoutMasked && !c.peer);
    ok &= same(label + "standard error", c.stderrText, r.err, c.stderrMasked);
    if (r.exitCode != expectedExit) {
      std::cerr << label << "exit code " << r.exitCode << ", expected " << expectedExit << "\n";
      ok = false;
    }
    for (auto& [name, text] : c.files) {
      if (!fs::exists(work / name)) {
        std::cerr << label << name << " was not created\n";
        ok = false;
      } else {
        std::string actual = readFile(work / name);
        takeActual(label + name, text, actual, false, &changed);
        ok &= same(label + name, text, actual);
      }
    }
  }
  if (changed) {
    std::string updated;
    if (!caseTextWith(readFile(casePath), c, &updated)) {
      std::cerr << casePath.string() << ": an output cannot be written as a block; mend the case by hand\n";
      return 1;
    }
    ok &= goldenText(casePath.string(), updated) == updated;
  }
  return ok ? 0 : 1;
}
