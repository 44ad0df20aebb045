/* Source of entry_handler.wcode: its symbol stream has an INFO symbol-attribute record (kind 2) added after the DEF records of guarded, naming _Exception as its exception handler. */
unsigned long _System _Exception(void);
int guarded(int a, int b) { _Exception(); return b; }
