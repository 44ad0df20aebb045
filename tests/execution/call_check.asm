; Calls each procedure of callTable (call_targets.c) in the register convention, with
; canaries in EBX, ESI, EDI and EBP: arguments in EAX, EDX, ECX with their stack slots
; reserved, the caller removing the slots. After each call EBX, ESI, EDI, EBP and ESP
; must hold what they held, the x87 stack must be empty and the direction flag clear;
; the result is printed beside the procedure's name. The exit code names what broke
; first, with the name of the procedure printed: 10 EBX, 11 ESI, 12 EDI, 13 EBP, 14 ESP,
; 15 the x87 stack, 16 the direction flag; 0 when every call kept them.
%include "flat_segments.inc"

ENTRY_SIZE equ 36
NAME       equ 0
ARGUMENTS  equ 4
PROCEDURES equ 8
FIRST      equ 24
SECOND     equ 28
THIRD      equ 32

segment DATA32
resultLine: db "%s %d", 10, 0
brokeLine:  db "%s broke %s", 10, 0
nameEbx:    db "EBX", 0
nameEsi:    db "ESI", 0
nameEdi:    db "EDI", 0
nameEbp:    db "EBP", 0
nameEsp:    db "ESP", 0
nameX87:    db "the x87 stack", 0
nameFlag:   db "the direction flag", 0
brokenNames: dd nameEbx, nameEsi, nameEdi, nameEbp, nameEsp, nameX87, nameFlag
segment BSS32
savedEsp:  resd 1
entry:     resd 1
x87State:  resb 28
segment CODE32
global main
extern printf, callTable

%macro BROKEN_UNLESS 3
  cmp %1, %2
  je %%kept
  mov eax, %3
  jmp broke
%%kept:
%endmacro

main:
  mov dword [entry], callTable
  push ebx
  push esi
  push edi
  push ebp
next:
  mov ebx, [entry]
  cmp dword [ebx + NAME], 0
  je done
  mov ebx, 0x11111111
  mov esi, 0x22222222
  mov edi, 0x33333333
  mov ebp, 0x44444444
  mov [savedEsp], esp
  mov ecx, [entry]
  mov eax, [ecx + ARGUMENTS]
  shl eax, 2
  sub esp, eax                       ; the argument slots, one dword each
  mov eax, [ecx + ARGUMENTS]
  mov eax, [ecx + PROCEDURES + eax * 4]
  push eax
  mov eax, [ecx + FIRST]
  mov edx, [ecx + SECOND]
  mov ecx, [ecx + THIRD]
  pop dword [procedure]
  call [procedure]
  mov ecx, [entry]
  mov edx, [ecx + ARGUMENTS]
  lea esp, [esp + edx * 4]           ; the caller removes the slots
  BROKEN_UNLESS ebx, 0x11111111, 0
  BROKEN_UNLESS esi, 0x22222222, 1
  BROKEN_UNLESS edi, 0x33333333, 2
  BROKEN_UNLESS ebp, 0x44444444, 3
  BROKEN_UNLESS esp, [savedEsp], 4
  mov ebx, eax                       ; the result
  fnstenv [x87State]
  mov ecx, [x87State + 8]            ; the tag word: all registers empty
  fldenv [x87State]
  and ecx, 0xffff
  mov eax, 5
  cmp ecx, 0xffff
  jne broke
  pushfd
  pop ecx
  mov eax, 6
  test ecx, 0x400
  jnz broke
  ; printf(resultLine, name, result)
  mov ecx, ebx
  mov edx, [entry]
  mov edx, [edx + NAME]
  mov eax, resultLine
  sub esp, 12
  call printf
  test eax, 0x00540000               ; three arguments in registers
  add esp, 12
  add dword [entry], ENTRY_SIZE
  jmp next

broke:                               ; EAX: the index of what broke
  mov esp, [savedEsp]
  cld                                ; the host's printf needs it clear
  push eax
  mov ecx, [brokenNames + eax * 4]
  mov edx, [entry]
  mov edx, [edx + NAME]
  mov eax, brokeLine
  sub esp, 12
  call printf
  test eax, 0x00540000
  add esp, 12
  pop eax
  add eax, 10
  jmp finish
done:
  xor eax, eax
finish:
  pop ebp
  pop edi
  pop esi
  pop ebx
  ret

segment BSS32
procedure: resd 1
