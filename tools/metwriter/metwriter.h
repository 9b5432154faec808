// Writer of packed meteorological data files for tests and the synthetic
// case command. A file is described by a plain MetFile (grid, projection
// header, levels with their variables, periods) and written in one call.
// Field values come from formulas or arrays; every description error throws
// std::invalid_argument with a message naming what is wrong.
//
// Layout written (indexed files): fixed-length records without framing, each
// a text label (50 or 52 characters) and a packed field of nx * ny points at
// one or two bytes per point. A period is its index records ("INDX") followed
// by one record per level and variable, surface first. Older files have no
// index records, 50-character labels and one byte per point.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/array.h"

namespace karv::metwriter {

// Where a field formula is evaluated.
struct PointAt {
    int32_t i = 1, j = 1;       // full-grid point, 1-based
    int32_t level = 1;          // data level, 1 = surface
    float level_value = 0.0f;   // the level's value in the index
    int32_t period = 0;         // period, 0-based
    int32_t grid = 0;           // grid number as the file states it
};
using FieldFn = std::function<float(const PointAt&)>;

// One variable of a level.
struct MetVar {
    std::string id;                  // 4 characters
    FieldFn fn;                      // values by formula, or else
    karv::Array<float, 2> values;    // fixed values (nx, ny) for every period, or else 0
    std::optional<int32_t> chk_sum;  // checksum written in the index instead of the computed one
    std::string chk_text;            // raw checksum text (bad-input tests); wins over chk_sum
};

struct MetLevel {
    float value = 0.0f;  // sigma, hPa, m or hybrid code
    std::vector<MetVar> vars;
};

struct MetPeriod {
    int32_t yr = 0, mo = 1, da = 1, hr = 0, mn = 0;  // year with 2 or 4 digits
    int32_t fh = 0;                                  // forecast hour
    std::string index_id = "INDX";                   // identifier of its index records
};

// A record written as missing: negative forecast hour, or identifier "NULL".
struct MetMissing {
    int32_t period = 0;  // 0-based
    int32_t level = 1;   // data level, 1 = surface
    int32_t var = 1;     // position in the level's list, 1-based
    bool null_id = false;
};

// The twelve projection values of the index header.
struct MetProjection {
    float pole_lat = 0, pole_lon = 0, ref_lat = 0, ref_lon = 0, size = 0, orient = 0;
    float tang_lat = 0, sync_xp = 0, sync_yp = 0, sync_lat = 0, sync_lon = 0, dummy = 0;
};

struct MetFile {
    std::string model_id = "TEST";  // decides one or two bytes per point
    MetProjection proj;
    int32_t nx = 0, ny = 0;         // full grid, after the grid identifier's extension
    std::string grid_id = " 1";     // two characters: " 7", "99" or letters such as "AB" (indexed files)
    int32_t z_flag = 1;             // 1 sigma, 2 pressure, 3 terrain-following, 4 hybrid
    std::vector<MetLevel> levels;   // levels[0] is the surface
    std::vector<MetPeriod> periods;
    int32_t label_len = 50;         // 50 or 52
    int32_t header_len = 108;       // 108 or 110
    int32_t level_base = 0;         // level number written for the surface (0 or 1)
    std::vector<MetMissing> missing;
    int32_t last_period_records = -1;  // records written of the last period (-1: all)
    int32_t lenh_override = -1;        // index length stated in the header (-1: the true one)

