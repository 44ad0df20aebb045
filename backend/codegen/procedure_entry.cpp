#include "codegen/procedure_entry.h"

#include <unordered_set>
#include <vector>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/optimizer_utilities.h"
#include "optimizer/register_parameters.h"
#include "wcode_format.h"

ProcedureEntryState procedureEntryState;

namespace {

constexpr int maxLexicalLevel = 32;
constexpr uint32_t pageSize = 4096;
// Frames above this are probed by a loop, smaller ones by one touch a page.
constexpr uint32_t probeLoopThreshold = 16384;
constexpr int32_t probeLoopStart = -2049;
// The byte at a call's return address when a TEST EAX, descriptor follows the CALL.
constexpr int32_t descriptorTestOpcode = 0xA9;
// Procedure flags of the definition: arguments in memory, prototype.
// The global optimizer's count of parameter registers: general ones in the low bits.
constexpr uint8_t generalParameterCountMask = 0x0F;
// Rows of fixedRegisterNodes; storage class of parameters.
constexpr int fixedSsNode = 7, fixedDsNode = 8, fixedEsNode = 9;
constexpr uint16_t LINE_LEVEL = 60, LINE_HANDLER = 70, LINE_DISPLAY = 80, LINE_CONFLICT = 90, LINE_NO_PROCEDURE = 100;

[[noreturn]] void entryFailure(const msg::MessageId& message, uint16_t line, uint16_t sourceLine) {
  reportMessage(MOD_QWCALL2, message, line, sourceLine);
  backEndExit(16);
}

bool returnsThroughBuffer(const SymbolEntry* procedure) {
  return procedure->typeEntry && isAggregateDataType(procedure->typeEntry->dataType);
}
bool nested(const SymbolEntry* procedure) { return procedure->nestingLevel >= 2; }
bool calledFrom16Bit(const SymbolEntry* procedure) {
  return procedure->linkage == LINKAGE_CODE_FAR16_CDECL || procedure->linkage == LINKAGE_CODE_FAR16_PASCAL;
}
bool savesSegmentRegisters(const SymbolEntry* procedure) {
  return optionValues[OPTION_SAVE_SEGMENTS] != 0 && procedure->storageClass == STORAGE_EXTERNAL_DEFINITION;
}
// Parameters arrive in registers and a caller's descriptor tells which.
bool spillsRegisterArguments(const SymbolEntry* procedure) {
  return passesArgumentsInMemory(procedure);
}

// ---- Instructions ----

InstructionNode* appendPush(uint8_t kind1, FirstOperand operand) {
  InstructionNode* n = appendInstruction(OPC_PUSH, 0, kind1, operand, OPK_NONE, nullptr, nullptr, 0);
  n->operandSize = 4;
  return n;
}
InstructionNode* pushRegister(VirtualRegister* reg) { return appendPush(KIND1_REGISTER, FirstOperand(reg)); }
InstructionNode* pushImmediate(int32_t value) { return appendPush(KIND1_IMMEDIATE, FirstOperand(value)); }
// op reg, [base + displacement] (direction 0) or op [base + displacement], reg (1).
InstructionNode* registerMemory(uint8_t opcode, uint8_t direction, VirtualRegister* reg, VirtualRegister* base,
                                int32_t displacement) {
  return appendInstruction(opcode, direction, KIND1_REGISTER, FirstOperand(reg),
                           displacement ? OPK_BASE_DISP : OPK_BASE, nullptr, base, displacement);
}
// The absolute word FS:[0], the head of the exception-registration chain.
InstructionNode* chainHead(uint8_t opcode, uint8_t direction, uint8_t kind1, FirstOperand operand) {
  appendBare(OPC_FS);
  InstructionNode* n = appendInstruction(opcode, direction, kind1, operand, OPK_STATIC_MEMORY, nullptr, nullptr, 0);
  n->operandSize = 4;
  return n;
}
VirtualRegister* fixedRegister(uint8_t code, uint8_t registerClass = RC_DWORD) {
  return bindToRegister(newVirtualRegister(registerClass), code);
}
InstructionNode* callRoutine(uint8_t opcode, SymbolEntry* routine) {
  return appendInstruction(opcode, 1, KIND1_NONE, FirstOperand(), KIND2_LABEL, routine, nullptr, 0);
}

// ---- The steps of the prologue ----

void resetProcedureState() {
  maxHomeArea = 0;
  procedureEntryState = ProcedureEntryState{};
  clearProcedureFrameTables();
}

void assignParameterOffsets(WcodeNode* entry) {
  resetParameterChain();
  for (WcodeNode* s = entry->next; s; s = s->next)
    if (s->op == OP_PSTR && s->symbol) assignParameterOffset(s->symbol);
}

void procedureStart(WcodeNode* node) {
  SymbolEntry* entry = node->symbol;
  appendAlign(entry->alignment);
  if (entry->symbolFlags & SYM_SECONDARY_ENTRY) appendLabel(entry);
  else appendInstruction(OPC_PROC, 0, KIND1_NONE, FirstOperand(), OPK_NONE, entry, nullptr, 0);
}

// The hook of a procedure that 16-bit code calls lies in the library's 16-bit code, and the
// call comes from this procedure's 32-bit code: a far call through a 16:32 pointer, which
// keeps the whole return offset (a 16:16 call would keep only its low word).
void profilingHook(const SymbolEntry* procedure) {
  if (!optionValues[OPTION_PROFILING_HOOKS]) return;
  if (calledFrom16Bit(procedure)) callRoutine(OPC_CALL_FAR, symbolTable.profileHook16);
  else callRoutine(OPC_CALL, symbolTable.profileHook32);
}

// The sizes __KJTThunkProlog takes; the frame finisher adds the frame size to the second.
void thunkProlog(const SymbolEntry* procedure) {
  if (!procedure->argumentArea16) return;
  int32_t parameters = int32_t(procedure->parameterAreaSize);
  pushImmediate(parameters + 4);
  pushImmediate(parameters + 64 + procedure->argumentArea16 + 12 + optionValues[OPTION_STACK16]);
  callRoutine(OPC_CALL, symbolTable.thunkProlog);
}

SymbolEntry* exceptionHandler(const SymbolEntry* procedure, uint16_t sourceLine) {
  SymbolEntry* handler = symbolByNumber(procedure->attribute1);
  if (!handler) entryFailure(msg::KJT4005, LINE_HANDLER, sourceLine);
  return handler;
}

// PUSH EBP, the handler's registration record, MOV EBP, ESP and the frame's SUB ESP.
void frameSetup(PrologueEntry* prologue, const SymbolEntry* procedure, uint16_t sourceLine) {
  prologue->pushFrame = pushRegister(frameRegisterNode);
  SymbolEntry* handler = procedure->attribute1 ? exceptionHandler(procedure, sourceLine) : nullptr;
  if (handler) {
    appendPush(KIND1_SYMBOL_ADDRESS, FirstOperand::addressOf(handler));
    chainHead(OPC_PUSH, 0, KIND1_NONE, FirstOperand());
  }
  appendRegisterRegister(OPC_MOV, frameRegisterNode, stackPointerNode);
  procedureFrame.frameSetupCount = handler ? 5 : 2;
  int32_t frameSize = int32_t((procedure->tempFrameSize + 3) & ~3u);
  prologue->allocateFrame = appendRegisterImmediate(OPC_SUB, stackPointerNode, frameSize);
  if (handler) chainHead(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(frameRegisterNode));
}

void saveRegisters(PrologueEntry* prologue, const LinkageRecord& record) {
  int count = 0;
  for (uint8_t code : record.saveOrder) {
    if (code == REG_NONE) break;
    InstructionNode* push = pushRegister(fixedRegister(code));
    if (count++ == 0) prologue->firstSave = push;
  }
  procedureFrame.savedRegisterCount = count;
}

// A _System caller leaves the argument dwords in AL for __parmdwords.
void saveDwordCount(SymbolEntry* procedure) {
  if (procedure->linkage != LINKAGE_CODE_SYSTEM || !(procedure->procFlags & PROC_CALLS_PARMDWORDS)) return;
  SymbolEntry*& temporary = procedureEntryState.dwordCountTemporary;
  if (!temporary) temporary = newTemporary(WDT_UNSIGNED, 1, procedure);
  InstructionNode* store = appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(fixedRegister(REG_AL, RC_BYTE)),
                                             OPK_BASE_DISP, temporary, frameRegisterNode, temporary->offset);
  store->operandSize = 1;
}

