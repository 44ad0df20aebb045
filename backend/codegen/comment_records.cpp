/*
 * Packs comment texts into record images laid one after another in arena chunks, with a growing
 * list of pointers to them. An append extends the open record while the text fits both record and
 * chunk; otherwise it closes that record and opens another. All state sits in commentRecords, and
 * a record gets its length and checksum here only once a successor is needed.
 */
#include "codegen/comment_records.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/messages.h"

CommentRecords commentRecords{nullptr, -1, -1, 0, nullptr, nullptr};

namespace {

constexpr int16_t largestRecordIndex = INT16_MAX;

uint8_t*& openImage() { return commentRecords.images[commentRecords.highestIndex]; }

// Writes the open record's length and checksum byte; the next record follows it.
void closeOpenRecord() {
  if (commentRecords.highestIndex < 0) return;
  uint8_t* image = openImage();
  uint32_t length = uint32_t(commentRecords.lastTextCount) + 3;
  // The 3 counts the type, class and checksum bytes, so a full record stores 255 + 3 = 258 as 2,
  // then 1.
  image[1] = uint8_t(length & 0xFF);
  image[2] = uint8_t(length >> 8);
  *commentRecords.position++ = 0;
}

void takeChunk() {
  auto* chunk = static_cast<uint8_t*>(arenaAlloc(commentChunkBytes));
  commentRecords.position = chunk;
  commentRecords.chunkLast = chunk + commentChunkBytes - 2;
}

[[noreturn]] void listCannotGrow() {
  reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  backEndExit(16);
}

void growList() {
  if (commentRecords.highestUsableIndex > largestRecordIndex - 3) listCannotGrow();
  int32_t entries = commentRecords.highestUsableIndex + 4;
  void* grown = std::realloc(commentRecords.images, size_t(entries) * sizeof(uint8_t*));
  if (!grown) listCannotGrow();
  commentRecords.images = static_cast<uint8_t**>(grown);
  commentRecords.highestUsableIndex = int16_t(commentRecords.highestUsableIndex + 3);
}

void openRecord() {
  if (commentRecords.highestIndex == largestRecordIndex) listCannotGrow();
  ++commentRecords.highestIndex;
  if (commentRecords.highestIndex > commentRecords.highestUsableIndex) growList();
  uint8_t* image = commentRecords.position;
  // Set only after growList, since realloc may move the list and leave an earlier reference
  // dangling.
  openImage() = image;
  image[0] = COMMENT_RECORD_TYPE;
  image[3] = COMMENT_NO_PURGE;
  image[4] = COMMENT_CLASS_EXECUTABLE_STRING;
  commentRecords.position += commentRecordHeaderBytes;
  commentRecords.lastTextCount = 0;
}

// Whether length more bytes, and a new record's six when one is opened, fit the chunk.
bool chunkTakes(int length, bool opening) {
  if (!commentRecords.position) return length == 0;
  // The six are the old record's checksum and the new header's five bytes: with position at offset
  // 521, another 255-byte record would reach 782, past chunkLast at 781.
  return commentRecords.position + length + (opening ? 6 : 0) <= commentRecords.chunkLast;
}

}  // namespace

void appendCommentRecord(const char* text, int16_t length, int /*kind*/) {
  if (length > maxCommentTextBytes) {
    reportMessage(MOD_QWEMIT, msg::KJT4027, 6359, 0);
    length = maxCommentTextBytes;
  }
  if (length < 0) length = 0;
  bool opening = commentRecords.lastTextCount + length > maxCommentTextBytes;
  if (!chunkTakes(length, opening)) {
    // Closing comes before the chunk change because the checksum is written at position, which
    // must still point into the old chunk.
    closeOpenRecord();
    takeChunk();
    opening = true;
  } else if (opening) {
    closeOpenRecord();
  }
  if (opening) openRecord();
  if (length == 0) return;
  std::memcpy(commentRecords.position, text, size_t(length));
  commentRecords.position += length;
  commentRecords.lastTextCount += length;
}

void resetCommentRecords() {
  std::free(commentRecords.images);
  commentRecords = CommentRecords{nullptr, -1, -1, 0, nullptr, nullptr};
}
