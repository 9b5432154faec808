#!/usr/bin/env python3
"""Builds proj_reference.txt, the reference table of the map projection tests,
from PROJ's command-line tools (Debian package proj-bin: proj, cs2cs).

Run from anywhere:  python3 tests/mapproj/proj_reference.py
The tests read the table only, so they do not need PROJ.

Lines of the table (blank-separated; '#' starts a comment line):
  conf <name> <kind> <tang_lat> <ref_lat> <ref_lon> <size_km> <orient>
       <sync_xp> <sync_yp> <sync_lat> <sync_lon>
      A conformal grid; kind is 'cone' (a cone around the north pole tangent
      at tang_lat) or 'obl' (oblique stereographic tangent at ref_lat, ref_lon).
  old <name> ...
      As conf, a built-in grid of the older file layout, on the 6371.2 km
      sphere of the older conversions.
  wps <name> <code> <lat1> <lon1> <knowni> <knownj> <dx_m> <stdlon>
      <truelat1> <truelat2>
      A grid of the projection module.
  pt <name> <lat> <lon> <x> <y> <north_deg> <size_km>
      A point of the grid above it: its grid position, the direction of north
      on the grid (degrees clockwise from the grid's +y axis) and the earth
      distance of one grid unit there (km).
  rot <name> <lat1> <lon1> <ixdim> <jydim> <phi> <lambda> <stagger>
      A rotated latitude-longitude E grid.
  rpt <name> <i> <j> <lat> <lon>
      A point of that rotated grid and its latitude-longitude.
  rnear <name> <lat> <lon> <i> <j>
      A point a fraction of a spacing off grid point (i, j), nearer to it
      than to any other point of the grid.
"""

import math
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "proj_reference.txt")

R_CONFORMAL = 6367470.21484375  # m, single-precision 6367.47 km
R_WPS = 6370000.0
R_OLD = 6371200.1953125  # m, single-precision 6371.2 km
OLD = ("NGM", "MRFN", "MRFS")


def run(args, lines):
    res = subprocess.run(args, input="".join(lines), capture_output=True, text=True, check=True)
    return res.stdout


def forward(projstr, pts):
    """Projected (X, Y) in metres of (lat, lon) points."""
    out = run(["proj", "-f", "%.9f"] + projstr.split(), [f"{lon!r} {lat!r}\n" for lat, lon in pts])
    res = []
    for line in out.strip().splitlines():
        x, y = line.split()[:2]
        res.append((float(x), float(y)))
    assert len(res) == len(pts)
    return res


def factors(projstr, pts):
    """PROJ's parallel scale k and meridian convergence at each point."""
    out = run(["proj", "-V"] + projstr.split(), [f"{lon!r} {lat!r}\n" for lat, lon in pts])
    ks, convs = [], []
    for line in out.splitlines():
        if line.startswith("Parallel scale (k)"):
            ks.append(float(line.split(":")[1].split()[0]))
        elif line.startswith("Convergence"):
            convs.append(float(line.split("[")[1].split("]")[0]))
    assert len(ks) == len(pts) and len(convs) == len(pts)
    return ks, convs


def north_fd(projstr, pts):
    """Direction of north (degrees clockwise from +Y) by central differences."""
    d = 1e-4
    up = forward(projstr, [(lat + d, lon) for lat, lon in pts])
    dn = forward(projstr, [(lat - d, lon) for lat, lon in pts])
    return [math.degrees(math.atan2(u[0] - w[0], u[1] - w[1])) for u, w in zip(up, dn)]


