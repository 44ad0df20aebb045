// qwplain's answers to the seam's questions: none of the optional passes.
#include "base/back_end_seam.h"

// Answers no to the same fourteen questions as optimizing_seam.cpp, under the name qwplain. The
// choice of file at link time fixes the behaviour, so a question added to one file needs an answer
// in the other.
const char backEndName[] = "qwplain";

bool queuesProcedures() { return false; }
bool optionRecordsSetLevel() { return false; }
bool walksWithFullHandlers() { return false; }
bool expandsBuiltins() { return false; }
bool marksLoops() { return false; }
bool annotatesLiveValues() { return false; }
bool cleansAssignedCode() { return false; }
bool storesReadModifyWrite() { return false; }
bool evaluatesDiscardedValues() { return false; }
bool finishesFramesFully() { return false; }
bool sortsSwitchCases() { return false; }
bool groupsX87Operations() { return false; }
bool searchesMultiplySequences() { return false; }
bool writesZolModel() { return false; }
