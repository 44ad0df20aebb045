/* The sharing modes of sopen. */
#ifndef _SHARE_H
#define _SHARE_H

#define SH_DENYRW 0x10
#define SH_DENYWR 0x20
#define SH_DENYRD 0x30
#define SH_DENYNO 0x40

#endif
