; main finds argc and argv both in EAX and EDX and in their stack slots; argv[0] names
; the object. The result counts what agreed: 4.
%include "flat_segments.inc"
global main
main:
  xor ecx, ecx
  cmp eax, 1
  jne .slots
  inc ecx
.slots:
  cmp dword [esp + 4], 1
  jne .argv
  inc ecx
.argv:
  cmp edx, [esp + 8]
  jne .done
  inc ecx
  mov edx, [edx]
  test edx, edx
  jz .done
  cmp byte [edx], 0
  je .done
  inc ecx
.done:
  mov eax, ecx
  ret
