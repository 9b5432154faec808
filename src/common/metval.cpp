/*
 * Defines the run's single copy of each object declared extern.
 */
#include "common/metval.h"

namespace karv {

metval_t metval;
zztokk_t zztokk;
stblen_t stblen;

}  // namespace karv