uint8_t lastSavedRegister(const LinkageRecord& record) {
  uint8_t last = REG_NONE;
  for (uint8_t code : record.saveOrder) {
    if (code == REG_NONE) break;
    last = code;
  }
  return last;
}

// The register that carries the data group's selector: a register-convention argument
// register that no parameter arrived in, else a register the prologue saved.
uint8_t selectorRegister(const SymbolEntry* procedure, const LinkageRecord& record) {
  int used = entryRegisters.count & generalParameterCountMask;
  uint8_t code = REG_NONE;
  if (procedure->linkage == LINKAGE_CODE_OPTLINK && used < int(sizeof record.argumentRegisters))
    code = record.argumentRegisters[used];
  if (code == REG_NONE) code = lastSavedRegister(record);
  if (code == REG_NONE) code = REG_EAX;
  return uint8_t(code - REG_EAX + REG_AX);
}

void loadDataSegments(const SymbolEntry* procedure, const LinkageRecord& record) {
  VirtualRegister* ds = &fixedRegisterNodes[fixedDsNode];
  VirtualRegister* es = &fixedRegisterNodes[fixedEsNode];
  pushRegister(ds);
  pushRegister(es);
  VirtualRegister* selector = fixedRegister(selectorRegister(procedure, record), RC_WORD);
  // Operand kind 2 without a symbol: the writers give the data group's selector.
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(selector), OPK_SYMBOL_ADDRESS, nullptr, nullptr, 0);
  appendRegisterRegister(OPC_MOV, ds, selector);
  appendRegisterRegister(OPC_MOV, es, selector);
}

