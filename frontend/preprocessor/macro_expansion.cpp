#include "preprocessor/macro_expansion.h"

#include "driver/diagnostics.h"
#include "driver/driver_import.h"
#include "preprocessor/line_reader.h"
#include "preprocessor/macro_text.h"
#include "preprocessor/preprocessed_output.h"

void initInputState() {
  initLineReader();
  registerMacroTextPointer(&preprocessedOutput.echoPoint);
  registerMacroTextPointer(&preprocessedOutput.heldBackPoint);
  flushMessages();
  nextChar();  // reads the first line
  // The listing's expanded lines start echoing once the listing writer exists.
  preprocessedOutput.echoOn = optionRecord.on(OPT_P) && preprocessedOutput.preprocessedText;
  preprocessedOutput.echoPoint = preprocessedOutput.echoOn ? lineReader.current : nullptr;
  preprocessedOutput.heldBackPoint = nullptr;
}
