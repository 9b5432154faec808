// Message lines of the profile routines: a free-form line, one blank first,
// then the quoted text and each value set off by a blank. A text that
// begins with its own blank keeps only that one.
#pragma once

#include <string>

#include "common/format.h"

namespace karv {

inline std::string msgline(const FreeLine& f) {
    const std::string s = f.str();
    return s.compare(0, 2, "  ") == 0 ? s.substr(1) : s;
}

}  // namespace karv
