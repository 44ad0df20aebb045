// What the back end's reader makes of a unit's three streams, as text: each node it
// hands out with its operator and fields, then the symbols, types, literals, static
// data, options, line table and names it kept.
#pragma once
#include <string>

// Reads the opened streams to their end (the nodes are released as they are shown).
std::string readAndReport();
// Reads the opened streams procedure by procedure: each procedure's blocks and
// statement trees (after transform, when given), then the symbols.
struct BasicBlock;
std::string readTreesAndReport(BasicBlock* (*transform)(BasicBlock*) = nullptr);
// Reads the opened streams procedure by procedure (after transform, when given) and
// prints the instruction list the code generators made of each; with assigned, each
// piece goes through register assignment and its check, whose faults come first.
std::string readCodeAndReport(BasicBlock* (*transform)(BasicBlock*) = nullptr, bool assigned = false);
// Reads the opened streams procedure by procedure and optimizes each: after the named
// pass ("all": after every pass) its blocks with every node's counts, flag word and stamp,
// each block's register part and the label counts. The tree invariants are checked after every pass.
std::string readPassesAndReport(const char* passName);
// Reads and optimizes each procedure as above and prints the flow graph that the loop
// passes leave: each node with its predecessor and successor sets, each loop with its
// header, latch, body, depth, preheader and exit. A procedure without loop passes prints
// its header alone.
std::string readLoopsAndReport();
