/*
 * Makes damaged variants of a W-code unit by small random changes. Most mutators split one stream
 * into records with wcodeRecords, edit the list and join it again, while byte flips and cuts work
 * on the raw bytes. Choices are drawn from the RandomChoices in the input, so their order decides
 * the result: an added or moved draw changes what a given seed produces. The table at the end
 * lists the mutators, and mutateWcodeUnit hands it to mutateInRounds.
 */
#include "wcode_mutators.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "byte_access.h"
#include "mutation_rounds.h"
#include "wcode_format.h"

// Each pass takes at least one byte, so the loop ends on damaged input too, and joining the pieces
// gives back the same bytes. With 10 bytes left and a length word of 12, the last piece is those
// 10 bytes.
std::vector<WcodeBytes> wcodeRecords(const WcodeBytes& stream) {
  std::vector<WcodeBytes> records;
  size_t offset = 0;
  while (offset < stream.size()) {
    size_t remaining = stream.size() - offset;
    // A rest shorter than a header gets length 0 without its length word being read, and the next
    // line then makes it one piece.
    size_t length = remaining < wcodeHeaderSize ? 0 : loadU16(stream.data() + offset);
    if (length < wcodeHeaderSize || length > remaining) length = remaining;
    records.emplace_back(stream.begin() + long(offset), stream.begin() + long(offset + length));
    offset += length;
  }
  return records;
}

WcodeBytes joinedRecords(const std::vector<WcodeBytes>& records) {
  WcodeBytes stream;
  for (const WcodeBytes& r : records) stream.insert(stream.end(), r.begin(), r.end());
  return stream;
}

