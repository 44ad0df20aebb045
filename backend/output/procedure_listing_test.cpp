// The assembler listing of procedures in the ZOL model: behind a procedure with ZOL
// attributes the listing gives the block and the ZOL3 entry that the object writes, and
// the trailer then lists no block of the module's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/register_codes.h"
#include "output/asm_listing.h"
#include "output/instruction_encoder.h"
#include "output/object_output.h"
#include "output/object_test_records.h"

namespace {

using Code = std::vector<InstructionNode>;

InstructionNode onSymbol(uint8_t opcode, SymbolEntry* symbol) {
  InstructionNode n = instruction(opcode);
  n.kind2 = OPK_LABEL, n.symbol = symbol;
  return n;
}

class ProcedureListingTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    optionValues[OPTION_SEGMENT_MODEL] = SEGMENT_MODEL_ZOL;
    // With an object file the object writer has settled the frame before the listing.
    commandLineState.optionArgumentIndex[CL_O] = 1;
    moduleInfo.infoText5 = InfoText{tag, 2};
    openAsmListing(path.c_str());
    writeAsmListingHeader();
  }
  void TearDown() override {
    resetAsmListing();
    resetProcedureListing();
    instructionListHead = instructionListTail = nullptr;
    commandLineState.optionArgumentIndex[CL_O] = 0;
    optionValues[OPTION_SEGMENT_MODEL] = 0;
    ObjectModuleTest::TearDown();
  }
  static void list(Code code) {
    for (size_t i = 0; i < code.size(); ++i) {
      code[i].next = i + 1 < code.size() ? &code[i + 1] : nullptr;
      code[i].prev = i ? &code[i - 1] : nullptr;
    }
    instructionListHead = &code.front();
    instructionListTail = &code.back();
    listProcedure();
  }
  // The listing from the code segment's first line on.
  std::string listing() {
    writeAsmListingTrailer();
    closeAsmListing();
    Bytes bytes = readFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    return text.substr(text.find("ZOQCODE\tSEGMENT\r\n"));
  }

  static constexpr char tag[] = "C ";
  std::string path = dir_.path() + "/unit.asm";
};

// The words of the object's block: the frame description, the flags (the attribute
// value, 2 for the flag of the symbol, 1 for the module's first block), the tag bytes,
// the incoming argument size, the name's offset, the frame size, the two bytes with
// the optional part's size, and that part.
TEST_F(ProcedureListingTest, AProcedureWithZolAttributesListsTheObjectsBlockAndItsZol3Entry) {
  SymbolEntry description{}, f{}, g{};
  description.name = "frameInfo";
  description.storageClass = STORAGE_STATIC;
  // A negative symbol number of the optional part gives the offset 0.
  ZolAttributes withOptional{0x100, &description, 1, {0xAA, 0xBB}, -1, {0x11, 0x22}};
  ZolAttributes plain{0x20, nullptr, 0, {}, 0, {}};
  for (SymbolEntry* p : {&f, &g}) p->storageClass = STORAGE_EXTERNAL_DEFINITION;
  f.name = "f", f.number = 26, f.symbolFlags = 1, f.tempFrameSize = 0x18, f.parameterAreaSize = 8;
  f.zolAttributes = &withOptional;
  g.name = "g", g.number = 27, g.zolAttributes = &plain;
  // The code selector is the selector of ZOQCODE, the code segment of the model.
  InstructionNode selector = instruction(OPC_MOV);
  selector.kind1 = KIND1_REGISTER, selector.register1 = REG_DX, selector.kind2 = OPK_SYMBOL_ADDRESS;
  selector.operandSize = 2, selector.nodeFlags = NODE_CODE_SELECTOR;
  list({onSymbol(OPC_PROC, &f), selector, instruction(OPC_RET), onSymbol(OPC_ENDP, &f)});
  list({onSymbol(OPC_PROC, &g), instruction(OPC_RET), onSymbol(OPC_ENDP, &g)});
  EXPECT_EQ(listing(),
            "ZOQCODE\tSEGMENT\r\n\r\n\r\n\tPUBLIC f\r\nf\tPROC\r\n\tMOV\tDX,SEG FLAT:ZOQCODE\r\n\tRET\t\r\nf\tENDP\r\n"
            "@PIT1a\tDD\tOFFSET FLAT: frameInfo\r\n\tDD\t0103H\r\n\tDB\t\"C \",0H,0H\r\n\tDD\t08H\r\n"
            "\tDD\tOFFSET FLAT: @PIT_NAME1a\r\n\tDD\t018H\r\n\tDB\t0aaH\r\n\tDB\t0bbH\r\n\tDW\t01cH\r\n"
            "\tDD\t0H\r\n\tDD\t011H\r\n\tDD\t022H\r\n@PIT_NAME1a\tDB\t\"f\",0H\r\n"
            "ZOQCODE\tENDS\r\nZOL3\tSEGMENT\r\n\tDD\tOFFSET ZOQCODE: f\r\n\tDD\tOFFSET ZOQCODE: @PIT1a\r\n"
            "ZOL3\tENDS\r\nZOQCODE\tSEGMENT\r\n"
            "\r\n\tPUBLIC g\r\ng\tPROC\r\n\tRET\t\r\ng\tENDP\r\n"
            "@PIT1b\tDD\t0\r\n\tDD\t020H\r\n\tDB\t\"C \",0H,0H\r\n\tDD\t0H\r\n"
            "\tDD\tOFFSET FLAT: @PIT_NAME1b\r\n\tDD\t0H\r\n\tDD\t0\r\n@PIT_NAME1b\tDB\t\"g\",0H\r\n"
            "ZOQCODE\tENDS\r\nZOL3\tSEGMENT\r\n\tDD\tOFFSET ZOQCODE: g\r\n\tDD\tOFFSET ZOQCODE: @PIT1b\r\n"
            "ZOL3\tENDS\r\nZOQCODE\tSEGMENT\r\nZOQCODE\tENDS\r\nEND\r\n");
}

// Without procedure tables the module's own block closes the code: the object's flags
// 0241H with the attribute word, and 20 bytes of the tag.
TEST_F(ProcedureListingTest, WithoutProcedureTablesTheTrailerListsTheModulesBlock) {
  moduleInfo.moduleAttributeWord = 0x8;
  std::string tag = "\"C \"";
  for (int i = 0; i < 18; ++i) tag += ",0H";
  EXPECT_EQ(listing(), "ZOQCODE\tSEGMENT\r\n@PIT\tDD\t0\r\n\tDD\t0249H\r\n\tDB\t" + tag +
                           "\r\nZOQCODE\tENDS\r\nZOL3\tSEGMENT\r\n\tDD\t0\r\n\tDD OFFSET ZOQCODE: @PIT\r\n"
                           "ZOL3\tENDS\r\nEND\r\n");
}

}  // namespace
