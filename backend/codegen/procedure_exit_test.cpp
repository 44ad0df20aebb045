// Procedure exit on hand-made trees: where a return value goes, the epilogue of each kind
// of convention and frame, the 16-bit return, one ENDP, stack allocation with its absorbed
// pops and probes, the display of enclosing frames, and ESP at the segment pops.
// The linkage records stand here: the tests hand them to emitReturn and emitEpilogue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/calls.h"
#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/loads.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_exit.h"
#include "codegen/procedure_frame.h"
#include "codegen/stores.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// Records of the shapes the conventions have: registers saved, who pops.
LinkageRecord savingRecord(std::vector<uint8_t> saves, uint8_t callerPops) {
  LinkageRecord r{};
  for (size_t i = 0; i < saves.size(); ++i) r.saveOrder[i] = saves[i];
  r.savedCount = uint32_t(saves.size());
  r.returnRegister = REG_EAX;
  r.x87ReturnRegister = REG_ST0;
  r.x87SecondReturnRegister = REG_ST0 + 1;
  r.flat = 1;
  r.callerPops = callerPops;
  return r;
}
const LinkageRecord systemRecord = savingRecord({REG_EBX, REG_ESI, REG_EDI}, 1);
const LinkageRecord calleePopsRecord = savingRecord({REG_EBX}, 0);

std::string registerText(const VirtualRegister* r) {
  if (!r) return "?";
  if (isFixedRegisterNode(r)) return formatVirtualRegister(r);
  if (r->requiredRegister) return registerNames[r->requiredRegister];
  return "v";
}

std::string signedText(int32_t value) { return value < 0 ? std::to_string(value) : "+" + std::to_string(value); }

std::string secondOperand(const InstructionNode* n) {
  switch (n->kind2) {
    case OPK_NONE: return "";
    case OPK_IMMEDIATE: return std::to_string(n->displacement);
    case OPK_SYMBOL_ADDRESS: return std::string("OFFSET ") + n->symbol->name;
    case OPK_STATIC_MEMORY: return n->symbol ? std::string("[") + n->symbol->name + "]" : "[" + std::to_string(n->displacement) + "]";
    case OPK_LABEL: return n->symbol->name;
    case OPK_REGISTER: return registerText(n->base);
    case OPK_BASE: return "[" + registerText(n->base) + "]";
    case OPK_BASE_DISP: return "[" + registerText(n->base) + signedText(n->displacement) + "]";
    case OPK_BASE_INDEX: return "[" + registerText(n->base) + "+" + registerText(n->index) + "]";
    default: return "[kind " + std::to_string(n->kind2) + "]";
  }
}

std::string firstOperand(const InstructionNode* n) {
  switch (n->kind1) {
    case KIND1_REGISTER: return registerText(n->operand1.reg);
    case KIND1_IMMEDIATE: return std::to_string(n->operand1.immediate);
    default: return "";
  }
}

// One instruction a line: the mnemonic, then its operands, the destination first.
std::string listing() {
  std::string text;
  for (const InstructionNode* n = instructionPieceHead; n; n = n->next) {
    const char* name = instructionTable[n->opcode].name.text;
    std::string line(name, strnlen(name, sizeof instructionTable[n->opcode].name.text));
    std::string a = firstOperand(n), b = secondOperand(n);
    if (n->direction == 1) std::swap(a, b);
    if (!a.empty()) line += " " + a;
    if (!b.empty()) line += (a.empty() ? " " : ",") + b;
    text += line + "\n";
  }
  return text;
}

class ProcedureExitTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    registerLoadGenerators();
    registerStoreGenerators();
    registerFloatCodeGenerators();
    registerProcedureExitGenerators();
    resetProcedureExit();
    clearProcedureFrameTables();
    enterProcedure(1);
    procedure.name = "proc";
    procedure.laidOut = 1;  // temporaries take their frame places at once
    procedure.typeEntry = &result;
    setResult(WDT_SIGNED, 4);
    local.storageClass = STORAGE_AUTOMATIC;
    local.offset = -8;
    local.name = "x";
    for (OptionLetter option : {OPTION_PROCESSOR, OPTION_SAVE_SEGMENTS, OPTION_STACK_PROBES}) optionValues[option] = 0;
    callState.pendingPop = 0;
  }
  void TearDown() override {
    for (OptionLetter option : {OPTION_PROCESSOR, OPTION_SAVE_SEGMENTS, OPTION_STACK_PROBES}) optionValues[option] = 0;
    callState.pendingPop = 0;
    currentBlock = nullptr;
    resetProcedureExit();
    GeneratorTest::TearDown();
  }

  void setResult(uint8_t type, int32_t size) {
    result.dataType = type;
    result.values[3] = size;
  }
  WcodeNode* load(uint8_t type, int32_t size) {
    WcodeNode* n = treeNode(OP_LOD, type, size);
    n->symbol = &local;
    n->aux = &local;
    n->height = 1;
    return n;
  }
  // The statements of one block, linked, with the block made current.
  WcodeNode* statements(const std::vector<WcodeNode*>& list) {
    for (size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
    block.first = list.front();
    currentBlock = &block;
    return list.front();
  }
  WcodeNode* returnValue(WcodeNode* value) {
    WcodeNode* n = treeNode(OP_RSTR, value->type, value->size, {value});
    n->height = int16_t(value->height + 1);
    return n;
  }
  WcodeNode* jump(int32_t operands) {
    WcodeNode* n = treeNode(OP_UJP, WDT_POINTER, 4);
    n->value1 = operands;
    return n;
  }

  TypeEntry result{};
  SymbolEntry local{};
  BasicBlock block{};
};

