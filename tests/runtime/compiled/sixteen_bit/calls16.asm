; The 16-bit half of far16_calls.c: two callees of its _Far16 calls, and callers of
; its procedures that 16-bit code calls, each reached through their entry thunks.
; [bp+6] is the first argument word behind the far return address.
segment CODE16 public use16 class=CODE align=16
segment DATA16 public use16 class=DATA align=16
facCopy: dq 0
segment CODE16

global COMBINE16, _diff16, CALLADD16, CALLSCALE16, _callThird16, CALLHALF16, CALLSWAP16
extern _add16, SCALE16, _third16, HALF16, SWAP16

; long _Pascal combine16(short high, short low): the first argument lies highest.
COMBINE16:
  push bp
  mov bp, sp
  mov ax, [bp+6]
  mov dx, [bp+8]
  pop bp
  retf 4

; long _Cdecl diff16(short a, short b): a - b, the caller pops.
_diff16:
  push bp
  mov bp, sp
  mov ax, [bp+6]
  sub ax, [bp+8]
  cwd
  pop bp
  retf

; long _Pascal callAdd16(short a, long b): add16(a, b), a _Cdecl call.
CALLADD16:
  push bp
  mov bp, sp
  push word [bp+8]
  push word [bp+6]
  push word [bp+10]
  call far _add16
  add sp, 6
  pop bp
  retf 6

; long _Pascal callScale16(short a, long b): scale16(a, b), a _Pascal call.
CALLSCALE16:
  push bp
  mov bp, sp
  push word [bp+10]
  push word [bp+8]
  push word [bp+6]
  call far SCALE16
  pop bp
  retf 6

; double _Cdecl callThird16(short a): third16(a) comes as the 16:16 address of a
; double, which is copied to facCopy; facCopy's address goes back.
_callThird16:
  push bp
  mov bp, sp
  push si
  push di
  push word [bp+6]
  call far _third16
  add sp, 2
  push ds
  mov ds, dx
  mov si, ax
  mov ax, seg facCopy
  mov es, ax
  mov di, facCopy
  mov cx, 4
  cld
  rep movsw
  pop ds
  mov dx, seg facCopy
  mov ax, facCopy
  pop di
  pop si
  pop bp
  retf

; double _Pascal callHalf16(short a): half16(a) into its caller's result buffer, whose
; 16:16 pointer lies above a, where half16 takes it too; the value's 16:16 address comes
; back in DX:AX.
CALLHALF16:
  push bp
  mov bp, sp
  push word [bp+10]
  push word [bp+8]
  push word [bp+6]
  call far HALF16
  pop bp
  retf 6

; long _Pascal callSwap16(short a, short b): swap16(a, b) into a buffer on this
; stack, whose 16:16 address the callee must give back; the structure's second
; member then goes to DX, its first to AX, or -1 when the address differs.
CALLSWAP16:
  push bp
  mov bp, sp
  sub sp, 4
  mov bx, sp
  push ss
  push bx
  push word [bp+8]
  push word [bp+6]
  call far SWAP16
  mov bx, sp
  cmp ax, bx
  jne .wrong
  mov cx, ss
  cmp dx, cx
  jne .wrong
  mov ax, [ss:bx]
  mov dx, [ss:bx+2]
  jmp .done
.wrong:
  mov ax, -1
  mov dx, -1
.done:
  mov sp, bp
  pop bp
  retf 4
