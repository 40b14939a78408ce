// Numbers of the resources of the Windows build that the program loads by
// number (the string table has its own, in StringTable.inc).
#pragma once

// The program's icon: the first icon of the exe, so the shell shows it too.
#define KELDO_ICON 1