// ---- The 16-bit entry thunk ----

// Code of a 32-bit procedure that a 16-bit caller reaches with a far call on its 16-bit
// stack: [SP] the far return address, the caller's parameters above it. The thunk saves
// EBP, DS and ES there, copies the parameters into 32-bit argument slots below them,
// pushes the 16:16 address of the saved registers where the frame expects a return
// address, and switches to the flat stack and data segments; the 16-bit return sequence
// loads SS:SP back from that word, pops ES, DS and EBP and returns far.
constexpr int32_t savedBytes16 = 8;   // ES, DS (a word each) and EBP
constexpr int32_t farReturnBytes = 4;
// One word of the 16-bit stack pushed as a word: the prefix makes the dword forms word ones.
void pushWord(VirtualRegister* eax, int32_t offset) {
  operandSizeByte();
  registerMemory(OPC_MOV, 0, eax, frameRegisterNode, offset);
  operandSizeByte();
  pushRegister(eax);
}
int32_t wordsOf(const SymbolEntry* parameter) { return int32_t((parameter->size + 1) & ~1u); }

// reg := the 16:16 address of the 16-bit stack at the offset that the frame or stack
// register's low word holds (SS in the high word).
void farStackAddress(VirtualRegister* reg, VirtualRegister* offset) {
  appendRegisterRegister(OPC_MOV, reg, &fixedRegisterNodes[fixedSsNode])->operandSize = 2;
  appendRegisterImmediate(OPC_SAL, reg, 16);
  appendRegisterRegister(OPC_MOV, reg, offset)->operandSize = 2;
}

// CALL _DosSelToFlat, the 16:16 address in EAX, the flat one in result.
InstructionNode* convertToFlat(VirtualRegister* eax, VirtualRegister* result) {
  if (!symbolTable.selToFlat)
    symbolTable.selToFlat = newExternalSymbol("_DosSelToFlat", 13, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_11);
  InstructionNode* call = callRoutine(OPC_CALL, symbolTable.selToFlat);
  call->nodeFlags |= NODE_CALL_MARK1;
  setImplicitOperand(call, 0, result);
  setImplicitOperand(call, 1, eax);
  return call;
}

// The caller's result buffer as the procedure's body takes it: its flat address in the
// last word of the linkage area.
void pushFlatBufferAddress(VirtualRegister* eax, int32_t offset) {
  operandSizeByte();
  registerMemory(OPC_MOV, 0, eax, frameRegisterNode, offset + 2);
  appendRegisterImmediate(OPC_SAL, eax, 16);
  operandSizeByte();
  registerMemory(OPC_MOV, 0, eax, frameRegisterNode, offset);
  convertToFlat(eax, eax);
  pushRegister(eax);
}

