/* options: -Ss */
/* block */ a // line comment
b /* */ / c
