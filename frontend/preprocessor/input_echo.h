// The echo of the input that the readers consume into the preprocessed text. The
// echo point is the first input character not yet written; text after the held-back
// point (a possible macro name) waits until it is known what it stands for.
#pragma once

bool echoOn();
char* echoPoint();
char* heldBackPoint();

// Switches the echo on (or off) for a new input, with nothing held back.
void startInputEcho(bool on, char* at);
// Switches the echo off.
void suspendEcho();
// Switches the echo on with the echo point at at.
void resumeEchoAt(char* at);
// When the echo is on, moves the echo point to at (the text before it is not written).
void moveEchoPointTo(char* at);
// Writes the echoed input from the echo point up to end (when the echo is on) and
// moves the echo point there.
void echoInputUpTo(char* end);
// As echoInputUpTo, but an end before the echo point leaves the echo point alone.
void echoInputOnTo(char* end);
// Holds back the text from at.
void holdBackEchoFrom(char* at);
// Writes the text up to the held-back point and gives up the hold.
void releaseHeldBackEcho();
// Gives up the hold without writing.
void dropHeldBackEcho();

// The echo's pointers point into macro text that may move.
void registerEchoPointers();
void resetInputEcho();
