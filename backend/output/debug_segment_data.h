// The data of the two debug segments, $$SYMBOLS and $$TYPES: their LEDATA32 records with
// fixups and label differences, kept in a buffer of their own until the module end.
#pragma once

// At the module end: every label difference and reference of the debug records resolved,
// and the records still in the debug buffer written to the temporary record file.
void finishDebugSegmentData();
// Back to the state at program start, for the tests.
void resetDebugSegmentData();
