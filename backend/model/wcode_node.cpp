#include "model/wcode_node.h"
