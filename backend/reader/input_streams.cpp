#include "reader/input_streams.h"
