/* block */ a // line comment
b /* */ / c
