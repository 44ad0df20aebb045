// The rounds of one mutation: one to three mutators of a table applied in turn.
#pragma once
#include <span>
#include <string>
#include <vector>

template <class Unit, class Input, class Mutator>
Unit mutateInRounds(const Unit& seed, Input& input, std::span<const Mutator> table,
                    std::vector<std::string>* applied) {
  Unit unit = seed;
  int rounds = input.random.chance(30) ? 2 + input.random.below(2) : 1;
  for (int round = 0; round < rounds; ++round) {
    // A mutator that finds nothing to change gives its turn to another.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const Mutator& mutator = table[size_t(input.random.below(int(table.size())))];
      if (!mutator.apply(unit, input)) continue;
      applied->push_back(mutator.name);
      break;
    }
  }
  return unit;
}