def grid_points(projstr, pts, to_grid, unit_m):
    """Grid position, north direction and grid size of points, given the
    affine map from projected metres to grid units (to_grid) and the metres
    per grid unit on the projected plane (unit_m)."""
    xy = forward(projstr, pts)
    ks, convs = factors(projstr, pts)
    fd = north_fd(projstr, pts)
    rows = []
    for (lat, lon), (px, py), k, conv, nfd in zip(pts, xy, ks, convs, fd):
        # PROJ's convergence and the differences agree on the north direction.
        assert abs(((nfd + conv + 180.0) % 360.0) - 180.0) < 1e-5, (lat, lon, nfd, conv)
        gx, gy, turn = to_grid(px, py)
        north = nfd + turn
        north = (north + 180.0) % 360.0 - 180.0
        rows.append((lat, lon, gx, gy, north, unit_m / k / 1000.0))
    return rows


CONFORMAL = [
    # name, kind, tang_lat, ref_lat, ref_lon, size, orient, sync_xp, sync_yp, sync_lat, sync_lon
    ("NGM", "cone", 90.0, 60.0, -105.0, 182.9, 0.0, 13.25, 42.75, 90.0, 0.0),
    ("MRFN", "cone", 90.0, 60.0, -80.0, 381.0, 0.0, 33.0, 33.0, 90.0, 0.0),
    ("MRFS", "cone", -90.0, -60.0, -80.0, 381.0, 0.0, 33.0, 33.0, -90.0, 0.0),
    ("MERC", "cone", 0.0, 20.0, -100.0, 50.0, 15.0, 40.0, 30.0, 10.0, -110.0),
    ("LAMB", "cone", 40.0, 40.0, -97.0, 40.0, -10.0, 50.0, 40.0, 38.0, -95.0),
    ("LAMBS", "cone", -35.0, -35.0, 140.0, 25.0, 0.0, 60.0, 50.0, -33.0, 145.0),
    ("RAMS", "obl", 90.0, 45.0, 10.0, 20.0, 0.0, 30.0, 25.0, 44.0, 8.0),
    ("RAMS2", "obl", 90.0, -20.0, 170.0, 15.0, 30.0, 20.0, 20.0, -20.0, 170.0),
]

CONFORMAL_POINTS = {
    "NGM": [(60.0, -105.0), (40.0, -100.0), (30.0, -130.0), (50.0, -60.0), (70.0, 0.0),
            (85.0, 120.0), (20.0, -90.0), (10.0, -150.0)],
    "MRFN": [(60.0, -80.0), (0.0, 0.0), (10.0, 100.0), (45.0, -170.0), (75.0, 60.0),
             (30.0, -45.0)],
    "MRFS": [(-60.0, -80.0), (0.0, 0.0), (-10.0, 100.0), (-45.0, -170.0), (-75.0, 60.0),
             (-30.0, -45.0)],
    "MERC": [(20.0, -100.0), (10.0, -110.0), (0.0, -120.0), (-20.0, -80.0), (35.0, -60.0),
             (30.0, -130.0)],
    "LAMB": [(40.0, -97.0), (38.0, -95.0), (25.0, -120.0), (50.0, -70.0), (55.0, -130.0),
             (30.0, -80.0)],
    "LAMBS": [(-35.0, 140.0), (-33.0, 145.0), (-20.0, 125.0), (-45.0, 160.0), (-25.0, 155.0)],
    "RAMS": [(45.0, 10.0), (44.0, 8.0), (47.0, 14.0), (42.0, 5.0), (46.5, 7.0), (43.0, 13.0)],
    "RAMS2": [(-20.0, 170.0), (-18.0, 172.0), (-22.0, 168.5), (-19.0, -179.0), (-21.5, 178.0)],
}

WPS = [
    # name, code, lat1, lon1, knowni, knownj, dx, stdlon, truelat1, truelat2
    ("LC1", 1, 20.0, -120.0, 1.0, 1.0, 30000.0, -98.0, 30.0, 60.0),
    ("LC1T", 1, 25.0, -110.0, 10.0, 5.0, 12000.0, -100.0, 45.0, 45.0),
    ("LC1S", 1, -40.0, 130.0, 1.0, 1.0, 20000.0, 145.0, -30.0, -60.0),
    ("PS2", 2, 30.0, -130.0, 1.0, 1.0, 40000.0, -105.0, 60.0, 0.0),
    ("PS2S", 2, -55.0, -150.0, 1.0, 1.0, 50000.0, 0.0, -71.0, 0.0),
    ("ME3", 3, -10.0, 100.0, 1.0, 1.0, 25000.0, 0.0, 20.0, 0.0),
    ("PS102", 102, 55.0, -60.0, 1.0, 1.0, 25000.0, -45.0, 60.0, 0.0),
    ("PS102S", 102, -60.0, -45.0, 1.0, 1.0, 25000.0, 0.0, -71.0, 0.0),
]

