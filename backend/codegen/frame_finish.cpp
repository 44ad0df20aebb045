#include "codegen/frame_finish.h"

#include <unordered_set>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"

uint32_t codeSegmentOffset = 0;
uint32_t debugRegisterSaveMask = 0;

const int8_t operandBytes[6][17] = {
    {0, 4, 4, 5, 4, 1, 2, 6, 6, 2, 6, 6, 2, 6, 6, 6, 6},
    {4, 8, 8, 9, 8, 5, 6, 10, 10, 6, 10, 10, 6, 10, 10, 10, 10},
    {4, 8, 8, 9, 8, 5, 6, 10, 10, 6, 10, 10, 6, 10, 10, 10, 10},
    {4, 8, 8, 9, 8, 5, 6, 10, 10, 6, 10, 10, 6, 10, 10, 10, 10},
    {5, 9, 9, 9, 9, 5, 6, 10, 10, 6, 10, 10, 6, 10, 10, 10, 10},
    {1, 5, 5, 5, 5, 1, 2, 6, 6, 2, 6, 6, 2, 6, 6, 6, 6},
};

namespace {

// qwplain's finisher omits no frame, keeps the prologue's SUB ESP and rebases nothing
// on ESP.
constexpr uint32_t SYM_KEEPS_FRAME = 0x00800000;
constexpr int32_t ATTRIBUTE2_EXPOSED_FRAME = 0x200;
constexpr int32_t largestLeafFrameBelowStack = 128;
constexpr int maxFrameEbpOperands = 8;
constexpr int maxListedSaves = 8;
constexpr int maxTeardown = 5;
// DS and ES pushed after the saved registers.
constexpr int32_t segmentSaveBytes = 8;

// What the finisher settles for the procedure, step by step.
struct FrameFinish {
  SymbolEntry* procedure;
  int32_t frameSize;            // F
  int32_t savedCount;           // saved registers that stay
  bool hasCall;
  int ebpOperandCount;
  bool localAddressed;
  bool omitted;                 // no EBP frame: operands are rebased on ESP
  bool allocationRemoved;       // the prologue's SUB ESP went
  bool homeTakesFrame;          // the home-area SUB allocates the locals too
  int32_t homeSize;             // what the home-area SUB allocates; 0 none
  bool savesSegments;           // DS and ES are pushed after the saves
  bool dropped[registerCodeCount];
  InstructionNode* rebaseStart; // what followed the removed frame set-up
  std::unordered_set<const SymbolEntry*> namedSymbols;  // by an instruction other than LAB
};
FrameFinish finish;

int32_t segmentModel() { return optionValues[OPTION_SEGMENT_MODEL]; }

// A size or displacement of the frame as the instructions hold it: the locals, the home
// area, the saves and the pushes below the frame register, the parameters above it.
int32_t frameValue(int64_t value) {
  if (value > int64_t(largestFrame) || value < -int64_t(largestFrame))
    frameBeyondLimit(finish.procedure, __LINE__);
  return int32_t(value);
}

bool isThunk(const InstructionNode* node) { return node->nodeFlags & NODE_THUNK; }

bool isFrameOperand(const InstructionNode* node) {
  return node->kind2 >= OPK_BASE_DISP && !isThunk(node);
}
bool isEbpOperand(const InstructionNode* node) {
  return isFrameOperand(node) && node->physicalBase == REG_EBP;
}
bool isEspOperand(const InstructionNode* node) {
  return isFrameOperand(node) && node->physicalBase == REG_ESP;
}

bool isRegisterAdjustment(const InstructionNode* node, uint8_t reg) {
  return (node->opcode == OPC_ADD || node->opcode == OPC_SUB) && node->kind1 == KIND1_REGISTER &&
         node->register1 == reg && node->kind2 == OPK_IMMEDIATE && node->direction == 0;
}
bool isEspAdd(const InstructionNode* node) {
  return node->opcode == OPC_ADD && node->kind1 == KIND1_REGISTER && node->register1 == REG_ESP &&
         node->direction == 0;
}
bool isRegisterPush(const InstructionNode* node, uint8_t opcode, uint8_t reg) {
  return node && node->opcode == opcode && node->kind1 == KIND1_REGISTER && node->register1 == reg;
}

// The node before this one in the procedure list (back links stop at a piece's head).
InstructionNode* predecessorOf(InstructionNode* node) {
  if (node->prev) return node->prev;
  InstructionNode* walk = instructionListHead;
  if (walk == node) return nullptr;
  while (walk && walk->next != node) walk = walk->next;
  return walk;
}

InstructionNode* insertEspAdjustment(InstructionNode* after, uint8_t opcode, int32_t amount) {
  return insertRawInstruction(after, opcode, 0, KIND1_REGISTER, REG_ESP, OPK_IMMEDIATE, nullptr,
                              REG_NONE, amount);
}

// Up to count nodes from first on, in list order.
int collectRun(InstructionNode* first, int count, InstructionNode** run, int room) {
  int taken = 0;
  for (InstructionNode* node = first; node && taken < count && taken < room; node = node->next)
    run[taken++] = node;
  return taken;
}

}  // namespace

