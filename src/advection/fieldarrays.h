// Creation and release of the shared field arrays, in labelled groups.
#pragma once

#include <cstdint>
#include <string>

#include "common/array.h"

namespace karv::advfields {

// Releases one array; false when it does not exist.
template <typename A>
bool release_one(A& a) {
    if (!a.allocated()) return false;
    a.deallocate();
    return true;
}

// Releases the arrays in order, stopping at the first that does not exist;
// false when the group stopped.
template <typename... A>
bool release_group(A&... a) {
    return (... && release_one(a));
}

}  // namespace karv::advfields
