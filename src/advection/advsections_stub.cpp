// Placeholders of the later sections of an advection call, until they are
// built: the element stays where it is and the call reports it moved.
#include "advection/advsections.h"

namespace karv {

void advpnt_start(AdvCall&) {}
void advpnt_integrate(AdvCall&) {}
void advpnt_newpos(AdvCall&) {}
void advpnt_finish(AdvCall& c) { c.kret = 0; }

}  // namespace karv