WPS_POINTS = {
    "LC1": [(20.0, -120.0), (35.0, -98.0), (50.0, -70.0), (45.0, -125.0), (28.0, -80.0),
            (60.0, -100.0)],
    "LC1T": [(25.0, -110.0), (45.0, -100.0), (35.0, -90.0), (50.0, -115.0), (30.0, -100.0)],
    "LC1S": [(-40.0, 130.0), (-30.0, 145.0), (-20.0, 160.0), (-45.0, 150.0), (-25.0, 120.0)],
    "PS2": [(30.0, -130.0), (60.0, -105.0), (70.0, -15.0), (45.0, -60.0), (80.0, 75.0),
            (55.0, 165.0), (65.0, -195.0 + 360.0)],
    "PS2S": [(-55.0, -150.0), (-71.0, 0.0), (-80.0, 90.0), (-65.0, 180.0), (-60.0, -90.0)],
    "ME3": [(-10.0, 100.0), (0.0, 110.0), (20.0, 130.0), (30.0, 100.5), (-25.0, 140.0)],
    "PS102": [(55.0, -60.0), (60.0, -45.0), (70.0, -30.0), (80.0, 10.0), (65.0, -80.0),
              (75.0, 135.0), (85.0, -170.0)],
    "PS102S": [(-60.0, -45.0), (-71.0, 0.0), (-80.0, 60.0), (-75.0, 150.0), (-65.0, -120.0),
               (-88.0, -10.0)],
}


def conformal_projstr(kind, tang, ref_lat, ref_lon):
    if kind == "obl":
        return f"+proj=stere +lat_0={ref_lat} +lon_0={ref_lon} +k_0=1 +R={R_CONFORMAL}"
    if tang == 90.0 or tang == -90.0:
        return f"+proj=stere +lat_0={tang} +lon_0={ref_lon} +k_0=1 +R={R_CONFORMAL}"
    if tang == 0.0:
        return f"+proj=merc +lon_0={ref_lon} +R={R_CONFORMAL}"
    return (f"+proj=lcc +lat_1={tang} +lat_2={tang} +lat_0={tang} +lon_0={ref_lon} "
            f"+R={R_CONFORMAL}")


def wps_projstr(code, lat1, lon1, stdlon, t1, t2):
    if code == 1:
        return f"+proj=lcc +lat_1={t1} +lat_2={t2} +lat_0={t1} +lon_0={stdlon} +R={R_WPS}"
    if code == 2:
        return (f"+proj=stere +lat_0={90.0 if t1 >= 0 else -90.0} +lat_ts={t1} "
                f"+lon_0={stdlon} +R={R_WPS}")
    if code == 3:
        return f"+proj=merc +lat_ts={t1} +lon_0={lon1} +R={R_WPS}"
    if code == 102:
        return (f"+proj=stere +lat_0={90.0 if t1 >= 0 else -90.0} +lat_ts={t1} "
                f"+lon_0={stdlon} +ellps=WGS84")
    raise ValueError(code)


ROTATED = [
    # name, lat1, lon1, ixdim, jydim, phi, lambda, stagger
    ("ROT", 50.0, -100.0, 51, 41, 40.0, 100.0, 4),
    ("ROTV", -30.0, 25.0, 21, 15, 7.0, 10.0, 5),
]


def rot_projstr(lat1, lon1):
    return (f"+proj=ob_tran +o_proj=longlat +o_lat_p={90.0 - lat1} +o_lon_p=0 "
            f"+lon_0={lon1} +R={R_WPS}")


