	TITLE	s.c
	.386
	.387
	INCLUDELIB VTX386.LIB
	INCLUDELIB mqz7sbs.lib
CODE32	SEGMENT DWORD USE32 PUBLIC 'CODE'
CODE32	ENDS
DATA32	SEGMENT DWORD USE32 PUBLIC 'DATA'
DATA32	ENDS
CONST32	SEGMENT DWORD USE32 PUBLIC 'CONST'
CONST32	ENDS
BSS32	SEGMENT DWORD USE32 PUBLIC 'BSS'
BSS32	ENDS
DGROUP	GROUP BSS32, DATA32, CONST32
	ASSUME	CS:FLAT, DS:FLAT, SS:FLAT, ES:FLAT
	EXTRN	_DosFlatToSel:PROC
	EXTRN	_DosSelToFlat:PROC
	EXTRN	_fltused:DWORD
DATA32	SEGMENT
DATA32	ENDS
BSS32	SEGMENT
	ALIGN 04H
COMM	table:BYTE:04b0H
BSS32	ENDS
CONST32	SEGMENT
@CONS0	DQ 2.5000000000000000e-01
@CONS1	DQ 3.0000000000000000e+00
CONST32	ENDS
CODE32	SEGMENT

;***** 2 static int twice(int v) { return v + v; }
	ALIGN 04H

twice	PROC
	ADD	EAX,EAX
FELB2:
	RET	
twice	ENDP

;***** 7 static int pick(int k) {
	ALIGN 04H

pick	PROC

;***** 8   switch (k) { case 1: return 10; case 2: return 20; case 3: return 300; case 4: return -4; case 5: return 255; }
	CMP	EAX,05H
	JA	BLBL4
	JMP	DWORD PTR [EAX*04H+CODE32:BLBL10]
	ALIGN 04H
BLBL10:
	DD  BLBL4
	DD  BLBL5
	DD  BLBL6
	DD  BLBL7
	DD  BLBL8
	DD  BLBL9
BLBL5:
	MOV	EAX,0aH
	JMP	FELB3
	ALIGN 04H
BLBL6:
	MOV	EAX,014H
	JMP	FELB3
	ALIGN 04H
BLBL7:
	MOV	EAX,012cH
	JMP	FELB3
	ALIGN 04H
BLBL8:
	MOV	EAX,0fffffffcH
	JMP	FELB3
	ALIGN 04H
BLBL9:
	MOV	EAX,0ffH
	JMP	FELB3
	ALIGN 04H
BLBL4:

;***** 9   return 0;
	XOR	EAX,EAX
FELB3:
	RET	
pick	ENDP

;***** 11 double scale(double x) { return x * 0.25 + 3.0; }
	ALIGN 04H

	PUBLIC scale
scale	PROC
	FMUL	QWORD PTR  @CONS0
	FADD	QWORD PTR  @CONS1
FELB11:
	RET	
scale	ENDP

;***** 12 void copy(struct big *d, struct big *s) { *d = *s; }
	ALIGN 04H

	PUBLIC copy
copy	PROC
	PUSH	ESI
	PUSH	EDI
	MOV	ESI,EDX
	MOV	EDI,EAX
	MOV	ECX,014H
	REP MOVSD	
	POP	EDI
	POP	ESI
	RET	
copy	ENDP

;***** 13 int frame(void) { int local[70]; local[69] = 0x12345678; return local[69] + table[299]; }
	ALIGN 04H

	PUBLIC frame
frame	PROC
	SUB	ESP,0118H
	MOV	DWORD PTR [ESP+0114H],012345678H;	local
	MOV	EAX,DWORD PTR  table+04acH
	ADD	EAX,012345678H
FELB13:
	ADD	ESP,0118H
	RET	
frame	ENDP

;***** 14 int long_line(int a) { return a + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21 + 22 + 23 + 24 + 25 + 26 + 27 + 28 + 29 + 30 + 31 + 32 
;***** 14 + 33 + 34 + 35 + 36 + 37 + 38 + 39 + 40 + 41 + 42 + 43 + 44 + 45 + 46 + 47 + 48 + 49 + 50 + 51 + 52 + 53 + 54 + 55 + 56 + 57 + 58 + 59 + 60; }
	ALIGN 04H

	PUBLIC long_line
long_line	PROC
	ADD	EAX,0726H
FELB14:
	RET	
long_line	ENDP

;***** 15 int use(void) { return twice(3) + pick(2); }
	ALIGN 04H

	PUBLIC use
use	PROC
	SUB	ESP,04H
	MOV	EAX,02H
	CALL	pick
	MOV	ECX,EAX
	MOV	EAX,03H
	CALL	twice
	ADD	EAX,ECX
FELB15:
	ADD	ESP,04H
	RET	
use	ENDP
CODE32	ENDS
END
