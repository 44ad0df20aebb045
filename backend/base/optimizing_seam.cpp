// qwopt's answers to the seam's questions: every pass is there.
#include "base/back_end_seam.h"

// Answers yes to fourteen questions about optional work, under the name qwopt. The answers are
// constants, and plain_seam.cpp defines the same functions, so one program can link just one of
// the two files.
const char backEndName[] = "qwopt";

bool queuesProcedures() { return true; }
bool optionRecordsSetLevel() { return true; }
bool walksWithFullHandlers() { return true; }
bool expandsBuiltins() { return true; }
bool marksLoops() { return true; }
bool annotatesLiveValues() { return true; }
bool cleansAssignedCode() { return true; }
bool storesReadModifyWrite() { return true; }
bool evaluatesDiscardedValues() { return true; }
bool finishesFramesFully() { return true; }
bool sortsSwitchCases() { return true; }
bool groupsX87Operations() { return true; }
bool searchesMultiplySequences() { return true; }
bool writesZolModel() { return true; }
