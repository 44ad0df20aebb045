/* The sizes and offsets of the records that cross deliverables, as this build
   lays them out. */
#include "crt_records.h"
#include "test_output.h"

/* The text and the number come from one argument, so a label can't drift from what was measured:
   SIZE(FCB) becomes {"FCB", sizeof(FCB)}. */
#define SIZE(record) {#record, sizeof(record)}
/* The three adjacent literals join into one string: FIELD(FCB, next) becomes {"FCB.next",
   offsetof(FCB, next)}. The field must be one that offsetof accepts, so a bit-field can't be
   listed this way. */
#define FIELD(record, field) {#record "." #field, offsetof(record, field)}

/* The values are constants of the compilation, which is what lets them initialise a static table;
   a renamed or removed field stops the build instead of giving a wrong number. A size row comes
   before the offsets of the same record, but HandleFlagTable has offsets alone and fpos_t a size
   alone. The order of the rows is the order of the output, so a row moved here moves in the
   printed list too. */
static const struct {
  const char* name;
  unsigned long value;
} layout[] = {
    SIZE(RamSem),        FIELD(RamSem, event),           FIELD(RamSem, mutex),
    SIZE(CrtLocalData),  FIELD(CrtLocalData, errnoValue), FIELD(CrtLocalData, doserrnoValue),
    FIELD(CrtLocalData, strtokPosition), FIELD(CrtLocalData, asctimeBuffer), FIELD(CrtLocalData, tmBuffer),
    FIELD(CrtLocalData, tmpnamBuffer), FIELD(CrtLocalData, timeFlags), FIELD(CrtLocalData, explicitMessageBuffer),
    FIELD(CrtLocalData, errnoMessageBuffer), FIELD(CrtLocalData, cvtBuffer), FIELD(CrtLocalData, spareBuffer1),
    FIELD(CrtLocalData, spareBuffer2), FIELD(CrtLocalData, randSeed), FIELD(CrtLocalData, pendingSignals),
    FIELD(CrtLocalData, deferredReturn), FIELD(CrtLocalData, signalTable),
    SIZE(ThreadNode),    FIELD(ThreadNode, data),        FIELD(ThreadNode, next),
    SIZE(HeapHeader),    FIELD(HeapHeader, file),        FIELD(HeapHeader, lineLow),
    FIELD(HeapHeader, lineHigh), FIELD(HeapHeader, sideBits), FIELD(HeapHeader, sizeClass),
    FIELD(HeapHeader, depthFlags), FIELD(HeapHeader, magic),
    SIZE(CodeRange),     FIELD(CodeRange, end),          FIELD(CodeRange, functionId), FIELD(CodeRange, flags),
    SIZE(fpos_t),
    SIZE(TimeZoneRecord), FIELD(TimeZoneRecord, standardName), FIELD(TimeZoneRecord, startMonth),
    FIELD(TimeZoneRecord, startTime), FIELD(TimeZoneRecord, shift), FIELD(TimeZoneRecord, daylightName),
    FIELD(HandleFlagTable, usableEntries), FIELD(HandleFlagTable, entry),
    SIZE(FCB),           FIELD(FCB, state),              FIELD(FCB, ungetCount), FIELD(FCB, ungetBytes),
    FIELD(FCB, lastOp),  FIELD(FCB, lock),               FIELD(FCB, handle),     FIELD(FCB, next),
    FIELD(FCB, fileName), FIELD(FCB, textMode),          FIELD(FCB, pendingByte), FIELD(FCB, access),
    FIELD(FCB, sideBuffer), FIELD(FCB, flags),           FIELD(FCB, bufferBase), FIELD(FCB, memOffset),
    SIZE(AtexitTable),   FIELD(AtexitTable, capacity),   FIELD(AtexitTable, functions),
    SIZE(GlobalBlock),   FIELD(GlobalBlock, stamp),      FIELD(GlobalBlock, tempNameSem),
    FIELD(GlobalBlock, timeZoneSeconds), FIELD(GlobalBlock, tempNameCounter), FIELD(GlobalBlock, libraryFlags),
    FIELD(GlobalBlock, envSem), FIELD(GlobalBlock, envVector), FIELD(GlobalBlock, localeSem),
    FIELD(GlobalBlock, localeState), FIELD(GlobalBlock, signalTable), FIELD(GlobalBlock, atexitTable),
    FIELD(GlobalBlock, dbcsTable), FIELD(GlobalBlock, streamListSem), FIELD(GlobalBlock, streamList),
    FIELD(GlobalBlock, memFileSem), FIELD(GlobalBlock, memFileList), FIELD(GlobalBlock, processInfo),
    FIELD(GlobalBlock, threadList), FIELD(GlobalBlock, threadListSem), FIELD(GlobalBlock, consoleSem),
    FIELD(GlobalBlock, consoleState), FIELD(GlobalBlock, umaskSem), FIELD(GlobalBlock, umaskValue),
};

/* The bound is taken from the table itself, so an added row is printed without a change here.
   Sizes and offsets are small enough that the cast to long keeps their values. */
int main(void) {
  for (unsigned i = 0; i < sizeof layout / sizeof layout[0]; ++i) sayValue(layout[i].name, (long)layout[i].value);
  return 0;
}