// The parameters, last first, each into its 32-bit slot from the highest word down; a
// _Pascal caller pushed them first first, so its first parameter lies highest.
void copyParameters(const SymbolEntry* procedure, VirtualRegister* eax, int32_t hiddenPointer) {
  std::vector<const SymbolEntry*> parameters;
  for (const SymbolEntry* p = procedure->nextParameter; p; p = p->nextParameter) parameters.push_back(p);
  bool pascal = procedure->linkage == LINKAGE_CODE_FAR16_PASCAL;
  int32_t offset = savedBytes16 + farReturnBytes + (pascal ? 0 : hiddenPointer);
  std::vector<int32_t> offsets(parameters.size());
  for (size_t k = 0; k < parameters.size(); ++k) {
    size_t i = pascal ? parameters.size() - 1 - k : k;
    offsets[i] = offset;
    offset += wordsOf(parameters[i]);
  }
  procedureEntryState.thunkParameterBytes = offset - savedBytes16 - farReturnBytes + (pascal ? hiddenPointer : 0);
  int32_t hiddenAt = pascal ? offset : savedBytes16 + farReturnBytes;
  bool buffer = returnsThroughBuffer(procedure);
  if (hiddenPointer && !buffer) {
    pushWord(eax, hiddenAt + 2);
    pushWord(eax, hiddenAt);
  }
  for (size_t k = parameters.size(); k-- > 0;) {
    int32_t slotWords = int32_t(argumentAreaOf(parameters[k])) / 2;
    for (int32_t w = slotWords - 1; w >= 0; --w) {
      if (2 * w < wordsOf(parameters[k])) {
        pushWord(eax, offsets[k] + 2 * w);
      } else {
        operandSizeByte();  // the slot's unused high word
        pushRegister(eax);
      }
    }
  }
  if (hiddenPointer && buffer) pushFlatBufferAddress(eax, hiddenAt);
}

void sixteenBitEntryThunk(const SymbolEntry* procedure) {
  InstructionNode* before = instructionListTail;
  VirtualRegister* eax = fixedRegister(REG_EAX);
  VirtualRegister* edx = fixedRegister(REG_EDX);
  VirtualRegister* ecx = fixedRegister(REG_ECX);
  pushRegister(frameRegisterNode);
  for (int segment : {fixedDsNode, fixedEsNode}) {
    operandSizeByte();
    pushRegister(&fixedRegisterNodes[segment]);
  }
  appendRegisterRegister(OPC_MOV, frameRegisterNode, stackPointerNode);
  appendRegisterImmediate(OPC_AND, frameRegisterNode, 0xFFFF);  // the 16-bit stack's offset
  // Dword slots need a stack aligned to 4.
  SymbolEntry* aligned = newLabel(0, 0);
  appendRegisterRegister(OPC_MOV, eax, frameRegisterNode);
  appendRegisterImmediate(OPC_TEST, eax, 2)->operandSize = 2;
  appendJump(OPC_JE, aligned);
  appendRegisterImmediate(OPC_SUB, stackPointerNode, 2);
  appendLabel(aligned);
  copyParameters(procedure, eax, takesHiddenPointerFrom16Bit(procedure) ? 4 : 0);
  farStackAddress(edx, frameRegisterNode);
  pushRegister(edx);
  farStackAddress(eax, stackPointerNode);
  VirtualRegister* flat = fixedRegister(REG_EAX);
  convertToFlat(eax, flat);
  appendRegisterRegister(OPC_MOV, ecx, flat);
  VirtualRegister* selector = fixedRegister(REG_AX + (REG_EDX - REG_EAX), RC_WORD);
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(selector), OPK_SYMBOL_ADDRESS, nullptr, nullptr, 0);
  for (int segment : {fixedDsNode, fixedEsNode, fixedSsNode})
    appendRegisterRegister(OPC_MOV, &fixedRegisterNodes[segment], selector);
  appendRegisterRegister(OPC_MOV, stackPointerNode, ecx);
  for (InstructionNode* n = before ? before->next : instructionPieceHead; n; n = n->next) n->nodeFlags |= NODE_THUNK;
}

// ---- The register-argument spill ----

