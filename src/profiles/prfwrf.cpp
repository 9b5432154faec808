#include "profiles/prfwrf.h"

#include "common/stop.h"

namespace karv {

void prfwrf(bool, bool, bool, bool, bool, bool, float&, float&, float, float, float, float, float,
            const Array<float>&, float, float, float, float, float, float, bool, int32_t,
            const Array<float>&, const Array<float>&, const Array<float>&, const Array<float>&,
            const Array<float>&, const Array<float>&, const Array<float>&, int32_t, float,
            const Array<float>&, const Array<float>&, const Array<float>&, Array<float>&,
            Array<float>&, Array<float>&, Array<float>&, Array<float>&, Array<float>&,
            Array<float>&, Array<float>&, Array<float>&, bool, bool, const Array<float>&,
            const Array<float>&, const Array<float>&, const Array<float>&, const Array<float>&,
            const Array<float>&, const Array<float>&, const Array<float>&, const Array<float>&,
            const Array<float>&, Array<float>&, Array<float>&, Array<float>&, Array<float>&,
            Array<float>&, Array<float>&, Array<float>&, Array<float>&, Array<float>&,
            Array<float>&, Array<float>&, int32_t) {
    stop("prfwrf: WRF columns not yet available");
}

}  // namespace karv
