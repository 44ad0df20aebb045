#include "parser/recovery.h"

int recoveryQuietCount = 0;
