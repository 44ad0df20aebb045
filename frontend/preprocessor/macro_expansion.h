// Macro expansion and the input state of the scanner.
#pragma once

// The input set-up at the start of the compilation: the first line buffer, the first
// source line read, and the echo to the preprocessed output started under /P.
void initInputState();
