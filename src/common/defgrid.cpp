/*
 * Holds the shared catalogue tables and keeps the grid, file and drec records of one index
 * together, so swapping or copying an entry moves all three.
 */
#include "common/defgrid.h"

#include <utility>

namespace karv {

module_defgrid_t module_defgrid;
stagger_t stagger;

void mset::size_levels(int levels) {
    // A negative count is treated as zero and leaves both tables empty.
    const int n = levels > 0 ? levels : 0;
    varb_id.allocate(mvar, n);
    varb_id.fill("    ");
    chk_sum.allocate(mvar, n);
}

module_defgrid_t::module_defgrid_t() { reset(); }

// Allocating again replaces every record with a default one, whose grid number of -99 marks the
// entry free.
void module_defgrid_t::reset() {
    grid.allocate(Dim(0, mgrd), Dim(0, mtim));
    file.allocate(Dim(0, mgrd), Dim(0, mtim));
    drec.allocate(Dim(0, mgrd), Dim(0, mtim));
}

void swap_entries(int kg1, int kt1, int kg2, int kt2) {
    std::swap(grid(kg1, kt1), grid(kg2, kt2));
    std::swap(file(kg1, kt1), file(kg2, kt2));
    std::swap(drec(kg1, kt1), drec(kg2, kt2));
}

void copy_entry(int kg_from, int kt_from, int kg_to, int kt_to) {
    grid(kg_to, kt_to) = grid(kg_from, kt_from);
    file(kg_to, kt_to) = file(kg_from, kt_from);
    drec(kg_to, kt_to) = drec(kg_from, kt_from);
}

}  // namespace karv