// The return address lies below what the caller pushed after the arguments: the hidden
// result pointer and the static link.
int32_t returnAddressOffset(const SymbolEntry* procedure) {
  int32_t offset = linkageAreaSize(procedure) - 4;
  if (returnsThroughBuffer(procedure)) offset -= 4;
  if (nested(procedure)) offset -= 4;
  return offset;
}

struct SpillRegisters {
  VirtualRegister *eax, *ebx, *ecx, *edx, *edi, *esi, *st0;
};

// Stores the x87 argument at ST(0) into the slot and advances the slot by bytes: the
// store pops, so that the next floating argument is at ST(0) for the next code.
void storeFloatArgument(const SpillRegisters& r, uint8_t size, int32_t bytes, SymbolEntry* next) {
  registerMemory(OPC_FSTP, 1, r.st0, r.edi, 0)->operandSize = size;
  appendRegisterImmediate(OPC_ADD, r.edi, bytes);
  appendJump(OPC_JMP, next);
}

// Each register argument the caller's descriptor names goes into its reserved slot: the
// descriptor's codes are walked two bits at a time from bit 23 down; EDI follows the
// argument slots, ESI the next general argument register's store.
void spillRegisterArguments(const SymbolEntry* procedure) {
  SpillRegisters r{fixedRegister(REG_EAX), fixedRegister(REG_EBX), fixedRegister(REG_ECX), fixedRegister(REG_EDX),
                   fixedRegister(REG_EDI), fixedRegister(REG_ESI), fixedRegister(REG_ST0, RC_X87)};
  SymbolEntry* label[9];
  for (int i = 1; i <= 8; ++i) label[i] = newLabel(0, 0);
  registerMemory(OPC_MOV, 0, r.ebx, frameRegisterNode, returnAddressOffset(procedure));
  registerMemory(OPC_MOV, 0, r.ebx, r.ebx, 0);
  appendRegisterImmediate(OPC_CMP, r.ebx, descriptorTestOpcode)->operandSize = 1;
  appendJump(OPC_JNE, label[1]);
  appendRegisterRegister(OPC_XOR, r.ebx, r.ebx)->operandSize = 1;
  registerMemory(OPC_LEA, 0, r.edi, frameRegisterNode, linkageAreaSize(procedure));
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(r.esi), OPK_SYMBOL_ADDRESS, label[6], nullptr, 0);
  appendLabel(label[2]);
  appendRegisterImmediate(OPC_SAL, r.ebx, 1);
  appendJump(OPC_JB, label[3]);
  appendRegisterImmediate(OPC_ADD, r.edi, 4);
  appendRegisterImmediate(OPC_SAL, r.ebx, 1);
  appendJump(OPC_JB, label[5]);
  appendJump(OPC_JE, label[1]);
  appendJump(OPC_JMP, label[2]);
  appendLabel(label[3]);
  appendRegisterImmediate(OPC_SAL, r.ebx, 1);
  appendJump(OPC_JB, label[4]);
  setImplicitOperand(appendBare(OPC_REGASFP), 0, r.st0);
  storeFloatArgument(r, 8, 8, label[2]);
  appendLabel(label[4]);
  storeFloatArgument(r, 10, 16, label[2]);
  appendLabel(label[5]);
  appendInstruction(OPC_JMP, 0, KIND1_NONE, FirstOperand(), KIND2_REGISTER, nullptr, r.esi, 0);
  // The general argument registers in argument order: EAX, EDX, ECX.
  const struct {
    SymbolEntry* at;
    VirtualRegister* value;
    SymbolEntry* nextStore;
  } stores[] = {{label[6], r.eax, label[7]}, {label[7], r.edx, label[8]}, {label[8], r.ecx, nullptr}};
  for (const auto& s : stores) {
    appendLabel(s.at);
    if (s.nextStore)
      appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(r.esi), OPK_SYMBOL_ADDRESS, s.nextStore, nullptr, 0);
    registerMemory(OPC_MOV, 1, s.value, r.edi, -4);
    appendJump(OPC_JMP, label[2]);
  }
  appendLabel(label[1]);
  InstructionNode* join = appendBare(OPC_REGASGP);
  VirtualRegister* live[] = {r.eax, r.ebx, r.ecx, r.edx, r.edi, r.esi};
  for (int slot = 0; slot < 6; ++slot) setImplicitOperand(join, slot, live[slot]);
}

// ---- Enclosing frames ----