namespace {

using Records = std::vector<WcodeBytes>;

// A stream of the unit that holds at least the given number of records, or null.
WcodeBytes* pickStream(WcodeUnit& unit, RandomChoices& random, size_t records = 1) {
  // An empty stream has no records, so it is not usable even for the default of one. Callers can
  // therefore draw an index into the stream they get.
  std::vector<WcodeBytes*> usable;
  for (WcodeBytes& s : unit)
    if (wcodeRecords(s).size() >= records) usable.push_back(&s);
  return usable.empty() ? nullptr : random.pick(usable);
}

// Runs the change on the records of a stream that has enough of them.
template <class Change>
bool changeRecords(WcodeUnit& unit, RandomChoices& random, size_t needed, Change change) {
  WcodeBytes* stream = pickStream(unit, random, needed);
  if (!stream) return false;
  Records records = wcodeRecords(*stream);
  // The change works on copies of the records; the stream is replaced once it has finished. The
  // result is true even if the change altered nothing, so a caller that cares must keep its own
  // flag.
  change(records);
  *stream = joinedRecords(records);
  return true;
}

size_t anyIndex(RandomChoices& random, size_t count) { return size_t(random.below(int(count))); }

bool flipBytes(WcodeUnit& unit, WcodeMutationInput& in) {
  WcodeBytes* stream = pickStream(unit, in.random);
  if (!stream) return false;
  const uint8_t telling[] = {0, 1, 0x7f, 0x80, 0xff};
  for (int n = 1 + in.random.below(4); n > 0; --n) {
    uint8_t& b = (*stream)[anyIndex(in.random, stream->size())];
    // Half the time one bit is flipped, otherwise the byte takes one of the telling values, which
    // may be the one it had. Length words can be hit as well.
    b = in.random.chance(50) ? uint8_t(b ^ (1 << in.random.below(8))) : in.random.pick(telling);
  }
  return true;
}

bool deleteRecords(WcodeUnit& unit, WcodeMutationInput& in) {
  return changeRecords(unit, in.random, 1, [&](Records& records) {
    size_t first = anyIndex(in.random, records.size());
    // One to three records go, fewer at the end of the stream: with 5 records, first 4 and a draw
    // of 2, the end is min(7, 5) = 5 and one record is deleted.
    size_t end = std::min(first + 1 + size_t(in.random.below(3)), records.size());
    records.erase(records.begin() + long(first), records.begin() + long(end));
  });
}

bool duplicateRecords(WcodeUnit& unit, WcodeMutationInput& in) {
  return changeRecords(unit, in.random, 1, [&](Records& records) {
    size_t first = anyIndex(in.random, records.size());
    size_t end = std::min(first + 1 + size_t(in.random.below(4)), records.size());
    // The run is copied first because inserting into records moves its elements and would
    // invalidate iterators into it.
    Records run(records.begin() + long(first), records.begin() + long(end));
    const int times[] = {1, 1, 2, 100};
    for (int t = in.random.pick(times); t > 0; --t)
      records.insert(records.begin() + long(end), run.begin(), run.end());
  });
}

bool swapRecords(WcodeUnit& unit, WcodeMutationInput& in) {
  return changeRecords(unit, in.random, 2, [&](Records& records) {
    // Both draws may give the same index, and then the order stays as it was.
    std::swap(records[anyIndex(in.random, records.size())], records[anyIndex(in.random, records.size())]);
  });
}

// A run of records from the same stream of another unit.
bool spliceRecords(WcodeUnit& unit, WcodeMutationInput& in) {
  const WcodeUnit* other = in.donor(in.random);
  if (!other) return false;
  // The same index serves both units, so symbols go to symbols, data to data and code to code.
  size_t which = anyIndex(in.random, unit.size());
  Records donor = wcodeRecords((*other)[which]);
  if (donor.empty()) return false;
  Records records = wcodeRecords(unit[which]);
  size_t first = anyIndex(in.random, donor.size());
  size_t end = std::min(first + 1 + size_t(in.random.below(8)), donor.size());
  // The count is one more than the records, so the run can also go after the last one, or into an
  // empty stream at 0.
  records.insert(records.begin() + long(anyIndex(in.random, records.size() + 1)), donor.begin() + long(first),
                 donor.begin() + long(end));
  unit[which] = joinedRecords(records);
  return true;
}

bool cutStream(WcodeUnit& unit, WcodeMutationInput& in) {
  WcodeBytes* stream = pickStream(unit, in.random);
  if (!stream) return false;
  // The new size is below the old one, so at least one byte is lost and the stream may end up
  // empty.
  stream->resize(anyIndex(in.random, stream->size()));
  return true;
}

// A named operand of a record, with the format that places it.
struct FieldPlace {
  // Points into the list given to fieldsOf, so it holds only while that list is neither resized
  // nor reordered.
  WcodeBytes* record;
  const WcodeField* field;
};

std::vector<FieldPlace> fieldsOf(Records& records) {
  std::vector<FieldPlace> places;
  for (WcodeBytes& r : records)
    if (const WcodeFormatInfo* format = wcodeValidRecordFormat(r.data(), r.size()))
      for (int f = 0; f < format->fieldCount; ++f) places.push_back({&r, &format->fields[f]});
  return places;
}

bool changeField(WcodeUnit& unit, WcodeMutationInput& in) {
  // Set only when a field is stored, since changeRecords also reports true for a stream in which
  // no record has a valid format.
  bool changed = false;
  changeRecords(unit, in.random, 1, [&](Records& records) {
    std::vector<FieldPlace> places = fieldsOf(records);
    if (places.empty()) return;
    FieldPlace place = in.random.pick(places);
    int64_t old = loadWcodeField(place.record->data(), *place.field);
    // Values at the edges of 8, 16 and 32 bits, and neighbours of the old one: an old value of 5
    // adds 6, 4 and 10.
    const int64_t values[] = {0,         1,          -1,      2,       0x7f,    0x80,
                              0xff,      0x7fff,     0x8000,  0xffff,  0x10000, INT32_MAX,
                              INT32_MIN, UINT32_MAX, old + 1, old - 1, old * 2};
    storeWcodeField(place.record->data(), *place.field, in.random.pick(values));
    changed = true;
  });
  return changed;
}

// Another operator in a record; mostly one that pops and pushes as many values, so that
// the tree the reader builds keeps its shape.
bool changeOperator(WcodeUnit& unit, WcodeMutationInput& in) {
  return changeRecords(unit, in.random, 1, [&](Records& records) {
    WcodeBytes& record = records[anyIndex(in.random, records.size())];
    // A last piece too short for a header may have no opcode byte to change.
    if (record.size() < wcodeHeaderSize) return;
    // Byte 2 is the opcode. A damaged one can lie beyond the table, so the index is held to the
    // last entry.
    const WcodeOperatorInfo& old = wcodeOperators[std::min<size_t>(record[2], wcodeOperatorCount - 1)];
    std::vector<uint8_t> alike;
    for (uint8_t op = 0; op <= wcodeLastStreamOpcode; ++op)
      if (wcodeOperators[op].pops == old.pops && wcodeOperators[op].pushes == old.pushes) alike.push_back(op);
    // Only the opcode byte is written, so the length word in bytes 0 and 1 still frames the
    // record.
    record[2] =
        in.random.chance(75) ? in.random.pick(alike) : uint8_t(in.random.below(wcodeLastStreamOpcode + 1));
  });
}

// The tests pick out "byte flip" and "cut" by these names, so a renamed entry must be renamed
// there too.
constexpr WcodeMutator mutatorTable[] = {
    {"byte flip", flipBytes},
    {"record deletion", deleteRecords},
    {"record duplication", duplicateRecords},
    {"record swap", swapRecords},
    {"record splice", spliceRecords},
    {"cut", cutStream},
    {"field change", changeField},
    {"operator change", changeOperator},
};

}  // namespace

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const std::span<const WcodeMutator> wcodeMutators = mutatorTable;

WcodeUnit mutateWcodeUnit(const WcodeUnit& seed, WcodeMutationInput& input,
                          std::vector<std::string>* applied) {
  return mutateInRounds(seed, input, wcodeMutators, applied);
}