    // Older layout without index records: grid number in the labels, and an
    // optional second hemispheric grid whose records follow in each period.
    bool old_format = false;
    int32_t old_grid = 0;
    int32_t old_south_grid = 0;
};

// One packed field, with what an exact reader reconstructs from it.
struct PackedField {
    std::vector<uint8_t> bytes;  // nx * ny * B, i fastest
    int32_t nexp = 0;            // packing exponent
    float prec = 0.0f;           // precision as the label states it
    float var1 = 0.0f;           // starting value as the label states it
    karv::Array<float, 2> values;  // unpacked values (nx, ny), small ones zeroed outside column 1
    int32_t chk_sum = 0;         // checksum of the packed bytes
};

// Fields of one record label.
struct LabelFields {
    int32_t yr = 0, mo = 0, da = 0, hr = 0, fh = 0;
    int32_t level = 0;
    std::string grid = " 1";
    std::string id = "NULL";
    int32_t nexp = 0;
    float prec = 0.0f, var1 = 0.0f;
};

// Bytes per packed point for a model identifier: 2 for "RAMS", "DWRF",
// "DGEO" and identifiers beginning "ECX", else 1.
int32_t bytes_per_point(const std::string& model_id);

// Choices the packer makes by itself unless given: the exponent (the
// smallest whose steps hold every difference), the starting value (the
// first point) and the precision (one packing step). A forced exponent too
// small for the differences clips the steps that do not fit.
struct PackOptions {
    std::optional<int32_t> nexp;
    std::optional<float> var1;
    std::optional<float> prec;
};

// Packs values(nx, ny) with one or two bytes per point.
PackedField pack_field(const karv::Array<float, 2>& values, int32_t bytes, const PackOptions& opt = {});
// Checksum of packed bytes: their sum, folded with end-around carry into
// 0..255 (one byte per point) or 0..65535 (two).
int32_t packed_checksum(const std::vector<uint8_t>& bytes, int32_t bytes_per_pt);

// Label text of 50 or 52 characters.
std::string met_label(const LabelFields& f, int32_t label_len);

// Growth of nx and ny by the grid identifier and the grid number it stands for.
struct GridIdInfo {
    int32_t add_x = 0, add_y = 0;
    int32_t number = 0;
};
GridIdInfo grid_id_info(const std::string& grid_id);

// Derived layout of a described indexed file.
int32_t index_length(const MetFile& f);       // lenh: the index text length
int32_t index_records(const MetFile& f);      // nh, from the stated index length
int32_t records_per_period(const MetFile& f); // index records included (old format: none)
int64_t record_length(const MetFile& f);      // label + packed field, bytes

// The whole index text of a period (header, level and variable entries),
// cut to the stated index length.
std::string met_index_text(const MetFile& f, int32_t period);

// Writes the described file; throws std::invalid_argument on a bad
// description and std::runtime_error when the file cannot be written.
void write_met_file(const std::string& path, const MetFile& f);

// --- Helpers for describing files ---------------------------------------

// Regular latitude-longitude grid from corner (1, 1) and spacings (degrees);
// uses f.nx, f.ny, so set them first.
void set_latlon_grid(MetFile& f, float lat1, float lon1, float dlat, float dlon);
// Conformal cone grid (polar stereographic with tang_lat 90, Mercator with 0,
// Lambert between), tied at grid point (sync_xp, sync_yp).
void set_conformal_grid(MetFile& f, float tang_lat, float ref_lat, float ref_lon, float size_km,
                        float orient, float sync_xp, float sync_yp, float sync_lat, float sync_lon);
// Grid of the projection module: code (1 Lambert, 2 polar stereographic,
// 3 Mercator, ...), tie point, spacing in km, orientation longitude, true
// latitudes.
void set_projection_grid(MetFile& f, int32_t code, float lat1, float lon1, float knowni, float knownj,
                         float dx_km, float stdlon, float truelat1, float truelat2);

// `count` periods at a constant interval (minutes) from a start time; the
// forecast hour grows from `fh0` with the elapsed whole hours.
std::vector<MetPeriod> periods_every(int32_t yr, int32_t mo, int32_t da, int32_t hr, int32_t mn,
                                     int32_t count, int32_t interval_min, int32_t fh0 = 0);

// A simple atmosphere for synthetic fields: uniform wind, isothermal column,
// uniform surface values. Heights follow the hypsometric equation.
struct Atmosphere {
    float u = 5.0f, v = 0.0f, w = 0.0f;  // m/s; w also as hPa/s where data want it
    float du_period = 0.0f;               // u grows by this much each period
    float temp = 288.0f;                  // K
    float psfc = 1000.0f;                 // hPa at the terrain
    float terrain = 0.0f;                 // m
    float relh = 50.0f;                   // percent
    float mixd = 1000.0f;                 // m
    float ustr = 0.3f, tstr = 0.0f, shtf = 0.0f, dswf = 0.0f;
    float tke = 0.2f;
    float ptop = 0.0f;                    // hPa at the top of sigma data
    float ztop = 20000.0f;                // m, top of terrain-following data
};

// Formula of a variable identifier in that atmosphere for a kind of vertical
// coordinate (unknown identifiers give 0).
FieldFn atmosphere_field(const std::string& id, int32_t z_flag, const Atmosphere& atm);

// Surface variables of a synthetic case and the upper-level variables for
// each kind of vertical coordinate.
std::vector<std::string> surface_ids();
std::vector<std::string> upper_ids(int32_t z_flag);
// Default upper-level values (surface excluded) for a kind of coordinate.
std::vector<float> default_level_values(int32_t z_flag);
// Levels: the surface (value `sfc_value`) and the upper level values, each
// with the standard variables and the atmosphere's formulas.
std::vector<MetLevel> standard_levels(int32_t z_flag, float sfc_value, const std::vector<float>& upper,
                                      const Atmosphere& atm);

// A complete synthetic case on a latitude-longitude grid.
MetFile synthetic_case(int32_t z_flag, int32_t nx, int32_t ny, const Atmosphere& atm);

// Files of the older layout with their built-in grid: 6 ("NGM "), 2
// ("MRFN") or 3 ("MRFS"); `both` puts the northern and southern grids (2 and
// 3) in one file. Fields from the atmosphere.
MetFile old_format_file(int32_t grid, bool both, const Atmosphere& atm);

// --- GEOS and WRF periods -------------------------------------------------

// A GEOS file ("DGEO", sigma levels `sigma`, surface first): surface PRSS,
// APRS, SHGT, T02M, U10M, V10M; on each upper level the instantaneous set
// PRES, TEMP, SPHU and the time-averaged set APRE, UWND, VWND, WWND
// (pressure tendency, hPa/s), with HGTS and AHGT (level heights above sea
// level) when `heights`, otherwise ATEM and ASPH (time-averaged temperature
// and humidity). Both sets lie on the same sigma levels of the atmosphere.
MetFile geos_case(int32_t nx, int32_t ny, const Atmosphere& atm, bool heights,
                  const std::vector<float>& sigma);

// What a WRF file carries besides the required fields.
struct WrfOptions {
    float ptop = 50.0f;         // hPa, top of the eta coordinate
    bool mass_coupled = false;  // MUU0, MUV0 and winds times the column mass
    bool deep = false;          // deep updraft and downdraft fluxes
    bool shallow = false;       // shallow updraft fluxes
    float msf = 1.0f;           // map factor at every point (MSFU, MSFV, MSFT)
};

// A WRF file ("DWRF"): level values are the eta of the top of each layer
// (`eta_full`, decreasing; the surface level has 1). Surface PRSS, SHGT,
// T02M, U10M, V10M, MUBA (column dry mass, Pa), MUPE (0), MSFU, MSFV, MSFT
// (and MUU0, MUV0 with mass-coupled winds); upper levels PRES (half-level
// pressure of the dry-mass coordinate, ptop + mu eta_half), THET, SPHU,
// UWND, VWND, WWND (at the layer top, m/s), ALT0 (dry inverse density), and
// CFU1, CFD1, DFU1, DFD1, EFU1, EFD1 and CFU2, DFU2, EFU2 as asked: an
// updraft rising from 0 at the ground to its peak at the middle of the
// column and back, a downdraft of half its size, with the detrainment and
// entrainment that keep each layer's budget.
MetFile wrf_case(int32_t nx, int32_t ny, const Atmosphere& atm, const WrfOptions& opt,
                 const std::vector<float>& eta_full);

// Column dry mass (Pa) of the atmosphere with a top at ptop (hPa).
float wrf_column_mass(const Atmosphere& atm, float ptop);
// Deep updraft mass flux at the top of layer i (1..nz) of a WRF case (the
// downdraft is -0.5 times it, the shallow updraft 0.25 times it).
float wrf_updraft(int32_t i, int32_t nz);

}  // namespace karv::metwriter
