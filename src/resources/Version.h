// The program's version; keldo.rc builds the version resource from the same numbers.
#pragma once
#define KELDO_VERSION_MAJOR 1
#define KELDO_VERSION_MINOR 3
#define KELDO_VERSION_BUILD 0
#define KELDO_VERSION_REVISION 1
#define KELDO_VERSION_TEXT "1.3.0.1"
