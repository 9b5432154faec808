#include "common/runtimes.h"

namespace karv {

run_times_t run_times;

}  // namespace karv
