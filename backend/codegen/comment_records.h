// The object file's comment records: texts that the W-code asks to place in the object
// file, packed into COMENT record images that the object writer copies out as they lie.
#pragma once
#include <cstdint>

// Image layout: 0x88, the length (text bytes + 3, little-endian), type 0x80, class 0xA4,
// the text (at most 255 bytes), checksum byte 0.
inline constexpr uint8_t COMMENT_RECORD_TYPE = 0x88, COMMENT_NO_PURGE = 0x80,
                         COMMENT_CLASS_EXECUTABLE_STRING = 0xA4;
inline constexpr int commentRecordHeaderBytes = 5;
inline constexpr int maxCommentTextBytes = 255;
// Images are built in arena chunks of this size, of which all but the last byte are used.
inline constexpr uint32_t commentChunkBytes = 783;

struct CommentRecords {
  uint8_t** images;            // one pointer per record image
  int16_t highestIndex;        // -1 while empty
  int16_t highestUsableIndex;  // -1 until the list is first allocated
  int32_t lastTextCount;       // text bytes of the last record, which stays open
  uint8_t* position;           // the next free byte of the current chunk
  uint8_t* chunkLast;          // the current chunk's last usable byte
};
extern CommentRecords commentRecords;

// Appends length bytes of comment text (kind: the INFO name record's kind, 0 or 1; every
// text goes into the same class). The last record's length and checksum are left for
// the object writer, which completes it from lastTextCount.
void appendCommentRecord(const char* text, int16_t length, int kind);

// Back to the state at program start, for the tests (chunks taken stay in the arena).
void resetCommentRecords();
