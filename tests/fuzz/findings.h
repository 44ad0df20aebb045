// The findings of the fuzzer: the list of known ones, which are being mended and do not
// fail a run, and the corpus that keeps one reduced reproducer for each signature, with
// what it gave.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "fuzz_cases.h"

// "SIGNATURE -- reason" a line; '#' starts a comment line. False with the line that has
// no reason.
bool readKnownFindings(const std::string& path, std::map<std::string, std::string>* known,
                       std::string* error);

// The file name a signature's reproducer takes, without its extension.
std::string findingSlug(const std::string& signature);
bool findingKept(const std::string& directory, const std::string& signature);

// The workers of a run reduce each signature once: the first to claim it. A run removes
// the claims left in the folder when it starts and when it ends.
bool claimFinding(const std::string& directory, const std::string& signature);
void removeClaims(const std::string& directory);

// Keeps NAME.c or NAME.wcode (the three streams as wcode text) with NAME.found: the
// signature, the options, where the case came from and what it gave. A smaller
// reproducer of the signature that is kept already stays.
void keepFinding(const std::string& directory, const std::string& signature, const FuzzCase& c,
                 const CaseRun& gave);

// A reproducer file: NAME.c, or NAME.wcode with the three streams; false when it does
// not read.
bool readReproducer(const std::string& path, FuzzCase* c);

struct KeptFinding {
  std::string signature;
  std::string file;  // the reproducer's name
  FuzzCase reproducer;
};
// The corpus in name order; false with the name of a file that does not read.
bool readKeptFindings(const std::string& directory, std::vector<KeptFinding>* kept, std::string* error);