uint16_t sourceLineOf(const InstructionNode* node) {
  if (!lineTable.sourceLineTable || node->lineIndex >= uint32_t(lineTable.sourceLineCapacity))
    return 0;
  return uint16_t(lineTable.sourceLineTable[node->lineIndex].line);
}

namespace {

// Frame operands, calls and whether a local is addressed.
void surveyProcedure() {
  for (const InstructionNode* node = instructionListHead; node; node = node->next) {
    if (node->opcode == OPC_CALL) finish.hasCall = true;
    if (node->opcode != OPC_LAB && node->symbol) finish.namedSymbols.insert(node->symbol);
    if (!isEbpOperand(node)) continue;
    ++finish.ebpOperandCount;
    if (node->displacement < 0) finish.localAddressed = true;
  }
}

// A registered exception handler keeps its frame: its registration record lies at EBP,
// and the set-up that would go holds the registration.
bool frameCanBeOmitted() {
  if (!finishesFramesFully()) return false;
  const SymbolEntry* p = finish.procedure;
  return optLevel >= 1 && p->attribute1 == 0 && finish.ebpOperandCount <= maxFrameEbpOperands &&
         procedureFrame.prologueCount == 1 && segmentModel() != SEGMENT_MODEL_KJT &&
         (segmentModel() != SEGMENT_MODEL_ZOL || exposesRegisterUse(p)) &&
         !(p->registerUseFlags & REGISTER_USE_DYNAMIC_STACK) && !(p->procFlags & PROC_ATTRIBUTE);
}

// A small leaf procedure keeps its locals below ESP and never allocates them.
bool localsStayBelowStack() {
  const SymbolEntry* p = finish.procedure;
  return optionValues[OPTION_GR] == 0 && optLevel >= 1 && procedureFrame.prologueCount == 1 &&
         segmentModel() != SEGMENT_MODEL_KJT && segmentModel() != SEGMENT_MODEL_ZOL && exposesRegisterUse(p) &&
         !(p->procFlags & (PROC_ATTRIBUTE | PROC_USES_X87)) && !(p->symbolFlags & SYM_KEEPS_FRAME) &&
         finish.frameSize <= largestLeafFrameBelowStack && !finish.hasCall &&
         !(p->registerUseFlags & REGISTER_USE_DYNAMIC_STACK);
}

void settleAllocation() {
  finish.homeSize = frameValue(maxHomeArea);
  if (!finishesFramesFully()) return;
  if (finish.frameSize == 0 || localsStayBelowStack()) {
    finish.allocationRemoved = true;
  } else if (maxHomeArea != 0 && optLevel >= 1) {
    finish.homeTakesFrame = true;
    finish.homeSize = frameValue(int64_t(finish.homeSize) + finish.frameSize);
  }
}

// The locals lie below the saved registers rather than above them.
bool localsBelowSaves() { return finish.allocationRemoved || finish.homeTakesFrame; }

// The bytes pushed between the frame register and the locals when they lie below the
// saved registers: the saves that stay, and DS and ES after them.
int32_t pushedSaveBytes() {
  return 4 * finish.savedCount + (finish.savesSegments ? segmentSaveBytes : 0);
}

// Drops the saves of registers that only the saves and restores placed values in.
void settleSavedRegisters() {
  debugRegisterSaveMask = 0;
  finish.savedCount = procedureFrame.savedRegisterCount;
  if (procedureFrame.prologueCount == 0) return;
  uint32_t saveAndRestoreOnly = uint32_t(procedureFrame.prologueCount + procedureFrame.epilogueCount);
  const LinkageRecord* linkage = linkageRecordFor(finish.procedure);
  InstructionNode* saves[maxListedSaves];
  int count = collectRun(procedureFrame.prologues[0].firstSave, procedureFrame.savedRegisterCount,
                         saves, maxListedSaves);
  for (int i = 0; i < count; ++i) {
    uint8_t reg = saves[i]->register1;
    if (reg >= registerCodeCount) continue;
    if (registerUseCount(reg) == saveAndRestoreOnly) {
      finish.dropped[reg] = true;
      --finish.savedCount;
    } else if (linkage && reg >= REG_EAX && reg <= REG_ESI) {
      debugRegisterSaveMask |= linkage->debugSaveMask[reg - REG_EAX];
    }
  }
}

void removeDropped(InstructionNode* first) {
  InstructionNode* run[maxListedSaves];
  int count = collectRun(first, procedureFrame.savedRegisterCount, run, maxListedSaves);
  for (int i = 0; i < count; ++i)
    if (run[i]->register1 < registerCodeCount && finish.dropped[run[i]->register1])
      unlinkInstruction(run[i]);
}

// The prologue's last instruction: PUSH ES when it saves DS and ES, else the last
// saved-register PUSH (the frame allocation when it saves none).
InstructionNode* prologueEnd(const PrologueEntry& prologue) {
  InstructionNode* saves[maxListedSaves];
  int count = collectRun(prologue.firstSave, procedureFrame.savedRegisterCount, saves, maxListedSaves);
  InstructionNode* last = count ? saves[count - 1] : prologue.allocateFrame;
  if (!finish.savesSegments) return last;
  for (InstructionNode* node = last; node && node->opcode != OPC_BEGEPIL; node = node->next)
    if (isRegisterPush(node, OPC_PUSH, REG_ES)) return node;
  return last;
}

void addToImmediate(InstructionNode* node, int32_t amount) {
  if (node->kind1 == KIND1_IMMEDIATE) node->operand1.immediate = frameValue(int64_t(node->operand1.immediate) + amount);
  else if (node->kind2 == OPK_IMMEDIATE) node->displacement = frameValue(int64_t(node->displacement) + amount);
}

// The set-up (PUSH EBP through MOV EBP, ESP) goes, or stays with its probe after it.
void settleFrameSetup(const PrologueEntry& prologue) {
  InstructionNode* setup[maxTeardown];
  int count = collectRun(prologue.pushFrame, procedureFrame.frameSetupCount, setup, maxTeardown);
  if (count == 0) return;
  if (!finish.omitted) {
    insertStackProbe(prologue.pushFrame->next, uint32_t(finish.frameSize));
    if (segmentModel() == SEGMENT_MODEL_ZOL) finish.procedure->attribute2 |= ATTRIBUTE2_EXPOSED_FRAME;
    return;
  }
  InstructionNode* before = predecessorOf(prologue.pushFrame);
  finish.rebaseStart = setup[count - 1]->next;
  for (int i = 0; i < count; ++i) unlinkInstruction(setup[i]);
  insertStackProbe(before, uint32_t(finish.frameSize));
}

void finishPrologue(const PrologueEntry& prologue) {
  InstructionNode* home = nullptr;
  if (maxHomeArea != 0)
    home = insertEspAdjustment(prologueEnd(prologue), OPC_SUB, finish.homeSize);
  if (finish.procedure->argumentArea16 && prologue.pushFrame) {
    InstructionNode* call = predecessorOf(prologue.pushFrame);
    InstructionNode* push = call ? predecessorOf(call) : nullptr;
    if (push && push->opcode == OPC_PUSH) addToImmediate(push, finish.frameSize);
  }
  if (InstructionNode* allocation = prologue.allocateFrame) {
    if (localsBelowSaves()) unlinkInstruction(allocation);
    else allocation->displacement = finish.frameSize;
  }
  removeDropped(prologue.firstSave);
  if (prologue.pushFrame) settleFrameSetup(prologue);
  if (home) mergeStackAdjustments(home);
}

// POP ES of an epilogue that restores ES and DS before the saved registers, or null.
InstructionNode* segmentRestore(InstructionNode* firstRestore) {
  if (!finish.savesSegments || !firstRestore) return nullptr;
  InstructionNode* popDs = predecessorOf(firstRestore);
  InstructionNode* popEs = isRegisterPush(popDs, OPC_POP, REG_DS) ? predecessorOf(popDs) : nullptr;
  return isRegisterPush(popEs, OPC_POP, REG_ES) ? popEs : nullptr;
}

// After a dynamic allocation ESP is set from EBP to the first restore: POP ES when DS
// and ES were saved, else the first saved-register POP.
void restoreStackPointer(InstructionNode* restores) {
  InstructionNode* before = predecessorOf(restores);
  if (before && isEspAdd(before)) unlinkInstruction(before);
  int32_t belowFrame = frameValue(int64_t(pushedSaveBytes()) + (finish.homeTakesFrame ? 0 : finish.frameSize));
  insertRawInstruction(predecessorOf(restores), OPC_LEA, 0, KIND1_REGISTER, REG_ESP, OPK_BASE_DISP,
                       nullptr, REG_EBP, -belowFrame);
}

// MOV ESP, EBP goes where ESP equals EBP already; an omitted frame loses the teardown
// and frees its allocation there instead.
void settleTeardown(InstructionNode** teardown, int count) {
  InstructionNode* place = predecessorOf(teardown[0]);
  int firstKept = 0;
  if (maxHomeArea != 0 && optLevel >= 1 && finish.procedure->attribute1)
    unlinkInstruction(teardown[firstKept++]);  // the home area's ADD has set ESP to EBP
  if (!finish.omitted) return;
  for (int i = firstKept; i < count; ++i) unlinkInstruction(teardown[i]);
  if (finish.frameSize != 0 && !localsBelowSaves()) insertEspAdjustment(place, OPC_ADD, finish.frameSize);
}

void finishEpilogue(const EpilogueEntry& epilogue) {
  InstructionNode* firstRestore = epilogue.firstRestore;
  InstructionNode* teardown[maxTeardown];
  int teardownCount = collectRun(epilogue.firstTeardown, procedureFrame.teardownCount, teardown, maxTeardown);
  InstructionNode* restores = firstRestore ? firstRestore : (teardownCount ? teardown[0] : nullptr);
  if (InstructionNode* popEs = segmentRestore(firstRestore)) restores = popEs;
  InstructionNode* home = nullptr;
  if (restores && (finish.procedure->registerUseFlags & REGISTER_USE_DYNAMIC_STACK)) {
    restoreStackPointer(restores);  // sets ESP: the home area needs no ADD
  } else if (restores && maxHomeArea != 0) {
    home = insertEspAdjustment(predecessorOf(restores), OPC_ADD, finish.homeSize);
  }
  removeDropped(firstRestore);
  if (teardownCount) settleTeardown(teardown, teardownCount);
  if (home && !finish.omitted) mergeStackAdjustments(home);
}

// What an instruction does to the stack depth (after merging its neighbours into an
// ESP adjustment).
int32_t stackEffect(InstructionNode* node) {
  bool add = node->opcode == OPC_ADD, sub = node->opcode == OPC_SUB;
  if ((add || sub) && node->kind1 == KIND1_REGISTER && node->register1 == REG_ESP &&
      node->kind2 <= OPK_SYMBOL_ADDRESS) {
    if (node->kind2 == OPK_IMMEDIATE && node->direction == 0) mergeStackAdjustments(node);
    return add ? node->displacement : -node->displacement;
  }
  if ((add || sub) && node->kind2 == OPK_REGISTER && node->physicalBase == REG_ESP &&
      node->direction == 1 && node->kind1 <= KIND1_SYMBOL_ADDRESS)
    return add ? node->operand1.immediate : -node->operand1.immediate;
  bool onEsp = node->kind1 == KIND1_REGISTER && node->register1 == REG_ESP;
  int32_t size = node->operandSize ? node->operandSize : 4;
  switch (node->opcode) {
    case OPC_INC: return onEsp ? 1 : 0;
    case OPC_DEC: return onEsp ? -1 : 0;
    case OPC_PUSH: return -size;
    case OPC_POP: return size;
    default: return 0;
  }
}

// Kinds 9 and 12 have no displacement; their forms with one take 0.
void giveDisplacement(InstructionNode* node) {
  if (node->kind2 == OPK_BASE_INDEX) node->kind2 = OPK_BASE_INDEX_DISP;
  else if (node->kind2 == OPK_BASE_SCALED) node->kind2 = OPK_BASE_SCALED_DISP;
  else return;
  node->displacement = 0;
}

void rebaseOnStackPointer(InstructionNode* node, int32_t depth) {
  giveDisplacement(node);
  int64_t d = node->displacement;
  if (d < 0) node->displacement = frameValue(d - (localsBelowSaves() ? pushedSaveBytes() : 0) - depth);
  else node->displacement = frameValue(d - depth - 4);  // there is no saved EBP
  node->physicalBase = REG_ESP;
}

bool endsEpilogue(const InstructionNode* node) {
  return node->opcode == OPC_JMP || node->opcode == OPC_RET || node->opcode == OPC_RETF || isThunk(node);
}
// A label that a jump or a table names is where other paths join, without the arguments
// that an ADD above it pops: that ADD stays on its own path.
bool stopsEpilogueMerge(const InstructionNode* node) {
  return node->opcode == OPC_PUSH || node->opcode == OPC_POP ||
         (node->opcode == OPC_LAB && finish.namedSymbols.count(node->symbol)) ||
         (instructionTable[node->opcode].kindFlags & KIND_JUMP) || isThunk(node);
}

// An ADD ESP that the body left right before the epilogue joins the epilogue's own;
// returns the instruction that ends the epilogue (null: the list's end).
InstructionNode* mergeIntoEpilogue(InstructionNode* begepil) {
  InstructionNode* epilogueAdd = nullptr;
  InstructionNode* end = begepil->next;
  for (; end && !endsEpilogue(end); end = end->next)
    if (!epilogueAdd && isEspAdd(end)) epilogueAdd = end;
  InstructionNode* before = predecessorOf(begepil);
  bool mayMerge = ((finish.frameSize != 0 && finish.savedCount == 0) || maxHomeArea != 0) &&
                  finish.procedure->argumentArea16 == 0 && epilogueAdd && before &&
                  !stopsEpilogueMerge(before);
  if (!mayMerge) return end;
  InstructionNode* earlier = before;
  while (earlier && !isEspAdd(earlier) && !stopsEpilogueMerge(earlier)) earlier = predecessorOf(earlier);
  if (!earlier || !isEspAdd(earlier) || earlier->kind2 != OPK_IMMEDIATE) return end;
  int32_t amount = earlier->displacement;
  epilogueAdd->displacement = frameValue(int64_t(epilogueAdd->displacement) + amount);
  InstructionNode* from = earlier->next;
  unlinkInstruction(earlier);
  for (InstructionNode* node = from; node; node = node->next) {
    if (isEspOperand(node)) node->displacement = frameValue(int64_t(node->displacement) + amount);
    if (node == end) break;
  }
  return end;
}

// Without a frame register every frame operand is addressed from ESP, the depth
// followed instruction by instruction.
void rebaseFrameOperands() {
  int32_t depth = 0;
  for (InstructionNode* node = finish.rebaseStart; node;) {
    if (isThunk(node)) {
      node = node->next;
      continue;
    }
    if (isEbpOperand(node)) rebaseOnStackPointer(node, depth);
    if (node->opcode == OPC_BEGEPIL) {
      InstructionNode* end = mergeIntoEpilogue(node);
      node = end ? end->next : nullptr;
      continue;
    }
    depth = frameValue(int64_t(depth) + stackEffect(node));
    node = node->next;
  }
}

bool lowersZeroDisplacement(const InstructionNode* node) {
  if (!finishesFramesFully() || node->displacement != 0) return false;
  if (node->symbol) return node->symbol->storageClass == STORAGE_AUTOMATIC;
  reportMessageWithSeverity(MOD_QWEMIT, msg::KJT4005, errorSeverity, 7956, sourceLineOf(node));
  return true;
}

// The locals moved below the saved registers: EBP operands of locals move with them.
void lowerLocalsUnderSaves() {
  InstructionNode* start = procedureFrame.prologues[procedureFrame.prologueCount - 1].pushFrame;
  int32_t moved = pushedSaveBytes();
  for (InstructionNode* node = start; node; node = node->next) {
    if (!isEbpOperand(node)) continue;
    bool noDisplacement = node->kind2 == OPK_BASE_INDEX || node->kind2 == OPK_BASE_SCALED;
    if (noDisplacement) node->displacement = 0;
    if (node->displacement < 0 || lowersZeroDisplacement(node)) {
      giveDisplacement(node);
      node->displacement = frameValue(int64_t(node->displacement) - moved);
    }
  }
}

bool rebasingNeeded() {
  const SymbolEntry* p = finish.procedure;
  uint8_t resultType = p->typeEntry ? p->typeEntry->dataType : 0;
  return p->parameterAreaSize != 0 || finish.frameSize != 0 || isStructureArrayOrUnion(resultType);
}

int alignPadding(const InstructionNode* align) {
  int32_t boundary = align->kind1 == KIND1_IMMEDIATE ? align->operand1.immediate : align->displacement;
  return boundary > 1 ? int(boundary - 1) : 0;
}

bool hasWordBase(const InstructionNode* node) {
  return (kindFlagsOf(node->kind2) & OKF_BASE) && classOfRegister(node->physicalBase) == RC_WORD;
}

void estimateSizes() {
  for (InstructionNode* node = instructionListHead; node; node = node->next) {
    if (node->opcode == OPC_LAB && node->symbol && node->symbol->storageClass == STORAGE_LABEL)
      node->symbol->parameterAreaSize = procedureCodeSize + codeSegmentOffset;
    int size = estimateInstructionSize(node);
    node->sizeEstimate = int8_t(size);
    procedureCodeSize += uint32_t(size);
  }
}

}  // namespace

