/*
 * Decodes a particle dump from its framed records into groups, each a header record followed by
 * three records per element: masses, position, attributes. The group header supplies the element
 * count and the number of masses, which decide how many records follow and how long each mass
 * record must be. A single index runs through all records, so a group starts exactly where the one
 * before it ended.
 */
#include "support/dumpread.h"

namespace karv::testsupport {

std::vector<DumpGroup> read_dump(const std::string& path) {
    const std::vector<FramedRecord> recs = read_framed_records(path);
    std::vector<DumpGroup> out;
    size_t n = 0;
    // An empty file gives an empty list.
    while (n < recs.size()) {
        DumpGroup g;
        const std::string gname = "group " + std::to_string(out.size() + 1);
        {
            PayloadReader r(recs[n++], path, gname + " header");
            r.expect_size(24);
            g.count = r.i4();
            g.nmass = r.i4();
            g.yr = r.i4();
            g.mo = r.i4();
            g.da = r.i4();
            g.hr = r.i4();
            // Refused here because the value is later cast to an unsigned size for the mass
            // record.
            if (g.nmass < 0) r.fail("negative mass count " + std::to_string(g.nmass));
        }
        for (int32_t e = 0; e < g.count; ++e) {
            const std::string ename = gname + " element " + std::to_string(e + 1);
            // The three reads below index recs without a check of their own, so all three records
            // must be present first. The subtraction cannot wrap, as n never passes the number of
            // records.
            if (recs.size() - n < 3)
                throw FileFormatError(path + ": file ends inside " + ename + " of " + std::to_string(g.count) +
                                      " (" + std::to_string(recs.size() - n) + " of its 3 records present)");
            DumpElement el;
            {
                PayloadReader r(recs[n++], path, ename + " masses");
                // With 2 masses the record holds 8 bytes; with none, an empty record is still
                // expected in its place.
                r.expect_size(4 * static_cast<size_t>(g.nmass));
                el.mass.resize(static_cast<size_t>(g.nmass));
                for (float& m : el.mass) m = r.r4();
            }
            {
                PayloadReader r(recs[n++], path, ename + " position");
                r.expect_size(24);
                el.lat = r.r4();
                el.lon = r.r4();
                el.hgt = r.r4();
                el.sigh = r.r4();
                el.sigw = r.r4();
                el.sigv = r.r4();
            }
            {
                PayloadReader r(recs[n++], path, ename + " attributes");
                r.expect_size(20);
                el.page = r.i4();
                el.hdwp = r.i4();
                el.ptyp = r.i4();
                el.pgrd = r.i4();
                el.nsort = r.i4();
            }
            g.elements.push_back(std::move(el));
        }
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace karv::testsupport
