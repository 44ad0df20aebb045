// The names on the back ends' command line, as mqz7cc hands them over: the longest each
// one takes (without its terminator). The back ends refuse a longer one with message 35;
// the driver refuses it on its own command line before it starts anything.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string_view>

inline constexpr size_t backEndPathLimit = 260;        // the A and O paths, the S name
inline constexpr size_t backEndStreamNameLimit = 127;  // a positional stream name
inline constexpr size_t backEndStreamBaseLimit = 123;  // the F base, before its extension
inline constexpr size_t backEndSourceStemLimit = 256;  // the S name's stem

// The stem of the S name, from which the back end forms names: the name up to its last
// '.', or the whole name without one.
inline std::string_view sourceNameStem(std::string_view name) {
  return name.substr(0, std::min(name.rfind('.'), name.size()));
}
