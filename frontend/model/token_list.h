// The token codes: one line per terminal of the grammar, from which the enumeration,
// the display texts and the parse table generator's check of the grammar are made.
//   X(NAME, CODE, GRAMMAR, DISPLAY)
// TK_NAME = CODE is the token's code; GRAMMAR the terminal's name in grammar.txt;
// DISPLAY the text that messages and the error recovery show, quotes included, or
// nullptr for a token shown by no message. The other codes of 1 ... 206 are the
// grammar's nonterminals.
#pragma once

#define MQZ7_TOKENS(X) \
  X(IDENTIFIER, 1, "identifier", "identifier") \
  X(LPAREN, 2, "'('", "'('") \
  X(STAR, 3, "'*'", "'*'") \
  X(MINUS, 4, "'-'", "'-'") \
  X(PLUS, 5, "'+'", "'+'") \
  X(AMPERSAND, 6, "'&'", "'&'") \
  X(DECREMENT, 7, "'--'", "'--'") \
  X(INCREMENT, 8, "'++'", "'++'") \
  X(OFFSETOF, 9, "'__offsetof'", nullptr) \
  X(FLOATING_CONSTANT, 10, "floating-constant", "floating point constant") \
  /* also character constants */ \
  X(INTEGER_CONSTANT, 11, "integer-constant", "integer constant") \
  X(WIDE_STRING, 12, "wide-string-literal", "long string literal") \
  X(NOT, 13, "'!'", "'!'") \
  X(SIZEOF, 14, "'sizeof'", "'sizeof'") \
  X(STRING, 15, "string-literal", "string literal") \
  X(TILDE, 16, "'~'", "'~'") \
  X(TYPEDEF_NAME, 34, "typedef-name", "typedef name") \
  X(SEMICOLON, 36, "';'", "';'") \
  X(PACKED, 37, "'_Packed'", "'_Packed'") \
  X(COMMA, 38, "','", "','") \
  X(SEG16, 39, "'_Seg16'", "'_Seg16'") \
  X(CONST, 40, "'const'", "'const'") \
  X(VOLATILE, 41, "'volatile'", "'volatile'") \
  X(STRUCT, 44, "'struct'", "'struct'") \
  X(UNION, 45, "'union'", "'union'") \
  X(AUTO, 49, "'auto'", "'auto'") \
  X(CHAR, 50, "'char'", "'char'") \
  X(DOUBLE, 51, "'double'", "'double'") \
  X(ENUM, 52, "'enum'", "'enum'") \
  X(EXTERN, 53, "'extern'", "'extern'") \
  X(FLOAT, 54, "'float'", "'float'") \
  X(INT, 55, "'int'", "'int'") \
  X(LONG, 56, "'long'", "'long'") \
  X(REGISTER, 57, "'register'", "'register'") \
  X(RPAREN, 58, "')'", "')'") \
  X(SHORT, 59, "'short'", "'short'") \
  X(SIGNED, 60, "'signed'", "'signed'") \
  X(STATIC, 61, "'static'", "'static'") \
  X(TYPEDEF, 62, "'typedef'", "typedef name") \
  X(UNSIGNED, 63, "'unsigned'", "'unsigned'") \
  X(VOID, 64, "'void'", "'void'") \
  X(LBRACE, 71, "'{'", "'{'") \
  X(BUILTIN, 72, "'_Builtin'", "'_Builtin'") \
  X(FAR16, 73, "'_Far16'", "'_Far16'") \
  X(OPTLINK, 74, "'_Optlink'", "'_Optlink'") \
  X(SYSTEM, 75, "'_System'", "'_System'") \
  /* in the grammar; no keyword entry produces it */ \
  X(VDD, 76, "'_VDD'", nullptr) \
  X(WHILE, 86, "'while'", "'while'") \
  X(BREAK, 87, "'break'", "'break'") \
  X(CASE, 88, "'case'", "'case'") \
  X(CONTINUE, 89, "'continue'", "'continue'") \
  X(DEFAULT, 90, "'default'", "'default'") \
  X(DO, 91, "'do'", "'do'") \
  X(FOR, 92, "'for'", "'for'") \
  X(GOTO, 93, "'goto'", "'goto'") \
  X(IF, 94, "'if'", "'if'") \
  X(RETURN, 95, "'return'", "'return'") \
  X(SWITCH, 96, "'switch'", "'switch'") \
  X(RBRACE, 111, "'}'", "'}'") \
  X(COLON, 113, "':'", "':'") \
  X(LBRACKET, 114, "'['", "'['") \
  X(ASSIGN, 115, "'='", "'='") \
  X(SHIFT_LEFT, 123, "'<<'", "'<<'") \
  X(SHIFT_RIGHT, 124, "'>>'", "'>>'") \
  X(RBRACKET, 131, "']'", "']'") \
  X(SLASH, 139, "'/'", "'/'") \
  X(ELLIPSIS, 140, "'...'", "'...'") \
  X(GREATER_EQUAL, 141, "'>='", "'>='") \
  X(GREATER, 142, "'>'", "'>'") \
  X(LESS_EQUAL, 143, "'<='", "'<='") \
  X(LESS, 144, "'<'", "'<'") \
  X(PERCENT, 145, "'%'", "'%'") \
  X(LOGICAL_AND, 146, "'&&'", "'&&'") \
  X(EQUAL, 147, "'=='", "'=='") \
  X(BAR, 148, "'|'", "'|'") \
  X(DOT, 149, "'.'", "'.'") \
  X(NOT_EQUAL, 150, "'!='", "'!='") \
  X(CARET, 151, "'^'", "'^'") \
  X(CDECL, 174, "'_Cdecl'", "'_Cdecl'") \
  X(FASTCALL, 175, "'_Fastcall'", "'_Fastcall'") \
  X(PASCAL, 176, "'_Pascal'", "'_Pascal'") \
  X(ARROW, 177, "'->'", "'->'") \
  X(AND_ASSIGN, 178, "'&='", "'&='") \
  X(MINUS_ASSIGN, 179, "'-='", "'-='") \
  X(SHIFT_LEFT_ASSIGN, 180, "'<<='", "'<<='") \
  X(PERCENT_ASSIGN, 181, "'%='", "'%='") \
  X(OR_ASSIGN, 182, "'|='", "'|='") \
  X(STAR_ASSIGN, 183, "'*='", "'*='") \
  X(SLASH_ASSIGN, 184, "'/='", "'/='") \
  X(SHIFT_RIGHT_ASSIGN, 185, "'>>='", "'>>='") \
  X(PLUS_ASSIGN, 186, "'+='", "'+='") \
  X(XOR_ASSIGN, 187, "'^='", "'^='") \
  X(ELSE, 188, "'else'", "'else'") \
  X(LOGICAL_OR, 189, "'||'", "'||'") \
  X(QUESTION, 190, "'?'", "'?'") \
  X(END_OF_INPUT, 191, "end-of-input", nullptr) \
  /* never produced, never shifted */ \
  X(LAST_CODE, 206, "unused-terminal", nullptr)
