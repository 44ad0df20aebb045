// Type descriptors.
#pragma once

void initSharedTypes();
