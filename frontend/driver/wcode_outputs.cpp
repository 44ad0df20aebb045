/*
 * Keeps the three W-code streams in one table, opens them together, passes bytes on by stream
 * index and ends them with closing records. Pending records are written only once all three
 * streams are open. Closing puts an end record on each open stream, preceded on the data stream by
 * one that tells whether a main was defined.
 */
#include "driver/wcode_outputs.h"

#include "driver/driver_import.h"
#include "driver/frontend_main.h"
#include "driver/wcode_streams.h"
#include "preprocessor/source_files.h"
#include "wcode_format.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

WcodeStreamTable wcodeStreamTable;

namespace {

constexpr FileNameSlot streamSlots[3] = {FN_CODE_STREAM, FN_SYMBOL_STREAM, FN_DATA_STREAM};
constexpr uint32_t streamBlockSize = 65536;
constexpr uint8_t mainDefinedType = 1;
constexpr uint8_t noMainType = 2;

WcodeListNode* eofRecord() { return makeInt2Record(OP_EOF, currentLine(), 0); }

}  // namespace

bool openWcodeOutputs() {
  bool sharedMemory = !optionRecord.on(OPT_Fd);
  for (int i = 0; i < 3; ++i)
    wcodeStreamTable.streams[i] =
        openOutputStream(driverFileNames.name(streamSlots[i]), sharedMemory, streamBlockSize);
  for (WcodeOutputStream* stream : wcodeStreamTable.streams)
    if (!stream) return false;
  writePendingCodeRecords();
  return true;
}

void closeWcodeOutputs() {
  wcodeLists.streamsOpen = false;
  for (int i = 0; i < 3; ++i) {
    if (!wcodeStreamTable.streams[i]) continue;
    if (i == DATA_STREAM)
      writeWcodeList(i, makeTypeRecord(OP_BGN, frontEnd.mainDefined ? mainDefinedType : noMainType));
    writeWcodeList(i, eofRecord());
    WcodeOutputStream* stream = wcodeStreamTable.streams[i];
    // The slot is emptied before the close, so a failing close that leads back into
    // closeWcodeOutputs skips this stream instead of closing it twice.
    wcodeStreamTable.streams[i] = nullptr;
    closeOutputStream(stream);
  }
}

void writeWcodeStream(int stream, const uint8_t* bytes, uint32_t length) {
  WcodeOutputStream* s = wcodeStreamTable.streams[stream];
  if (!s) return;
  writeOutputStream(bytes, length, s);
}
