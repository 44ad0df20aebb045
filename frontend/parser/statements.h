// Statement actions.
#pragma once

void expressionStatement(int production);
