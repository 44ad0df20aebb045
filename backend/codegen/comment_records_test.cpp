// Comment texts become COMENT record images: a record holds up to 255 text bytes, a text
// that does not fit the open record opens a new one, chunks change between records, and
// the last record stays open for the object writer.
#include "codegen/comment_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/messages.h"

namespace {

class CommentRecordsTest : public testing::Test {
 protected:
  void SetUp() override {
    resetCommentRecords();
    highestSeverity = 0;
  }
  void TearDown() override { resetCommentRecords(); }

  static void append(const std::string& text) {
    appendCommentRecord(text.data(), int16_t(text.size()), 0);
  }
  static int recordCount() { return commentRecords.highestIndex + 1; }
  static bool isLast(int i) { return i == commentRecords.highestIndex; }
  static int textLength(int i) {
    const uint8_t* image = commentRecords.images[i];
    return isLast(i) ? commentRecords.lastTextCount : (image[1] | image[2] << 8) - 3;
  }
  static std::string text(int i) {
    const uint8_t* image = commentRecords.images[i];
    return std::string(reinterpret_cast<const char*>(image + 5), size_t(textLength(i)));
  }
  // A closed record: its header, its length field and the checksum byte after the text.
  static void expectClosedImage(int i) {
    const uint8_t* image = commentRecords.images[i];
    EXPECT_EQ(image[0], 0x88);
    EXPECT_EQ(image[3], 0x80);
    EXPECT_EQ(image[4], 0xA4);
    if (!isLast(i)) {
      EXPECT_EQ(image[5 + textLength(i)], 0) << i;
    }
  }
};

TEST_F(CommentRecordsTest, TextsFillOneRecordUpTo255BytesAndOpenTheNextBeyond) {
  struct Case {
    std::vector<int> lengths;
    std::vector<int> recordLengths;
  };
  const Case cases[] = {
      {{0}, {}},
      {{1}, {1}},
      {{255}, {255}},
      {{200, 200}, {200, 200}},
      {{100, 155}, {255}},
      {{100, 156}, {100, 156}},
      {{0, 3, 0, 4}, {7}},
  };
  for (const Case& c : cases) {
    resetCommentRecords();
    std::string all;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      std::string piece(size_t(c.lengths[k]), char('a' + k));
      append(piece);
      all += piece;
    }
    ASSERT_EQ(recordCount(), int(c.recordLengths.size())) << c.lengths.size();
    std::string joined;
    for (int i = 0; i < recordCount(); ++i) {
      EXPECT_EQ(textLength(i), c.recordLengths[size_t(i)]) << i;
      expectClosedImage(i);
      joined += text(i);
    }
    EXPECT_EQ(joined, all);
  }
}

TEST_F(CommentRecordsTest, ALongerTextIsWarnedAboutAndCutTo255Bytes) {
  std::string long300(300, 'x');
  for (int k = 0; k < 300; ++k) long300[size_t(k)] = char('0' + k % 10);
  testing::internal::CaptureStdout();
  append(std::string(256, 'y'));
  append(long300);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("KJT4027"), std::string::npos) << out;
  EXPECT_EQ(highestSeverity, 4);
  ASSERT_EQ(recordCount(), 2);
  EXPECT_EQ(text(0), std::string(255, 'y'));
  EXPECT_EQ(text(1), long300.substr(0, 255));
  expectClosedImage(0);
}

TEST_F(CommentRecordsTest, RecordsGoOnInNewChunksAndTheListGrowsByThree) {
  // Three records of 255 bytes do not fit one chunk of 782 bytes: the third starts a new
  // one; the list's capacity goes 3, 6, 9 as records come.
  std::vector<std::string> texts;
  for (int k = 0; k < 8; ++k) texts.push_back(std::string(255, char('A' + k)));
  for (int k = 0; k < 8; ++k) {
    append(texts[size_t(k)]);
    EXPECT_EQ(commentRecords.highestUsableIndex, (k / 3 + 1) * 3 - 1) << k;
  }
  ASSERT_EQ(recordCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(text(i), texts[size_t(i)]) << i;
    expectClosedImage(i);
  }
  EXPECT_EQ(commentRecords.images[1], commentRecords.images[0] + 261);
  EXPECT_NE(commentRecords.images[2], commentRecords.images[1] + 261);
}

TEST_F(CommentRecordsTest, ATextThatFitsTheRecordButNotTheChunkOpensARecordInANewChunk) {
  append(std::string(255, 'a'));
  append(std::string(255, 'b'));
  append(std::string(200, 'c'));  // 727 bytes of the chunk used: 55 more fit the record, not the chunk
  append(std::string(55, 'd'));
  ASSERT_EQ(recordCount(), 4);
  EXPECT_EQ(text(2), std::string(200, 'c'));
  EXPECT_EQ(text(3), std::string(55, 'd'));
  expectClosedImage(2);
}

}  // namespace
