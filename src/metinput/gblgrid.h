// Regular latitude-longitude grids of the catalogue: recognition and flags,
// conversions between grid position and latitude-longitude, and cell sizes.
// On an entry that is not a latitude-longitude grid each conversion returns
// at once and leaves its outputs as they were.
#pragma once

namespace karv {

// Earth radius of latitude-longitude grids (km) and degrees per radian.
constexpr float gbl_rearth = 6371.2f;
constexpr float gbl_degprad = 57.295776f;

// Classifies entry (kg, kt): a size of 0 marks a latitude-longitude grid;
// sets latlon, gbldat, prime and the latitude spacing in km as size.
void gblset(int kg, int kt);
void gbl2ll(int kg, int kt, float x, float y, float& clat, float& clon);
void gbl2xy(int kg, int kt, float clat, float clon, float& x, float& y);
// Position on entry (kg, kt) to latitude and longitude and back: by the
// latitude-longitude conversions on such a grid, else by the grid's
// projection.
void grid2ll(int kg, int kt, float x, float y, float& clat, float& clon);
void ll2grid(int kg, int kt, float clat, float clon, float& x, float& y);
// Cell size in km along x (gsx) and y (gsy) at a grid position.
void gbldxy(int kg, int kt, float x, float y, float& gsx, float& gsy);

}  // namespace karv
