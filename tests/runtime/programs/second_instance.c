/* The table code a second time under other names: another library instance
   with its own view of the table, in the same process. */
#define _HandleFlagSlot second_HandleFlagSlot
#define _SetHandleFlags second_SetHandleFlags
#define _GetHandleFlags second_GetHandleFlags
#define _OrHandleFlags second_OrHandleFlags
#define _TestHandleFlags second_TestHandleFlags
#define _OpenHandleTable second_OpenHandleTable
#define _GrowHandleTable second_GrowHandleTable
#define _HandleTableName second_HandleTableName
#include "handle_flags.c"