InstructionNode* mergeStackAdjustments(InstructionNode* node) {
  uint8_t reg = node->register1;
  int32_t sign = node->opcode == OPC_SUB ? -1 : 1;
  auto absorb = [&](InstructionNode* other) {
    int32_t otherSign = other->opcode == OPC_SUB ? -1 : 1;
    node->displacement = frameValue(int64_t(node->displacement) + int64_t(sign * otherSign) * other->displacement);
    unlinkInstruction(other);
  };
  InstructionNode* before = predecessorOf(node);
  if (before && before->opcode == OPC_BEGEPIL) before = predecessorOf(before);
  while (before && isRegisterAdjustment(before, reg)) {
    InstructionNode* earlier = predecessorOf(before);
    absorb(before);
    before = earlier;
  }
  for (InstructionNode* after = node->next; after && isRegisterAdjustment(after, reg); after = node->next)
    absorb(after);
  return node;
}

int estimateInstructionSize(const InstructionNode* node) {
  if (node->opcode == OPC_ALIGN) return alignPadding(node);
  int size = 0;
  if (node->kind1 < 6 && node->kind2 < operandKindCount) size = operandBytes[node->kind1][node->kind2];
  size += instructionTable[node->opcode].opcodeBytes;
  if (node->thirdOperand != 0) size += 4;
  bool wordRegister = node->kind1 == KIND1_REGISTER && classOfRegister(node->register1) == RC_WORD;
  if (node->operandSize == 2 || wordRegister || hasWordBase(node)) size += 1;
  bool shortDisplacement = node->displacement >= -128 && node->displacement <= 127;
  if ((node->kind2 == OPK_BASE_DISP || node->kind2 == OPK_BASE_INDEX_DISP ||
       node->kind2 == OPK_BASE_SCALED_DISP) && shortDisplacement)
    size -= 3;
  // EBP as a base always takes a displacement byte.
  if ((node->kind2 == OPK_BASE_INDEX || node->kind2 == OPK_BASE_SCALED) && node->physicalBase == REG_EBP)
    size += 1;
  return size;
}

