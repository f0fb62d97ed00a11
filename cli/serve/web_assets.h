// The page's files, built into the program so that it needs nothing
// installed beside it.
#pragma once

#include <string>
#include <string_view>

namespace serve {

// The file called `name` (index.html, app.js, style.css); false when
// there is none.
bool webAsset(const std::string& name, std::string_view& bytes);

}  // namespace serve