// A value followed by the return goes straight to the return register; any other
// statement after it stores it into the result temporary, which the RET loads.
TEST_F(ProcedureExitTest, AReturnValueGoesStraightToItsRegisterOnlyRightBeforeTheReturn) {
  struct Case {
    const char* what;
    uint8_t type;
    int32_t size;
    bool straight;
    const char* list;
  };
  const Case cases[] = {
      {"int before RET", WDT_SIGNED, 4, true, "MOV EAX,[EBP-8]\n"},
      {"char before a return jump", WDT_UNSIGNED, 1, true, "MOV EAX,[EBP-8]\n"},
      {"pointer before RET", WDT_POINTER, 4, true, "MOV EAX,[EBP-8]\n"},
      {"double before RET", WDT_FLOATING, 8, true, "FLD ST(0),[EBP-8]\n"},
      {"int inside a loop", WDT_SIGNED, 4, false,
       "MOV v,[EBP-8]\nMOV [EBP-12],v\nMOV EAX,[EBP-12]\nBEGEPIL EAX\nMOV ESP,EBP\nPOP EBP\nRET\n"},
      {"double inside a loop", WDT_FLOATING, 8, false,
       "MOV v,[EBP-8]\nMOV [EBP-16],v\nMOV v,[EBP-4]\nMOV [EBP-12],v\nFLD ST(0),[EBP-16]\n"
       "BEGEPIL ST(0)\nMOV ESP,EBP\nPOP EBP\nRET\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    procedure.tempFrameSize = 8;
    setResult(c.type, c.size);
    WcodeNode* rstr = returnValue(load(c.type, c.size));
    WcodeNode* after = c.straight ? (c.size == 1 ? jump(1) : treeNode(OP_RET, 0, 0)) : jump(2);
    statements({rstr, treeNode(OP_LOC, 0, 0), after});
    genRstr(rstr);
    if (!c.straight) emitReturn(savingRecord({}, 1));
    EXPECT_EQ(listing(), c.list) << c.what;
    TearDown();
  }
}

// A value that another use still holds keeps its register: the return register gets a copy.
TEST_F(ProcedureExitTest, ASharedReturnValueIsCopiedIntoTheReturnRegister) {
  struct Case {
    uint8_t type;
    int32_t size;
    const char* list;
  };
  const Case cases[] = {
      {WDT_SIGNED, 4, "MOV v,[EBP-8]\nMOV EAX,v\n"},
      {WDT_FLOATING, 8, "FLD v,[EBP-8]\nFLD ST(0),v\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    WcodeNode* value = load(c.type, c.size);
    value->refCount = 2;
    WcodeNode* rstr = returnValue(value);
    statements({rstr, treeNode(OP_RET, 0, 0)});
    genRstr(rstr);
    EXPECT_EQ(listing(), c.list) << int(c.type);
    EXPECT_EQ(value->refCount, 1);
    TearDown();
  }
}

// The call whose value is returned is marked as a tail call before it is generated, when
// the call generator's conditions hold (above level 1 only).
TEST_F(ProcedureExitTest, AReturnedCallIsMarkedAsATailCallBeforeItIsGenerated) {
  static bool markedWhenGenerated;
  registerCodegenHandler(OP_CUP, [](WcodeNode* call) -> void* {
    markedWhenGenerated = call->treeFlags & TREE_TAIL_CALL;
    return newVirtualRegister(RC_DWORD);
  });
  SymbolEntry callee{};
  callee.linkage = LINKAGE_CODE_SYSTEM;
  procedure.linkage = LINKAGE_CODE_OPTLINK;
  procedure.parameterAreaSize = 8;
  for (int level : {2, 1}) {
    initCallGenerator(uint8_t(level));
    markedWhenGenerated = false;
    WcodeNode* call = treeNode(OP_CUP, WDT_SIGNED, 4);
    call->symbol = &callee;
    WcodeNode* rstr = returnValue(call);
    statements({rstr, jump(1)});
    genRstr(rstr);
    EXPECT_EQ(markedWhenGenerated, level == 2) << level;
  }
  initCallGenerator(0);
}

TEST_F(ProcedureExitTest, TheLookAheadCrossesIntoTheNextBlock) {
  BasicBlock next{};
  WcodeNode* rstr = returnValue(load(WDT_SIGNED, 4));
  statements({rstr, treeNode(OP_KGR, 0, 0)});
  WcodeNode* lab = treeNode(OP_LAB, 0, 0);
  lab->next = treeNode(OP_RET, 0, 0);
  next.first = lab;
  block.next = &next;
  genRstr(rstr);
  EXPECT_EQ(listing(), "MOV EAX,[EBP-8]\n");
}

TEST_F(ProcedureExitTest, AnAggregateIsCopiedIntoTheHiddenBufferWhoseAddressIsReturned) {
  setResult(WDT_STRUCTURE, 8);
  WcodeNode* rstr = returnValue(load(WDT_STRUCTURE, 8));
  statements({rstr, treeNode(OP_RET, 0, 0)});
  genRstr(rstr);
  // The linkage area is 12 bytes: the buffer's address is its last word.
  EXPECT_EQ(listing(), "MOV EAX,[EBP+8]\nMOV v,[EBP-8]\nMOV [EAX+0],v\nMOV v,[EBP-4]\nMOV [EAX+4],v\n");
}

TEST_F(ProcedureExitTest, AReturnValueWithoutAStatementAfterItOrOfAnUnsupportedTypeEndsTheRun) {
  WcodeNode* last = returnValue(load(WDT_SIGNED, 4));
  statements({last});
  EXPECT_EXIT((dup2(2, 1), genRstr(last)), testing::ExitedWithCode(16), "KJT4005");
  WcodeNode* unsupported = returnValue(load(27, 4));
  statements({unsupported, treeNode(OP_RET, 0, 0)});
  EXPECT_EXIT((dup2(2, 1), genRstr(unsupported)), testing::ExitedWithCode(16), "KJT4008");
}

// The saved registers come back in reverse order; the frame goes by MOV ESP, EBP and
// POP EBP, LEAVE on the processor that has it, or with the handler's registration undone.
TEST_F(ProcedureExitTest, EpiloguesRestoreTheSavesAndTearTheFrameDown) {
  struct Case {
    const char* what;
    const LinkageRecord* record;
    int processor;
    bool handler, segments, calls16;
    uint32_t parameters;
    const char* list;
    int teardownCount;
  };
  const Case cases[] = {
      {"saves EBX ESI EDI", &systemRecord, 0, false, false, false, 8,
       "BEGEPIL EAX\nPOP EDI\nPOP ESI\nPOP EBX\nMOV ESP,EBP\nPOP EBP\nRET\n", 2},
      {"processor with LEAVE", &systemRecord, 3, false, false, false, 8,
       "BEGEPIL EAX\nPOP EDI\nPOP ESI\nPOP EBX\nLEAVE\nRET\n", 1},
      {"exception handler", &calleePopsRecord, 3, true, false, false, 0,
       "BEGEPIL EAX\nPOP EBX\nMOV ESP,EBP\nFS:\nPOP [0]\nADD ESP,4\nPOP EBP\nRET\n", 5},
      {"DS and ES, 16-bit calls, callee pops", &calleePopsRecord, 0, false, true, true, 12,
       "BEGEPIL EAX\nPOP ES\nPOP DS\nPOP EBX\nMOV ESP,EBP\nPOP EBP\nPOP ESP\nRET 12\n", 2},
  };
  for (const Case& c : cases) {
    SetUp();
    optionValues[OPTION_PROCESSOR] = c.processor;
    optionValues[OPTION_SAVE_SEGMENTS] = c.segments;
    procedure.attribute1 = c.handler;
    procedure.argumentArea16 = c.calls16 ? 8 : 0;
    procedure.parameterAreaSize = c.parameters;
    emitReturn(*c.record);
    EXPECT_EQ(listing(), c.list) << c.what;
    ASSERT_EQ(procedureFrame.epilogueCount, 1) << c.what;
    const EpilogueEntry& entry = procedureFrame.epilogues[0];
    EXPECT_EQ(entry.firstRestore->opcode, OPC_POP) << c.what;
    EXPECT_EQ(entry.firstRestore->operand1.reg->requiredRegister, c.record->saveOrder[c.record->savedCount - 1]) << c.what;
    EXPECT_EQ(entry.firstTeardown->opcode, c.processor == 3 && !c.handler ? OPC_LEAVE : OPC_MOV) << c.what;
    EXPECT_EQ(procedureFrame.teardownCount, c.teardownCount) << c.what;
    procedure = SymbolEntry{};
    TearDown();
  }
}

TEST_F(ProcedureExitTest, ATailCallEpilogueHasNoReturnAndItsOwnTableEntry) {
  emitReturn(systemRecord);
  emitEpilogue(systemRecord);
  EXPECT_EQ(listing(),
            "BEGEPIL EAX\nPOP EDI\nPOP ESI\nPOP EBX\nMOV ESP,EBP\nPOP EBP\nRET\n"
            "BEGEPIL\nPOP EDI\nPOP ESI\nPOP EBX\nMOV ESP,EBP\nPOP EBP\n");
  EXPECT_EQ(procedureFrame.epilogueCount, 2);
}

// A procedure called from 16-bit code: the result as DX:AX, the caller's stack, segment
// registers and EBP back, and the far return; every instruction of it thunk-marked.
TEST_F(ProcedureExitTest, SixteenBitCallersGetTheirResultInDxAxAndAFarReturn) {
  struct Case {
    const char* what;
    uint8_t linkage, type;
    int32_t size;
    const char* tail;
  };
  const Case cases[] = {
      {"_Cdecl int", LINKAGE_CODE_FAR16_CDECL, WDT_SIGNED, 4, "SHLD EDX,EAX\n"},
      {"_Cdecl double", LINKAGE_CODE_FAR16_CDECL, WDT_FLOATING, 8,
       "FSTP [__fac],ST(0)\nMOV EAX,OFFSET __fac\nCALL OFFSET _DosFlatToSel\nSHLD EDX,EAX\n"},
      // The caller's hidden pointer lies above the 12 parameter bytes and the word at [ESP].
      // it is converted, __fac copied through it, and it goes back in DX:AX.
      {"_Pascal double", LINKAGE_CODE_FAR16_PASCAL, WDT_FLOATING, 8,
       "FSTP [__fac],ST(0)\nMOV EAX,[ESP+16]\nCALL _DosSelToFlat\nMOV ECX,[__fac]\nMOV [EAX+0],ECX\n"
       "MOV ECX,[__fac]\nMOV [EAX+4],ECX\nMOV EAX,[ESP+16]\nSHLD EDX,EAX\n"},
      // The body wrote a structure into the caller's buffer; its flat address goes back
      // as the 16:16 one.
      {"_Pascal structure", LINKAGE_CODE_FAR16_PASCAL, WDT_STRUCTURE, 12, "CALL _DosFlatToSel\nSHLD EDX,EAX\n"},
      {"_Cdecl structure", LINKAGE_CODE_FAR16_CDECL, WDT_STRUCTURE, 12, "CALL _DosFlatToSel\nSHLD EDX,EAX\n"},
      {"_Pascal float", LINKAGE_CODE_FAR16_PASCAL, WDT_FLOATING, 4,
       "FSTP [__fac],ST(0)\nMOV EAX,[ESP+16]\nCALL _DosSelToFlat\nMOV ECX,[__fac]\nMOV [EAX+0],ECX\n"
       "MOV EAX,[ESP+16]\nSHLD EDX,EAX\n"},
      // A long double keeps its ten bytes: through __fac, and copied as two dwords and a word.
      {"_Cdecl long double", LINKAGE_CODE_FAR16_CDECL, WDT_FLOATING, 16,
       "FSTP [__fac],ST(0)\nMOV EAX,OFFSET __fac\nCALL OFFSET _DosFlatToSel\nSHLD EDX,EAX\n"},
      {"_Pascal long double", LINKAGE_CODE_FAR16_PASCAL, WDT_FLOATING, 16,
       "FSTP [__fac],ST(0)\nMOV EAX,[ESP+16]\nCALL _DosSelToFlat\nMOV ECX,[__fac]\nMOV [EAX+0],ECX\n"
       "MOV ECX,[__fac]\nMOV [EAX+4],ECX\nMOV CX,[__fac]\nMOV [EAX+8],CX\nMOV EAX,[ESP+16]\nSHLD EDX,EAX\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    procedure.linkage = c.linkage;
    setResult(c.type, c.size);
    procedureEntryState.thunkParameterBytes = 6;
    procedure.parameterAreaSize = 12;
    emitReturn(savingRecord({REG_EBX}, 1));
    // The caller's 16-bit stack: the segment pops and the far return take the operand-size
    // prefix (DB 66H).
    std::string retf = c.linkage == LINKAGE_CODE_FAR16_PASCAL ? "DB 102\nRETF 6\n" : "DB 102\nRETF\n";
    std::string head = std::string("BEGEPIL ") + (c.type == WDT_FLOATING ? "ST(0)" : "EAX") + "\nPOP EBX\nMOV ESP,EBP\nPOP EBP\n";
    EXPECT_EQ(listing(), head + c.tail + "LSS ESP,[ESP]\nDB 102\nPOP ES\nDB 102\nPOP DS\nPOP EBP\n" + retf) << c.what;
    std::vector<const InstructionNode*> list = instructions();
    for (size_t i = 4; i < list.size(); ++i) EXPECT_TRUE(list[i]->nodeFlags & NODE_THUNK) << c.what << " " << i;
    std::vector<int32_t> facOffsets;
    for (const InstructionNode* n : list) {
      if (n->opcode == OPC_CALL) {
        EXPECT_EQ(bool(n->nodeFlags & NODE_FLOAT_RESULT_CALL), c.type == WDT_FLOATING) << c.what;
      }
      if (n->opcode == OPC_FSTP) {
        bool pascalFloat = c.linkage == LINKAGE_CODE_FAR16_PASCAL && c.size == 4;
        EXPECT_EQ(n->operandSize, c.size > 8 ? 10 : pascalFloat ? 4 : 8) << c.what;
        EXPECT_GE(n->symbol->size, n->operandSize) << c.what;
      }
      if (n->opcode == OPC_MOV && n->symbol && n->kind2 != OPK_SYMBOL_ADDRESS) facOffsets.push_back(n->displacement);
    }
    if (c.linkage == LINKAGE_CODE_FAR16_PASCAL && c.type == WDT_FLOATING) {
      std::vector<int32_t> copied = c.size == 4 ? std::vector<int32_t>{0}
                                    : c.size == 8 ? std::vector<int32_t>{0, 4}
                                                  : std::vector<int32_t>{0, 4, 8};
      EXPECT_EQ(facOffsets, copied) << c.what;
    }
    procedureEntryState = ProcedureEntryState{};
    procedure = SymbolEntry{};
    TearDown();
  }
}

TEST_F(ProcedureExitTest, AProcedureEndsOnceAndForgetsItsResultTemporary) {
  WcodeNode* rstr = returnValue(load(WDT_SIGNED, 4));
  statements({rstr, jump(2)});
  genRstr(rstr);
  genEnd(treeNode(OP_END, 0, 0));
  genEnd(0);
  const InstructionNode* last = instructions().back();
  EXPECT_EQ(last->opcode, OPC_ENDP);
  EXPECT_EQ(last->symbol, &procedure);
  resetInstructionList();
  procedure.linkage = LINKAGE_CODE_SYSTEM;
  genRet(treeNode(OP_RET, 0, 0));
  // Nothing loaded: the saves come back and the frame goes.
  EXPECT_EQ(listing(), "BEGEPIL EAX\nPOP EDI\nPOP ESI\nPOP EBX\nMOV ESP,EBP\nPOP EBP\nRET\n");
}

TEST_F(ProcedureExitTest, TheEndOfASixteenBitEntryCarriesItsOffset) {
  procedure.linkage = LINKAGE_CODE_FAR16_CDECL;
  procedureEntryState.sixteenBitEntryOffset = 0x24;
  genEnd(0);
  EXPECT_EQ(instructions().back()->thirdOperand, 0x24);
  procedureEntryState = ProcedureEntryState{};
}

// A constant allocation absorbs the deferred pops; only a real SUB is probed, with single
// touches below 16384 bytes and a loop from there on.
TEST_F(ProcedureExitTest, StackAllocationAbsorbsDeferredPopsAndProbesItsPages) {
  struct Case {
    int32_t size, pending;
    bool probes;
    const char* list;
  };
  const Case cases[] = {
      {10, 8, false, "SUB ESP,4\n"},
      {8, 12, false, "ADD ESP,4\n"},
      {8, 8, true, ""},
      {10, 0, true, "SUB ESP,12\nMOV [ESP+8],0\n"},
      {8192, 0, true, "SUB ESP,8192\nMOV [ESP+8188],0\nMOV [ESP+4092],0\n"},
      {20000, 0, true,
       "SUB ESP,20000\nMOV v,19996\nLAB\nMOV [ESP+v],0\nSUB v,4096\nCMP v,0\nJGE BLBL0\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    optionValues[OPTION_STACK_PROBES] = c.probes;
    callState.pendingPop = c.pending;
    WcodeNode* size = treeNode(OP_LDC, WDT_SIGNED, 4);
    size->value1 = c.size;
    WcodeNode* snew = treeNode(OP_SNEW, WDT_POINTER, 4, {size});
    EXPECT_EQ(genSnew(snew), stackPointerNode);
    std::string list = listing();
    // Labels print as LAB with their name; the loop's own is numbered per test run.
    size_t lab = list.find("LAB ");
    if (lab != std::string::npos) list.erase(lab + 3, list.find('\n', lab) - lab - 3);
    size_t jge = list.find("JGE ");
    if (jge != std::string::npos) list.replace(jge + 4, list.find('\n', jge) - jge - 4, "BLBL0");
    EXPECT_EQ(list, c.list) << c.size << " after " << c.pending;
    EXPECT_EQ(callState.pendingPop, 0);
    TearDown();
  }
}

TEST_F(ProcedureExitTest, AComputedAllocationIsRoundedToDwordsAndProbedByALoop) {
  optionValues[OPTION_STACK_PROBES] = 1;
  WcodeNode* snew = treeNode(OP_SNEW, WDT_POINTER, 4, {load(WDT_SIGNED, 4)});
  genSnew(snew);
  std::string list = listing();
  EXPECT_EQ(list.substr(0, list.find("LAB")),
            "MOV v,[EBP-8]\nADD v,3\nAND v,-4\nSUB ESP,v\nLEA v,[v-4]\n");
}

// The LEX of the procedure's own level builds the display of the enclosing frames it
// named beyond the static link: one MOV per level, a temporary for each named one.
TEST_F(ProcedureExitTest, TheDisplayHoldsTheFramesOfTheNamedOuterLevels) {
  enterProcedure(4);
  procedure.laidOut = 1;
  auto lex = [&](int32_t level) {
    WcodeNode* n = treeNode(OP_LEX, 0, 0);
    n->value1 = level;
    genLex(n);
  };
  lex(1);  // difference 3
  lex(3);  // difference 1: the static link
  EXPECT_EQ(listing(), "");
  lex(4);
  EXPECT_EQ(listing(), "MOV v,[EBP+8]\nMOV v,[v+8]\nMOV v,[v+8]\nMOV [EBP-4],v\n");
  ASSERT_NE(procedureEntryState.displayTemporaries[3], nullptr);
  EXPECT_EQ(procedureEntryState.displayTemporaries[2], nullptr);
  procedureEntryState = ProcedureEntryState{};
}

TEST_F(ProcedureExitTest, OnlyTheStaticLinkNeedsNoDisplay) {
  enterProcedure(2);
  for (int32_t level : {1, 2}) {
    WcodeNode* n = treeNode(OP_LEX, 0, 0);
    n->value1 = level;
    genLex(n);
  }
  EXPECT_EQ(listing(), "");
}

TEST_F(ProcedureExitTest, TheFrameRegisterCacheIsEmptiedAfterABlock) {
  VirtualRegister reg{};
  procedureEntryState.enclosingFrames[1] = procedureEntryState.enclosingFrames[31] = &reg;
  clearFrameRegisterCache();
  for (VirtualRegister* slot : procedureEntryState.enclosingFrames) EXPECT_EQ(slot, nullptr);
}

}  // namespace
