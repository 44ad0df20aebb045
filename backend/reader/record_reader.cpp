#include "reader/record_reader.h"
