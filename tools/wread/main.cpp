// wread [--trees|--walked|--code|--assigned|--aliases] [-ON] SYMBOLS DATA CODE: runs the back end's reader on
// the three streams of a unit (files, or "shm:NAME" for blocks of named shared memory)
// and prints what it read: each node, or with --trees each procedure's blocks and
// statement trees, with --walked those trees as the optimizer hands them to code
// generation, with --code the instruction list code generation makes of each procedure,
// with --assigned that list after register assignment, each piece checked as it is
// assigned (a fault is a line "check: ...").
// wread --after PASS [-ON] SYMBOLS DATA CODE optimizes each procedure and prints its blocks
// after the named pass of the optimizer ("entry", "walk", "walk2", "postpass"; "all" after every
// pass), each node with its use and reference counts, flag word and stamp, each block with
// its register part, then the label counts; the tree invariants are checked after every
// pass.
// wread --loops [-ON] SYMBOLS DATA CODE optimizes each procedure and prints the flow graph
// and the loops that the loop passes leave (level 3, a procedure with a loop head).
// wread --aliases SYMBOLS DATA CODE reads the unit and prints, for every pair of named
// symbols, a line "alias A B" when a store through B may change A.
// The streams are copied into files of a fresh temporary directory, where the reader
// opens them.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codegen/code_generation.h"
#include "folding/integer_folding.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"
#include "optimizer/global_optimizer.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/tree_walk.h"
#include "read_report.h"
#include "reader/record_reader.h"
#include "stream_places.h"

namespace {

bool copyStream(const std::string& argument, const std::string& path) {
  StreamPlace place;
  WcodeBytes bytes;
  std::string message;
  if (!parseStreamPlace(argument, false, &place, &message) || !readStream(place, &bytes, &message)) {
    std::fprintf(stderr, "wread: %s\n", message.c_str());
    return false;
  }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return true;
}

// Every named symbol against every other, as the optimizer asks.
std::string aliasPairs() {
  std::vector<const SymbolEntry*> named;
  for (int32_t n = 1; n < symbolTable.indexCount; ++n)
    if (const SymbolEntry* s = symbolByNumber(n); s && s->name) named.push_back(s);
  std::string lines;
  for (const SymbolEntry* a : named)
    for (const SymbolEntry* b : named)
      if (mayAlias(a, b)) lines += std::string("alias ") + a->name + " " + b->name + "\n";
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const char* afterPass = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--after") == 0) {
    afterPass = argv[2];
    argc -= 2;
    argv += 2;
  }
  bool assigned = argc > 1 && std::strcmp(argv[1], "--assigned") == 0;
  bool code = assigned || (argc > 1 && std::strcmp(argv[1], "--code") == 0);
  bool walked = code || afterPass || (argc > 1 && std::strcmp(argv[1], "--walked") == 0);
  bool aliases = argc > 1 && std::strcmp(argv[1], "--aliases") == 0;
  bool loops = argc > 1 && std::strcmp(argv[1], "--loops") == 0;
  walked = walked || loops;
  bool trees = walked || (argc > 1 && std::strcmp(argv[1], "--trees") == 0);
  if ((trees && !afterPass) || aliases) {
    --argc;
    ++argv;
  }
  // The optimization level N (0 to 3) that the reader and the symbol table see: the
  // back end's default (3) unless given.
  if (argc == 5 && std::strlen(argv[1]) == 3 && std::strncmp(argv[1], "-O", 2) == 0 && argv[1][2] >= '0' &&
      argv[1][2] <= '3') {
    optLevel = uint8_t(argv[1][2] - '0');
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: wread [--trees|--walked|--code|--assigned|--aliases|--loops|--after PASS] [-O0|-O1|-O2|-O3] SYMBOLS DATA CODE (each a file or shm:NAME)\n");
    return 2;
  }
  char pattern[] = "/tmp/wread-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const std::string directory = pattern;
  const char* names[] = {"unit.wh", "unit.wi", "unit.w"};
  bool copied = true;
  for (int s = 0; s < 3 && copied; ++s) copied = copyStream(argv[s + 1], directory + "/" + names[s]);
  if (copied) {
    connectSymbolHooks();
    // Data is stored and listed as for an object file and an assembler listing.
    commandLineState.optionArgumentIndex[CL_O] = commandLineState.optionArgumentIndex[CL_A] = 1;
    if (walked) {
      registerIntegerFolders();
      registerWalkHandlers();
    }
    initSymbolTables();
    if (code) {
      registerCodeGenerators();
      initCodeEmission(nullptr, nullptr);
      initVirtualRegisters(optLevel);
      initCallGenerator(optLevel);
    }
    setenv("TMP", directory.c_str(), 1);
    initTreeReader(names[0], names[1], names[2], false);
  }
  // The opened streams stay readable; a fatal message may end the process in the
  // reader, so the directory goes now.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  if (!copied) return 2;
  std::string report = afterPass ? readPassesAndReport(afterPass)
                       : loops     ? readLoopsAndReport()
                       : code      ? readCodeAndReport(optimizeProcedure, assigned)
                       : trees     ? readTreesAndReport(walked ? optimizeProcedure : nullptr)
                                   : readAndReport();
  if (aliases) report = aliasPairs();
  std::fputs(report.c_str(), stdout);
  return 0;
}
