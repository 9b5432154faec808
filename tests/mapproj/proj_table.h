// Reads proj_reference.txt, the table PROJ made for the projection tests
// (proj_reference.py beside it makes it again).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace projtable {

struct Point {
    double lat, lon, x, y, north, size;
};
struct Grid {
    std::string kind;            // conf: cone or obl; wps: the code
    std::vector<double> params;  // the numbers of the grid line, in order
    std::vector<Point> points;
};
struct RotPoint {
    int i, j;
    double lat, lon;
};
struct RotGrid {
    std::vector<double> params;  // lat1 lon1 ixdim jydim phi lambda stagger
    // Both lists share one struct but come from different lines: rpt gives i j before lat lon,
    // rnear gives lat lon first.
    std::vector<RotPoint> points, near;
};
struct Table {
    std::map<std::string, Grid> conf, old, wps;
    std::map<std::string, RotGrid> rot;
};

inline std::string table_path() {
#ifdef KARV_SOURCE_DIR
    return std::string(KARV_SOURCE_DIR) + "/tests/mapproj/proj_reference.txt";
#else
    std::string here = __FILE__;
    // With no slash in the path, npos + 1 wraps to 0, so the prefix is empty and the bare file
    // name is used.
    return here.substr(0, here.find_last_of('/') + 1) + "proj_reference.txt";
#endif
}

inline const Table& table() {
    // The file is parsed once, on the first call; later calls return the same object. If it can't
    // be opened, the loop never runs and the maps stay empty.
    static Table t = [] {
        Table tb;
        std::ifstream in(table_path());
        std::string line;
        Grid* last = nullptr;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ss(line);
            std::string tag, name;
            ss >> tag >> name;
            if (tag == "conf" || tag == "old" || tag == "wps") {
                Grid g;
                ss >> g.kind;
                double v;
                while (ss >> v) g.params.push_back(v);
                auto& m = tag == "conf" ? tb.conf : tag == "old" ? tb.old : tb.wps;
                // A map never moves its elements, so last stays valid as more grids are added. A
                // repeated name replaces the earlier grid along with its points.
                last = &(m[name] = g);
            } else if (tag == "pt" && last) {
                // A pt line belongs to the latest conf, old or wps line. Its second word went into
                // name and is ignored here.
                Point p{};
                ss >> p.lat >> p.lon >> p.x >> p.y >> p.north >> p.size;
                last->points.push_back(p);
            } else if (tag == "rot") {
                RotGrid r;
                double v;
                while (ss >> v) r.params.push_back(v);
                // This assignment drops points already stored under the name, so a rot line must
                // precede its rpt and rnear lines, which find their grid by name.
                tb.rot[name] = r;
            } else if (tag == "rpt") {
                RotPoint p{};
                ss >> p.i >> p.j >> p.lat >> p.lon;
                tb.rot[name].points.push_back(p);
            } else if (tag == "rnear") {
                RotPoint p{};
                ss >> p.lat >> p.lon >> p.i >> p.j;
                tb.rot[name].near.push_back(p);
            }
        }
        return tb;
    }();
    return t;
}

// Difference of two longitudes, brought into -180..180.
inline double lon_diff(double a, double b) {
    // For example, 179 - (-179) = 358 becomes -2. Exactly 180 and -180 are both left as they are.
    double d = a - b;
    while (d > 180.0) d -= 360.0;
    while (d < -180.0) d += 360.0;
    return d;
}

}  // namespace projtable
