#include "profiles/prfgeo.h"

#include "common/stop.h"

namespace karv {

void prfgeo(bool, bool, bool, bool, bool, bool, bool, bool, bool, float, float&, float, float,
            float, float, float&, int32_t, const Array<float>&, const Array<float>&,
            const Array<float>&, const Array<float>&, const Array<float>&, const Array<float>&,
            const Array<float>&, const Array<float>&, const Array<float>&, const Array<float>&,
            int32_t, float, const Array<float>&, Array<float>&, Array<float>&, Array<float>&,
            Array<float>&, Array<float>&, Array<float>&, Array<float>&, Array<float>&,
            Array<float>&) {
    stop("prfgeo: GEOS columns not yet available");
}

}  // namespace karv
