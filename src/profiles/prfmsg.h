// Message lines of the profile routines: the quoted text exactly as it
// starts the line, then each value set off by a blank.
#pragma once

#include <string>

#include "common/format.h"

namespace karv {

inline std::string msgline(const FreeLine& f) { return f.str().substr(1); }

}  // namespace karv
