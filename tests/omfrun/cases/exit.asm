; exit ends the run with its argument as the exit code, after what was printed.
%include "flat_segments.inc"
segment DATA32
bye: db "bye", 0
segment CODE32
global main
extern puts, exit
main:
  sub esp, 4
  mov eax, bye
  call puts
  mov eax, 7
  call exit
  add esp, 4
  mov eax, 1
  ret
