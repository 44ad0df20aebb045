// Golden files: the expected outputs checked in beside the test cases. With
// MQZ7_UPDATE_GOLDEN=1 in the environment, every comparison with one writes what the
// test got over the file instead of failing, so that an intended change of output is
// taken by one run and reviewed as a diff.
#pragma once
#include <string>

// Whether this run writes the golden files (MQZ7_UPDATE_GOLDEN=1).
bool updatingGoldenFiles();
// The golden file's text, for a comparison with what the test got. When the run writes
// the golden files and the two differ, the file is first rewritten with what was got,
// which is then returned; a file that cannot be written leaves the comparison to fail.
std::string goldenText(const std::string& path, const std::string& got);
// Whether the text is the expected one, where a '#' of the expected text takes any
// hexadecimal digit (the addresses in a run's messages).
bool matchesMasked(const std::string& expected, const std::string& actual);