bool isFrameSymbol(const SymbolEntry* symbol) {
  return (symbol->storageClass == STORAGE_AUTOMATIC || symbol->storageClass == STORAGE_PARAMETER) && symbol->related;
}

VirtualRegister* loadEnclosingFrame(int difference) {
  VirtualRegister* frame = newGlobalVirtualRegister(RC_DWORD);
  frame->registerFlags |= VR_ENCLOSING_FRAME;
  if (difference == 1) {
    registerMemory(OPC_MOV, 0, frame, frameRegisterNode, 8);
    return frame;
  }
  SymbolEntry* display = procedureEntryState.displayTemporaries[difference];
  if (!display) entryFailure(msg::KJT4009, LINE_DISPLAY, 0);
  appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(frame), OPK_BASE_DISP, display, frameRegisterNode,
                    display->offset);
  return frame;
}

// ---- Arguments over parameters ----

// Whether a symbol that the subtree reads is the parameter or may alias it. A subtree
// shared by several parents is looked at once.
bool readsParameter(WcodeNode* tree, const SymbolEntry* parameter, std::unordered_set<const WcodeNode*>& seen) {
  if (!tree || !seen.insert(tree).second) return false;
  if (tree->symbol && (tree->symbol == parameter || mayAlias(parameter, tree->symbol))) return true;
  for (int i = 0; i < tree->operandCount; ++i)
    if (readsParameter(tree->operand(i), parameter, seen)) return true;
  return false;
}

// Whether the argument reads a parameter whose slot lies in [low, top), where the
// arguments stored before it went.
bool readsOverwrittenParameter(WcodeNode* argument, int32_t low, int32_t top) {
  if (low >= top) return false;
  for (const SymbolEntry* p = currentProcedure->nextParameter; p; p = p->nextParameter) {
    int32_t end = p->offset + int32_t(argumentAreaOf(p));
    std::unordered_set<const WcodeNode*> seen;
    if (p->offset < top && end > low && readsParameter(argument, p, seen)) return true;
  }
  return false;
}

}  // namespace

InstructionNode* operandSizeByte() {
  constexpr int32_t operandSizePrefix = 0x66;
  return appendInstruction(OPC_DB, 0, KIND1_IMMEDIATE, FirstOperand(operandSizePrefix), OPK_NONE, nullptr, nullptr, 0);
}

bool takesHiddenPointerFrom16Bit(const SymbolEntry* procedure) {
  if (!calledFrom16Bit(procedure) || !procedure->typeEntry) return false;
  if (returnsThroughBuffer(procedure)) return true;
  return procedure->linkage == LINKAGE_CODE_FAR16_PASCAL && procedure->typeEntry->dataType == WDT_FLOATING;
}

int linkageAreaSize(const SymbolEntry* procedure) {
  int size = returnsThroughBuffer(procedure) ? 12 : 8;  // the frame register, the return address
  if (nested(procedure)) size += 4;                    // the static link
  if (procedure->argumentArea16) size += 4;            // it calls 16-bit procedures
  if (procedure->attribute1) size += 8;                // the exception registration record
  return size;
}

void generateProcedureEntry(WcodeNode* node, const LinkageRecord* linkage) {
  static const LinkageRecord noConvention{};
  const LinkageRecord& record = linkage ? *linkage : noConvention;
  if (node->op == OP_ENT) {
    resetProcedureState();
    currentProcedure = node->symbol;
    assignParameterOffsets(node);
  }
  SymbolEntry* procedure = currentProcedure ? currentProcedure : node->symbol;
  procedureStart(node);
  profilingHook(procedure);
  if (procedure->nestingLevel > maxLexicalLevel) entryFailure(msg::KJT4007, LINE_LEVEL, node->line);
  if (calledFrom16Bit(procedure)) sixteenBitEntryThunk(procedure);
  thunkProlog(procedure);
  PrologueEntry* prologue = newPrologueEntry();
  frameSetup(prologue, procedure, node->line);
  saveRegisters(prologue, record);
  saveDwordCount(procedure);
  if (spillsRegisterArguments(procedure)) spillRegisterArguments(procedure);
  if (savesSegmentRegisters(procedure)) loadDataSegments(procedure, record);
}

