/* Diagnostics. */
#undef assert
#ifdef NDEBUG
/* The expression is not evaluated here, so its side effects vanish too. */
#define assert(expression) ((void)0)
#else
void _assert(const char* expression, const char* fileName, unsigned int line);
#define assert(expression) ((expression) ? (void)0 : _assert(#expression, __FILE__, __LINE__))
#endif
