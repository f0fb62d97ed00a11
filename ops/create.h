// A new album: an empty album file made under a name that is free.
#pragma once

#include <string>

namespace ops {

// Makes `file` an empty album. A file of that name must not exist, unless
// it is empty (left by a program that died making one, or made for the
// purpose). The album is written whole into a temporary file that takes
// the name only while it is still free (or still that empty file), so no
// empty or half-made album ever has the name. Refuses with the reason.
void createAlbum(const std::string& file);

}  // namespace ops
