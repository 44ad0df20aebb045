// Macro expansion and the input state of the scanner.
#pragma once

void initInputState();
