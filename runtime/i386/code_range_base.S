/* The first object of every library's join: _CrtCodeBase marks the start of
   its .text, from which the code-range table counts. */
	.text
	.globl _CrtCodeBase
	.hidden _CrtCodeBase
_CrtCodeBase:
	.section .note.GNU-stack,"",@progbits
