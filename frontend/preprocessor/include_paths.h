// The include search paths: the directory of the source file, the /I list, /Xi and
// INCLUDE, as the include search reads them.
#pragma once
#include <string>

// The directory part of a source name by the system's rules: "prog.c" -> ".\",
// "c:prog.c" -> "c:", "c:\src\prog.c" -> "c:\src", "c:\prog.c" -> "c:\".
std::string sourceDirectoryOf(const char* sourceName);
// Builds sourceDirectory, angleIncludePath and quoteIncludePath from the source name,
// the /I list, /Xi and INCLUDE.
void buildIncludePaths(const char* sourceName);
