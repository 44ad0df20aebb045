// Syntax-error recovery.
#pragma once

// While not 0, messages below severity 40 are dropped: the recovery mutes follow-on
// messages.
extern int recoveryQuietCount;
