/*
 * Checks the framing of W-code records and the mutators built on it, starting from the streams of
 * a real fixture. The framing test damages a record by hand and counts the pieces. The mutator
 * tests run over a range of random seeds, first each mutator alone and then whole mutations made
 * twice.
 */
#include "wcode_mutators.h"

#include <gtest/gtest.h>

#include <string_view>

#include "byte_access.h"
#include "e2e_test_support.h"
#include "wcode_text.h"

namespace {

// The unit of a back-end fixture, whose text holds the code, symbol and data streams.
WcodeUnit fixtureUnit() {
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  std::string text = fileText(FUZZ_TESTS_DIRECTORY "/backend_code/address_sums.wcode");
  EXPECT_TRUE(buildWcodeStreams(text, &streams, &error)) << error.message;
  EXPECT_EQ(streams.size(), 3u);
  // Keeps the three indexes below valid even when the expectation on the size has failed, as
  // EXPECT_EQ does not stop the function.
  streams.resize(3);
  // The text gives code, symbols and data, while a unit holds symbols, data and code.
  return {streams[1], streams[2], streams[0]};
}

TEST(FuzzWcodeRecords, LengthWordsFrameTheRecordsAndWhatFramesNoneIsOnePiece) {
  WcodeBytes stream = fixtureUnit()[2];
  std::vector<WcodeBytes> records = wcodeRecords(stream);
  ASSERT_GT(records.size(), 2u);
  EXPECT_EQ(joinedRecords(records), stream);
  WcodeBytes first = records[0];

  // The length word still gives the full size, one more than the bytes left, so the whole cut
  // record is one piece.
  WcodeBytes cut(first.begin(), first.end() - 1);
  WcodeBytes tooShort = first;
  // The intact record appended next is not found again: once a length is too short, everything to
  // the end belongs to the last piece.
  storeU16(tooShort.data(), 2);
  tooShort.insert(tooShort.end(), first.begin(), first.end());
  struct Case {
    const char* name;
    WcodeBytes stream;
    size_t pieces;
    size_t lastPiece;
  };
  const Case cases[] = {
      {"a record cut short", cut, 1, cut.size()},
      {"three bytes after a record",
       [&] {
         WcodeBytes s = first;
         // Read as a length, the first two of these bytes exceed 3 in either byte order.
         s.insert(s.end(), {1, 2, 3});
         return s;
       }(),
       2, 3},
      {"a length below the header", tooShort, 1, tooShort.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WcodeBytes> pieces = wcodeRecords(c.stream);
    ASSERT_EQ(pieces.size(), c.pieces);
    EXPECT_EQ(pieces.back().size(), c.lastPiece);
    EXPECT_EQ(joinedRecords(pieces), c.stream);
  }
}

// Only the byte flips and the cuts may leave bytes that frame no record; the other
// mutators move, copy or change whole records and keep their length words.
TEST(FuzzWcodeMutators, RecordMutatorsKeepEveryRecordFramed) {
  const WcodeUnit seed = fixtureUnit();
  for (const WcodeMutator& m : wcodeMutators) {
    std::string_view name = m.name;
    if (name == "byte flip" || name == "cut") continue;
    for (uint32_t choice = 1; choice <= 20; ++choice) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(choice));
      RandomChoices random(choice);
      // The seed is its own donor, so a splice has records to take.
      WcodeMutationInput input{[&](RandomChoices&) { return &seed; }, random};
      WcodeUnit unit = seed;
      // The fixture must offer something to each mutator tested here, or this fails before the
      // framing is checked.
      ASSERT_TRUE(m.apply(unit, input));
      for (const WcodeBytes& stream : unit)
        for (const WcodeBytes& record : wcodeRecords(stream))
          EXPECT_EQ(loadU16(record.data()), record.size());
    }
  }
}

TEST(FuzzWcodeMutators, TheSameChoicesMakeTheSameMutation) {
  const WcodeUnit seed = fixtureUnit();
  for (uint32_t choice = 1; choice <= 40; ++choice) {
    WcodeUnit made[2];
    std::vector<std::string> applied[2];
    for (int i = 0; i < 2; ++i) {
      // Each of the two runs needs a new generator from the same number, since the first run uses
      // up draws.
      RandomChoices random(choice);
      WcodeMutationInput input{[&](RandomChoices&) { return &seed; }, random};
      made[i] = mutateWcodeUnit(seed, input, &applied[i]);
    }
    EXPECT_EQ(made[0], made[1]);
    EXPECT_EQ(applied[0], applied[1]);
    EXPECT_FALSE(applied[0].empty());
  }
}

}  // namespace
