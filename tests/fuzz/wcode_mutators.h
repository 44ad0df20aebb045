// The mutators of W-code streams: bytes, whole records and the fields of a record, so
// that a mutated unit still frames as W-code often enough to reach the back end's later
// passes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "random_choices.h"

using WcodeBytes = std::vector<uint8_t>;
// A unit's streams in the order the back end reads them: symbols, data, code.
using WcodeUnit = std::array<WcodeBytes, 3>;

// The records of a stream as the length words frame them; bytes that frame no record
// (a length that is too short or runs past the end) are one last piece.
std::vector<WcodeBytes> wcodeRecords(const WcodeBytes& stream);
WcodeBytes joinedRecords(const std::vector<WcodeBytes>& records);

struct WcodeMutationInput {
  // The unit of another seed, for splices: made only when one needs it; null when the
  // seed that the choices pick gives none.
  std::function<const WcodeUnit*(RandomChoices&)> donor;
  RandomChoices& random;
};

struct WcodeMutator {
  const char* name;
  // Changes the unit; false when it has nothing this mutator can change.
  bool (*apply)(WcodeUnit& unit, WcodeMutationInput& input);
};
extern const std::span<const WcodeMutator> wcodeMutators;

// One to three mutations of the seed; the names of the mutators applied go to applied.
WcodeUnit mutateWcodeUnit(const WcodeUnit& seed, WcodeMutationInput& input,
                          std::vector<std::string>* applied);