void finishProcedureFrame() {
  finish = FrameFinish{};
  finish.procedure = currentProcedure;
  procedureCodeSize = 0;
  if (!finish.procedure) return;
  SymbolEntry* p = finish.procedure;
  finish.frameSize = frameValue(p->tempFrameSize);
  finish.savesSegments = optionValues[OPTION_SAVE_SEGMENTS] && p->storageClass == STORAGE_EXTERNAL_DEFINITION;
  surveyProcedure();
  if (!finish.localAddressed && !(p->symbolFlags & SYM_KEEPS_FRAME)) {
    finish.frameSize = 0;
    p->tempFrameSize = 0;
  }
  finish.omitted = frameCanBeOmitted();
  settleSavedRegisters();
  settleAllocation();
  for (int i = 0; i < procedureFrame.prologueCount; ++i) finishPrologue(procedureFrame.prologues[i]);
  for (int i = 0; i < procedureFrame.epilogueCount; ++i) finishEpilogue(procedureFrame.epilogues[i]);
  if (finish.omitted && rebasingNeeded()) rebaseFrameOperands();
  if (!finish.omitted && localsBelowSaves() && pushedSaveBytes() != 0 && procedureFrame.prologueCount)
    lowerLocalsUnderSaves();
  estimateSizes();
}

void settleProcedureFrame() {
  if (currentProcedure) currentProcedure->tempFrameSize = (currentProcedure->tempFrameSize + 3) & ~3u;
  finishProcedureFrame();
  clearProcedureFrameTables();
}
