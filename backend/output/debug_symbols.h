// The $$SYMBOLS records: one for every procedure, block, variable, typedef name and tag
// name that the W-code debug statements describe (TEST, BSCP, ESCP and TAG after the
// type definitions).
//
// Names of a block wait in that block's list until its BSCP, which writes the block
// record and then theirs, newest first; a file-scope name is written at once while the
// file-scope list is read (up to ENDP 2) and otherwise only announces the procedure whose
// BSCP of level 1 follows. Records are staged in 512 bytes together with their fixups
// (an offset, or without a symbol the selector of the symbol before) and label
// differences (a block's or procedure's length, measured between a start and an end
// label); block boundaries get PLAB markers in the procedure's instruction list, so the
// lengths are those of the code finally encoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct WcodeNode;
struct SymbolEntry;
struct BlockTextRecord;

inline constexpr size_t symbolStagingLimit = 511;

void* debugTest(WcodeNode* node);
void* debugBscp(WcodeNode* node);
void* debugEscp(WcodeNode* node);
void* debugTag(WcodeNode* node);
void emitSymbolRecord(const BlockTextRecord& block);
void appendSymbolRecord(std::vector<uint8_t> record, SymbolEntry* symbol);

// The debug operators' generators in codegenHandlers, and the reader hooks.
void registerDebugGenerators();
void resetDebugSymbols();
