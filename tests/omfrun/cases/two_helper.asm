%include "flat_segments.inc"
global theirs
segment DATA32
theirs: dd 1000
segment CODE32
global twice
extern bias
common counter 4
twice:
  inc dword [counter]
  add eax, eax
  add eax, [bias]
  ret
