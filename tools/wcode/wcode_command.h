// The wcode program: "wcode dump STREAM..." prints streams as text, "wcode build TEXT
// OUTPUT..." writes the streams of a text. STREAM and OUTPUT are file paths or
// shm:NAME (OUTPUT: shm:NAME[:CAPACITY]).
#pragma once
#include <string>
#include <vector>

inline constexpr int wcodeErrorCode = 1;
inline constexpr int wcodeUsageCode = 2;

// Runs the command of the arguments (the program name not included); standard output
// and error go to the strings. Returns the exit code.
int runWcode(const std::vector<std::string>& args, std::string* out, std::string* err);
