// Calendar time.
#pragma once
#include <cstdint>
#include <ctime>

namespace crt {

// Seconds since 1970-01-01 00:00 UTC, also stored through out when it is given.
int64_t time(int64_t* out);
// The local broken-down time of *t under the zone of TZ in the library's form
// (EST5EDT when unset), in a static record that the next call overwrites; null
// for a null argument or a value outside 1970 to 2037 there.
std::tm* localtime(const int64_t* t);
// The local time in *t as seconds since 1970 under the same zone, *t normalised
// in place; -1 for a year outside 1970 to 2037 there.
int64_t mktime(std::tm* t);
// "Www Mmm dd hh:mm:ss yyyy\n" in a static buffer that the next call
// overwrites, question marks for a field outside its places; null for a null
// argument.
char* asctime(const std::tm* t);

}  // namespace crt
