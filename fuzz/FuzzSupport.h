// What the fuzz targets share: the loader run headless on bytes held in
// memory, exactly as `keldo show` runs it on a file.
#pragma once
#include <functional>
#include <string_view>

#include "app/CliShow.h"

namespace keldo::fuzz {

// The four families of Windows the loader checks code files for.
inline constexpr int kPlatformIds[] = {0, 1, 2, -1};

// Opens the bytes as a code file as the open action does, checked for the
// given Windows family, and hands what the user would see to `then`. Every run
// stands alone, so a finding can be replayed from its file.
void LoadFromBytes(std::string_view bytes, int platformId, const std::function<void(const ShowResult&)>& then);

// True when text is one JSON value followed by a line end, nothing else.
bool IsJsonLine(std::string_view text);

}  // namespace keldo::fuzz
