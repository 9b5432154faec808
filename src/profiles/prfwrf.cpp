#include "profiles/prfwrf.h"

#include "common/stop.h"

namespace karv {

prfwrf_save_t prfwrf_save;

void prfwrf(bool, bool, bool, bool, bool, bool, float&, float&, float, float, float, float, float,
            float, float, float, float, float, float, bool, int32_t, const column_data&, int32_t,
            float, const Array<float>&, const Array<float>&, const Array<float>&, column_levels&,
            bool, bool, int32_t) {
    stop("prfwrf: WRF columns not yet available");
}

}  // namespace karv
