// The four interpreters. (Filled in with the rewrite windows.)
#include "codefile/DclKeldo.h"

namespace keldo::DclKeldo {

bool TaggedFormatLoad(LoadContext&, int) { return false; }
bool CodeTextFormatLoad(LoadContext&, int) { return false; }
bool DataTagFormatLoad(LoadContext&) { return false; }
bool TitleFormatLoad(LoadContext&) { return false; }

}  // namespace keldo::DclKeldo
