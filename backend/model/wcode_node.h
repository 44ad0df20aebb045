// A node of a statement tree, one per W-code record that the reader hands on.
#pragma once