void* genEnt(WcodeNode* node) {
  SymbolEntry* procedure = node->op == OP_ENT || !currentProcedure ? node->symbol : currentProcedure;
  // An entry naming no procedure outside any procedure has nothing to enter.
  if (!procedure) entryFailure(msg::KJT4005, LINE_NO_PROCEDURE, node->line);
  generateProcedureEntry(node, linkageRecordFor(procedure));
  return nullptr;
}

void registerProcedureEntryGenerators() {
  registerCodegenHandler(OP_ENT, genEnt);
  registerCodegenHandler(OP_SENT, genEnt);
  enclosingFrameRegister = frameRegisterOf;
}

VirtualRegister* frameRegisterOf(SymbolEntry* symbol) {
  const SymbolEntry* owner = isFrameSymbol(symbol) ? symbol->related : symbol;
  int difference = currentProcedure ? currentProcedure->nestingLevel - owner->nestingLevel : 0;
  if (difference <= 0 || difference >= enclosingLevelCount) return frameRegisterNode;
  VirtualRegister*& cached = procedureEntryState.enclosingFrames[difference];
  if (!cached) cached = loadEnclosingFrame(difference);
  return cached;
}

InstructionNode* insertStackProbe(InstructionNode* after, uint32_t size) {
  if (!optionValues[OPTION_STACK_PROBES] || size <= pageSize) return after;
  auto insert = [&](uint8_t opcode, uint8_t direction, uint8_t kind1, uint8_t register1, uint8_t kind2,
                    SymbolEntry* symbol, uint8_t base, int32_t displacement) {
    after = insertRawInstruction(after, opcode, direction, kind1, register1, kind2, symbol, base, displacement);
    return after;
  };
  auto touch = [&](uint8_t kind2, int32_t displacement) {
    InstructionNode* n = insert(OPC_MOV, 1, KIND1_IMMEDIATE, REG_NONE, kind2, nullptr, REG_ESP, displacement);
    n->operandSize = 1;
    return n;
  };
  if (size <= probeLoopThreshold) {
    for (int64_t d = -int64_t(pageSize) - 1; d > -int64_t(size); d -= pageSize) touch(OPK_BASE_DISP, int32_t(d));
    return after;
  }
  bool savesEcx = currentProcedure && currentProcedure->linkage == LINKAGE_CODE_OPTLINK;
  if (savesEcx) insert(OPC_PUSH, 0, KIND1_REGISTER, REG_ECX, OPK_NONE, nullptr, REG_NONE, 0)->operandSize = 4;
  insert(OPC_MOV, 0, KIND1_REGISTER, REG_ECX, OPK_IMMEDIATE, nullptr, REG_NONE, probeLoopStart);
  SymbolEntry* loop = newLabel(0, 0);
  after = insertLabelAfter(after, loop);
  InstructionNode* probe = touch(OPK_BASE_INDEX, 0);
  probe->physicalIndex = REG_ECX;
  probe->scale = 1;
  insert(OPC_SUB, 0, KIND1_REGISTER, REG_ECX, OPK_IMMEDIATE, nullptr, REG_NONE, int32_t(pageSize));
  insert(OPC_CMP, 0, KIND1_REGISTER, REG_ECX, OPK_IMMEDIATE, nullptr, REG_NONE, -int32_t(size));
  insert(OPC_JG, 0, KIND1_NONE, REG_NONE, KIND2_LABEL, loop, REG_NONE, 0);
  if (savesEcx) insert(OPC_POP, 0, KIND1_REGISTER, REG_ECX, OPK_NONE, nullptr, REG_NONE, 0)->operandSize = 4;
  return after;
}

bool canStoreArgumentsOverParameters(WcodeNode* call, int quiet) {
  if (!currentProcedure) return true;
  const SymbolEntry* callee = call->symbol ? call->symbol : currentProcedure;
  int32_t top = linkageAreaSize(callee) + int32_t(argumentAreaSize(call, 4));
  int32_t low = top;
  // Operand 0 is the last argument, which a tail call stores first, at the top.
  for (int i = 0; i < call->operandCount; ++i) {
    WcodeNode* argument = call->operand(i);
    if (!argument) continue;
    if (readsOverwrittenParameter(argument, low, top)) {
      if (!quiet) entryFailure(msg::KJT4005, LINE_CONFLICT, call->line);
      return false;
    }
    low -= (argument->size + 3) & ~3;
  }
  return true;
}
