// W-code record lists.
#pragma once

void resetWcodeState();
