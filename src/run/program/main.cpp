// Entry of karvcalc.
#include "common/stop.h"

namespace karv {
int karvcalc(int argc, char** argv);
}

int main(int argc, char** argv) {
    // Comes before the run because main_loop polls interrupt_signal after each step.
    karv::catch_interrupts();
    return karv::run_program(karv::karvcalc, argc, argv);
}
