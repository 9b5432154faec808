// The packed meteorological file writer, shared with the synthetic case
// command, under the tests' own namespace beside the output readers.
#pragma once

#include "metwriter/metwriter.h"

namespace karv::testsupport {
using namespace karv::metwriter;
}  // namespace karv::testsupport
