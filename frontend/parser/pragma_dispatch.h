// #pragma: the table of the 35 pragma names and the reading of a pragma line.
#pragma once

// Called for #pragma with the tokenizer after the word "pragma" (pragmaDirectiveHook);
// runs the pragmas of the line one after another and returns at its end.
void pragmaDirective();