def rotated_to_geo(projstr, tpts):
    """Geographic (lat, lon) of rotated (tlat, tlon) points, degrees."""
    out = run(["cs2cs", "-f", "%.10f"] + projstr.split() + ["+to", "+proj=longlat", f"+R={R_WPS}"],
              [f"{tlon!r} {tlat!r}\n" for tlat, tlon in tpts])
    res = []
    for line in out.strip().splitlines():
        lon, lat = line.split()[:2]
        res.append((float(lat), float(lon)))
    assert len(res) == len(tpts)
    return res


def great_circle(a, b):
    """Angle between two (lat, lon) points, radians."""
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = (math.sin((la2 - la1) / 2) ** 2
         + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2)
    return 2 * math.asin(math.sqrt(h))


def egrid_rotated(i, j, ixdim, jydim, phi, lam, stagger):
    """Rotated coordinates of E-grid point (i, j): rows alternate between the
    odd and even columns of a lattice whose middle is row (jydim+1)/2 and
    column ixdim."""
    dphd = phi / ((jydim - 1) // 2)
    dlmd = lam / (ixdim - 1)
    col = 2 * i - 1 if j % 2 == 1 else 2 * i
    if stagger == 5:
        col += 1 if j % 2 == 1 else -1
    return dphd * (j - (jydim + 1) // 2), dlmd * (col - ixdim)


def main():
    version = subprocess.run(["proj"], capture_output=True, text=True).stderr.splitlines()[0]
    lines = ["# Reference table of the map projection tests, made by proj_reference.py",
             "# from PROJ " + version.strip()]

    for (name, kind, tang, ref_lat, ref_lon, size, orient, sxp, syp, slat, slon) in CONFORMAL:
        projstr = conformal_projstr(kind, tang, ref_lat, ref_lon)
        (kref,), _ = factors(projstr, [(ref_lat, ref_lon)])
        unit_m = size * 1000.0 * kref
        (tx, ty), = forward(projstr, [(slat, slon)])
        th = math.radians(orient)

        def to_grid(px, py, tx=tx, ty=ty, th=th, unit_m=unit_m, sxp=sxp, syp=syp):
            dx, dy = px - tx, py - ty
            gx = sxp + (math.cos(th) * dx + math.sin(th) * dy) / unit_m
            gy = syp + (-math.sin(th) * dx + math.cos(th) * dy) / unit_m
            return gx, gy, orient

        lines.append(f"conf {name} {kind} {tang!r} {ref_lat!r} {ref_lon!r} {size!r} {orient!r} "
                     f"{sxp!r} {syp!r} {slat!r} {slon!r}")
        for lat, lon, gx, gy, north, gsize in grid_points(projstr, CONFORMAL_POINTS[name],
                                                          to_grid, unit_m):
            lines.append(f"pt {name} {lat!r} {lon!r} {gx:.7f} {gy:.7f} {north:.7f} {gsize:.7f}")

    # The built-in grids of the older file layout on the 6371.2 km sphere of
    # the older single-precision conversions.
    for (name, kind, tang, ref_lat, ref_lon, size, orient, sxp, syp, slat, slon) in CONFORMAL:
        if name not in OLD:
            continue
        projstr = conformal_projstr(kind, tang, ref_lat, ref_lon).replace(
            f"+R={R_CONFORMAL}", f"+R={R_OLD}")
        (kref,), _ = factors(projstr, [(ref_lat, ref_lon)])
        unit_m = size * 1000.0 * kref
        (tx, ty), = forward(projstr, [(slat, slon)])

        def to_grid(px, py, tx=tx, ty=ty, unit_m=unit_m, sxp=sxp, syp=syp):
            return sxp + (px - tx) / unit_m, syp + (py - ty) / unit_m, 0.0

        lines.append(f"old {name} {kind} {tang!r} {ref_lat!r} {ref_lon!r} {size!r} {orient!r} "
                     f"{sxp!r} {syp!r} {slat!r} {slon!r}")
        for lat, lon, gx, gy, north, gsize in grid_points(projstr, CONFORMAL_POINTS[name],
                                                          to_grid, unit_m):
            lines.append(f"pt {name} {lat!r} {lon!r} {gx:.7f} {gy:.7f} {north:.7f} {gsize:.7f}")

    for (name, code, lat1, lon1, ki, kj, dx, stdlon, t1, t2) in WPS:
        projstr = wps_projstr(code, lat1, lon1, stdlon, t1, t2)
        (x1, y1), = forward(projstr, [(lat1, lon1)])

        def to_grid(px, py, x1=x1, y1=y1, dx=dx, ki=ki, kj=kj):
            return ki + (px - x1) / dx, kj + (py - y1) / dx, 0.0

        lines.append(f"wps {name} {code} {lat1!r} {lon1!r} {ki!r} {kj!r} {dx!r} {stdlon!r} "
                     f"{t1!r} {t2!r}")
        for lat, lon, gx, gy, north, gsize in grid_points(projstr, WPS_POINTS[name], to_grid, dx):
            lines.append(f"pt {name} {lat!r} {lon!r} {gx:.7f} {gy:.7f} {north:.7f} {gsize:.7f}")

    for (name, lat1, lon1, ixdim, jydim, phi, lam, stagger) in ROTATED:
        projstr = rot_projstr(lat1, lon1)
        lines.append(f"rot {name} {lat1!r} {lon1!r} {ixdim} {jydim} {phi!r} {lam!r} {stagger}")
        dphd = phi / ((jydim - 1) // 2)
        dlmd = lam / (ixdim - 1)
        ij = [(i, j) for j in range(1, jydim + 1, 3) for i in range(1, ixdim + 1, 4)]
        ij += [(1, 1), (ixdim, jydim), ((ixdim + 1) // 2, (jydim + 1) // 2),
               ((ixdim + 1) // 2, (jydim + 1) // 2 + 1)]
        tpts = [egrid_rotated(i, j, ixdim, jydim, phi, lam, stagger) for i, j in ij]
        for (i, j), (lat, lon) in zip(ij, rotated_to_geo(projstr, tpts)):
            lines.append(f"rpt {name} {i} {j} {lat:.9f} {lon:.9f}")
        # Points off the grid points, some beyond half a spacing in one
        # direction; each is listed with the grid point nearest to it on the
        # sphere (found among the neighbours), unless two are nearly as near.
        offsets = [(0.3, 0.3), (-0.3, 0.25), (0.2, -0.35), (-0.25, -0.3), (0.0, 0.45),
                   (0.45, 0.0), (0.6, 0.1), (-0.1, -0.65), (0.15, 0.7), (-0.62, 0.2),
                   (0.55, -0.4), (-0.4, 0.55)]
        near = []
        for n, (i, j) in enumerate(ij * 2):
            fr, fc = offsets[n % len(offsets)]
            tlat, tlon = egrid_rotated(i, j, ixdim, jydim, phi, lam, stagger)
            pt = (tlat + fr * dphd, tlon + fc * dlmd)
            cands = []
            for jj in range(j - 3, j + 4):
                for ii in range(i - 3, i + 4):
                    clat, clon = egrid_rotated(ii, jj, ixdim, jydim, phi, lam, stagger)
                    cands.append((great_circle(pt, (clat, clon)), ii, jj))
            cands.sort()
            if cands[1][0] > 1.02 * cands[0][0]:
                near.append(((cands[0][1], cands[0][2]), pt))
        geo = rotated_to_geo(projstr, [t for _, t in near])
        for ((i, j), _), (lat, lon) in zip(near, geo):
            lines.append(f"rnear {name} {lat:.9f} {lon:.9f} {i} {j}")

    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"wrote {OUT}: {len(lines)} lines")


if __name__ == "__main__":
    main()
