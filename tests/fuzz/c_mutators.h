// The mutators of C sources: each makes one seeded change to a source, from byte flips
// to mild changes that keep a program valid so that it reaches the back end.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "random_choices.h"

// Where a token lies in a C text, roughly as the scanner sees it (comments are space).
struct CToken {
  size_t begin = 0;
  size_t end = 0;
  bool inDirective = false;  // on a line that starts with '#'
};
std::vector<CToken> cTokens(std::string_view text);

// What a mutator may draw on besides the text: the other seeds, for splices.
struct CMutationInput {
  const std::vector<std::string>& seeds;
  RandomChoices& random;
};

struct CMutator {
  const char* name;
  bool keepsProgramValid;  // mostly: a program stays a program
  // Changes the text; false when the text has nothing it can change.
  bool (*apply)(std::string& text, CMutationInput& input);
};
extern const std::span<const CMutator> cMutators;

// One to three mutations of the seed; the names of the mutators applied go to applied.
std::string mutateCSource(const std::string& seed, CMutationInput& input, std::vector<std::string>* applied);
