// The line reader.
#pragma once

void initDbcsTable();
