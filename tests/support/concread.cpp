/*
 * Decodes a whole concentration file from its framed records into a ConcFile and looks single
 * records and cells up in the result. The header records come first and fix the grid, levels,
 * pollutants and packing; every later record is measured and checked against them. Each record
 * gets its own PayloadReader, which moves forward as fields are taken, so the reads must stay in
 * stored order. The lookups depend on the order in which read_conc appends records to a block.
 */
#include "support/concread.h"

namespace karv::testsupport {

namespace {

// Both time records of a block share this layout of six 4-byte integers, hence 24 bytes.
ConcDate read_date(PayloadReader& r) {
    r.expect_size(24);
    ConcDate d;
    d.yr = r.i4();
    d.mo = r.i4();
    d.da = r.i4();
    d.hr = r.i4();
    d.mn = r.i4();
    d.fh = r.i4();
    return d;
}

}  // namespace

const ConcRecord& ConcFile::record(size_t b, int32_t kt, int32_t kl) const {
    const auto nt = static_cast<int32_t>(header.idents.size()), nl = static_cast<int32_t>(header.heights.size());
    // Must come before the index is formed, since a bad level could otherwise land on another
    // pollutant's record: with 3 levels, pollutant 1 level 4 would give index 3, which is
    // pollutant 2 level 1.
    if (b >= blocks.size() || kt < 1 || kt > nt || kl < 1 || kl > nl)
        throw std::out_of_range("concentration record: block " + std::to_string(b) + ", pollutant " +
                                std::to_string(kt) + ", level " + std::to_string(kl) + " not in the file");
    return blocks[b].records[static_cast<size_t>((kt - 1) * nl + (kl - 1))];
}

float ConcFile::value(size_t b, int32_t kt, int32_t kl, int32_t i, int32_t j) const {
    const ConcRecord& rec = record(b, kt, kl);
    // Checked for every packing, so on a receptor-point file a cell outside the grid gives
    // out_of_range and one inside it the logic_error at the end.
    if (i < 1 || i > header.numb_lon || j < 1 || j > header.numb_lat)
        throw std::out_of_range("concentration cell (" + std::to_string(i) + ", " + std::to_string(j) +
                                ") outside the grid");
    switch (packing) {
        case ConcPacking::full:
            // On a grid 10 longitudes wide, cell (3, 2) is at 1 * 10 + 2 = 12. Both factors are
            // widened before the multiplication, so the product is not formed in 32 bits.
            return rec.values[static_cast<size_t>(j - 1) * static_cast<size_t>(header.numb_lon) +
                              static_cast<size_t>(i - 1)];
        case ConcPacking::nonzero:
            // A linear search; the first match is the only one because read_conc refuses repeated
            // cells.
            for (const ConcCell& c : rec.cells)
                if (c.i == i && c.j == j) return c.value;
            return 0.0f;
        case ConcPacking::points:
            break;
    }
    throw std::logic_error("concentration cell values: the file holds receptor points");
}

ConcFile read_conc(const std::string& path) {
    const std::vector<FramedRecord> recs = read_framed_records(path);
    ConcFile out;
    ConcHeader& h = out.header;
    size_t n = 0;
    // Hands out the records one by one and turns running out of them into a FileFormatError that
    // names the record expected. The reference points into recs, which stays unchanged until
    // read_conc returns.
    auto next = [&](const std::string& what) -> const FramedRecord& {
        if (n >= recs.size())
            throw FileFormatError(path + ": file ends after " + std::to_string(recs.size()) + " records, before the " +
                                  what);
        return recs[n++];
    };

    {
        PayloadReader r(next("first header record"), path, "first header record");
        // Four characters and seven 4-byte integers make 32 bytes.
        r.expect_size(32);
        h.model_id = r.text(4);
        h.yr = r.i4();
        h.mo = r.i4();
        h.da = r.i4();
        h.hr = r.i4();
        h.fh = r.i4();
        h.nloc = r.i4();
        h.cpack = r.i4();
        // A negative count would simply skip the loop below, and a release record would then be
        // taken for the grid record.
        if (h.nloc < 0) r.fail("negative number of release locations " + std::to_string(h.nloc));
    }
    out.packing = h.cpack == 1 ? ConcPacking::nonzero : h.cpack == 2 ? ConcPacking::points : ConcPacking::full;
    for (int32_t k = 0; k < h.nloc; ++k) {
        PayloadReader r(next("release location " + std::to_string(k + 1)), path, "release location");
        r.expect_size(32);
        ConcRelease s;
        s.yr = r.i4();
        s.mo = r.i4();
        s.da = r.i4();
        s.hr = r.i4();
        s.lat = r.r4();
        s.lon = r.r4();
        s.hgt = r.r4();
        // The minute is stored last, after the height, and not beside the other time fields.
        s.mn = r.i4();
        h.releases.push_back(s);
    }
    {
        PayloadReader r(next("grid record"), path, "grid record");
        r.expect_size(24);
        h.numb_lat = r.i4();
        h.numb_lon = r.i4();
        h.delt_lat = r.r4();
        h.delt_lon = r.r4();
        h.x1y1_lat = r.r4();
        h.x1y1_lon = r.r4();
        // Both sides must be positive before ncell is formed from them, because a negative one
        // would turn into a huge unsigned number there.
        if (h.numb_lat < 1 || h.numb_lon < 1)
            r.fail("grid of " + std::to_string(h.numb_lon) + " x " + std::to_string(h.numb_lat) + " points");
    }
    {
        PayloadReader r(next("level record"), path, "level record");
        if (r.remaining() < 4) r.fail("too short for the level count");
        const int32_t levels = r.i4();
        if (levels < 0) r.fail("negative level count " + std::to_string(levels));
        // The size covers the whole payload, including the count already read: 3 levels need 4 +
        // 12 = 16 bytes. It can only be checked once the count is known and found not negative.
        r.expect_size(4 + 4 * static_cast<size_t>(levels));
        for (int32_t k = 0; k < levels; ++k) h.heights.push_back(r.i4());
    }
    {
        PayloadReader r(next("pollutant record"), path, "pollutant record");
        if (r.remaining() < 4) r.fail("too short for the pollutant count");
        const int32_t numtyp = r.i4();
        if (numtyp < 0) r.fail("negative pollutant count " + std::to_string(numtyp));
        r.expect_size(4 + 4 * static_cast<size_t>(numtyp));
        for (int32_t k = 0; k < numtyp; ++k) h.idents.push_back(r.text(4));
    }

    const size_t ncell = static_cast<size_t>(h.numb_lat) * static_cast<size_t>(h.numb_lon);
    int32_t numgrd = -1;  // grid count of the receptor records, the same in every record
    // The file may end only between blocks, and one with no blocks is accepted. Once a block has
    // begun, next() throws if any of its records is missing.
    while (n < recs.size()) {
        ConcBlock blk;
        const std::string bname = "block " + std::to_string(out.blocks.size() + 1);
        {
            PayloadReader r(next(bname + " sample start"), path, bname + " sample start");
            blk.sample_start = read_date(r);
        }
        {
            PayloadReader r(next(bname + " current time"), path, bname + " current time");
            blk.current = read_date(r);
        }
        // Pollutant outer and level inner is the order that ConcFile::record() assumes in its
        // index.
        for (size_t kt = 0; kt < h.idents.size(); ++kt) {
            for (size_t kl = 0; kl < h.heights.size(); ++kl) {
                const std::string what = bname + " pollutant " + std::to_string(kt + 1) + " level " +
                                         std::to_string(kl + 1);
                PayloadReader r(next(what), path, what);
                ConcRecord rec;
                if (r.remaining() < 8) r.fail("too short for identifier and height");
                rec.ident = r.text(4);
                rec.height = r.i4();
                // Identifier and height repeat what the header says for this place in the block,
                // so a record that is missing or out of step is noticed here.
                if (rec.ident != h.idents[kt])
                    r.fail("identifier '" + rec.ident + "', header says '" + h.idents[kt] + "'");
                if (rec.height != h.heights[kl])
                    r.fail("height " + std::to_string(rec.height) + ", header says " + std::to_string(h.heights[kl]));
                switch (out.packing) {
                    case ConcPacking::full:
                        r.expect_size(8 + 4 * ncell);
                        rec.values.resize(ncell);
                        for (float& v : rec.values) v = r.r4();
                        break;
                    case ConcPacking::nonzero: {
                        if (r.remaining() < 4) r.fail("too short for the cell count");
                        const int32_t cnt = r.i4();
                        // The negative test comes first, so the cast sees only counts that survive
                        // it.
                        if (cnt < 0 || static_cast<size_t>(cnt) > ncell)
                            r.fail("cell count " + std::to_string(cnt) + " for a grid of " + std::to_string(ncell) +
                                   " cells");
                        // Identifier, height and count take 12 bytes, and each cell 8: two 2-byte
                        // indices and a 4-byte value. Two cells make 28.
                        r.expect_size(12 + 8 * static_cast<size_t>(cnt));
                        // Starts below the smallest possible position, which is 1 for cell (1, 1).
                        int64_t last = 0;
                        for (int32_t c = 0; c < cnt; ++c) {
                            ConcCell cell;
                            cell.i = r.i2();
                            cell.j = r.i2();
                            cell.value = r.r4();
                            const std::string at = "cell " + std::to_string(c + 1) + " (" + std::to_string(cell.i) +
                                                   ", " + std::to_string(cell.j) + ")";
                            if (cell.i < 1 || cell.i > h.numb_lon || cell.j < 1 || cell.j > h.numb_lat)
                                r.fail(at + " outside the grid");
                            // Position in the grid counted from 1: at 10 longitudes, (10, 1) is 10
                            // and (1, 2) is 11. One strict comparison thus catches both repeats
                            // and wrong order, but only after the range check, as (11, 1) would
                            // also give 11.
                            const int64_t order = int64_t(cell.j - 1) * h.numb_lon + cell.i;
                            if (order <= last) r.fail(at + " out of order or repeated");
                            last = order;
                            if (cell.value == 0.0f) r.fail(at + " holds a zero value");
                            rec.cells.push_back(cell);
                        }
                        break;
                    }
                    case ConcPacking::points: {
                        if (r.remaining() < 4) r.fail("too short for the grid count");
                        const int32_t g = r.i4();
                        if (g < 1) r.fail("grid count " + std::to_string(g));
                        // The first record sets the count for the whole file, across blocks; -1
                        // can mean "none yet" because counts below 1 are refused above.
                        if (numgrd >= 0 && g != numgrd)
                            r.fail("grid count " + std::to_string(g) + ", earlier records " + std::to_string(numgrd));
                        numgrd = g;
                        r.expect_size(12 + 12 * static_cast<size_t>(g));
                        for (int32_t k = 0; k < g; ++k) {
                            ConcPoint p;
                            p.lon = r.r4();
                            p.lat = r.r4();
                            p.value = r.r4();
                            rec.points.push_back(p);
                        }
                        break;
                    }
                }
                r.expect_end();
                blk.records.push_back(std::move(rec));
            }
        }
        // Appended only when complete; the block number in the messages comes from the size of
        // this list.
        out.blocks.push_back(std::move(blk));
    }
    return out;
}

}  // namespace karv::testsupport
