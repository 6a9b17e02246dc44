/*
 * Holds the words and symbols of the BASIC interpreter with their numeric codes, and gives lookups
 * in both directions. A static array of rows is the single source: the first call for the table
 * turns it into a map from text to code, and the first call for a name derives from that map an
 * array indexed by code. Both are built once, kept for the life of the program and handed out by
 * reference. Several texts may share a code, so going from text to code and back can return a
 * different spelling.
 */
#include "engine/basic/basic_tokens.h"

#include <array>
#include <utility>

namespace kestrim {

namespace {

// One spelling and its code. Two rows may carry the same code, as "goto" and "go to" do with 46,
// but a text should occur once, since a second row with the same text would be dropped when the
// map is built.
struct TokenRow {
  const char* text;
  int code;
};

// Every row of the table, in the order of the codes.
constexpr TokenRow token_rows[] = {
    {"+", 4},
    {"-", 5},
    {"*", 6},
    {"/", 7},
    {"^", 8},
    {"( or [", 9},
    {") or ]", 10},
    {"]", 11},
    {";", 12},
    {":", 13},
    {"=", 14},
    {"<", 15},
    {">", 16},
    {"<=", 17},
    {">=", 18},
    {"and", 20},
    {"or", 21},
    {"xor", 22},
    {"mod", 23},
    {"not", 24},
    {"sqr", 25},
    {"sqrt", 26},
    {"sin", 27},
    {"cos", 28},
    {"tan", 29},
    {"arctan", 30},
    {"log", 31},
    {"log10", 32},
    {"exp", 33},
    {"abs", 34},
    {"sgn", 35},
    {"str$", 36},
    {"val", 37},
    {"chr$", 38},
    {"asc", 39},
    {"len", 40},
    {"mid$", 41},
    {"peek", 42},
    {"rem", 43},
    {"let", 44},
    {"input", 45},
    {"goto", 46},
    {"go to", 46},
    {"if", 47},
    {"end", 48},
    {"stop", 49},
    {"for", 50},
    {"next", 51},
    {"while", 52},
    {"wend", 53},
    {"gosub", 54},
    {"return", 55},
    {"read", 56},
    {"data", 57},
    {"restore", 58},
    {"gotoxy", 59},
    {"on", 60},
    {"dim", 61},
    {"poke", 62},
    {"list", 63},
    {"run", 64},
    {"new", 65},
    {"load", 66},
    {"merge", 67},
    {"bye", 68},
    {"quit", 68},
    {"del", 69},
    {"renum", 70},
    {"then", 71},
    {"else", 72},
    {"to", 73},
    {"step", 74},
    {"act", 75},
    {"add_heading", 76},
    {"alk", 77},
    {"aphi", 78},
    {"calc_value", 79},
    {"ceil", 80},
    {"cell_no", 81},
    {"change_por", 82},
    {"change_surf", 83},
    {"charge_balance", 84},
    {"current_a", 85},
    {"debye_length", 86},
    {"delta_h_phase", 87},
    {"delta_h_species", 88},
    {"description", 89},
    {"dh_a", 90},
    {"dh_a0", 91},
    {"dh_av", 92},
    {"dh_b", 93},
    {"dh_bdot", 94},
    {"diff_c", 95},
    {"dist", 96},
    {"edl", 97},
    {"edl_species", 98},
    {"eol$", 99},
    {"eol_notab$", 100},
    {"eps_r", 101},
    {"eq_frac", 102},
    {"equiv_frac", 102},
    {"equi", 104},
    {"equi_delta", 105},
    {"erase", 106},
    {"exists", 107},
    {"floor", 108},
    {"gamma", 109},
    {"gas", 110},
    {"gas_p", 111},
    {"gas_vm", 112},
    {"get", 113},
    {"get_por", 114},
    {"gfw", 115},
    {"instr", 119},
    {"iso", 120},
    {"iso_unit", 121},
    {"iterations", 122},
    {"kappa", 123},
    {"kin", 124},
    {"kin_delta", 125},
    {"kin_time", 126},
    {"kinetics_formula", 127},
    {"kinetics_formula$", 127},
    {"la", 129},
    {"lg", 130},
    {"list_s_s", 131},
    {"lk_named", 132},
    {"lk_phase", 133},
    {"lk_species", 134},
    {"lm", 135},
    {"ltrim", 136},
    {"m", 137},
    {"m0", 138},
    {"mcd_jtot", 139},
    {"mcd_jconc", 140},
    {"misc1", 141},
    {"misc2", 142},
    {"mol", 143},
    {"mu", 144},
    {"no_newline$", 145},
    {"osmotic", 146},
    {"pad$", 147},
    {"pad", 148},
    {"parm", 149},
    {"percent_error", 150},
    {"phase_formula", 151},
    {"phase_formula$", 152},
    {"phase_vm", 153},
    {"pot_v", 155},
    {"pr_p", 156},
    {"pr_phi", 157},
    {"pressure", 158},
    {"print", 159},
    {"punch", 160},
    {"put", 161},
    {"qbrn", 162},
    {"rho", 163},
    {"rho_0", 164},
    {"rtrim", 165},
    {"rxn", 166},
    {"s_s", 167},
    {"save", 168},
    {"sc", 169},
    {"setdiff_c", 170},
    {"si", 171},
    {"sim_no", 172},
    {"sim_time", 173},
    {"soln_vol", 174},
    {"species_formula", 175},
    {"species_formula$", 176},
    {"sr", 177},
    {"step_no", 178},
    {"str_e$", 179},
    {"str_f$", 180},
    {"sum_gas", 181},
    {"sum_s_s", 182},
    {"sum_species", 183},
    {"surf", 184},
    {"sys", 185},
    {"t_sc", 186},
    {"tc", 187},
    {"time", 188},
    {"title", 189},
    {"tk", 190},
    {"tot", 191},
    {"total_time", 192},
    {"totmole", 193},
    {"totmol", 194},
    {"totmoles", 195},
    {"trim", 196},
    {"viscos", 197},
    {"viscos_0", 198},
    {"vm", 199},
    {"sa_declercq", 200},
    {"callback", 201},
    {"cell_pore_volume", 202},
    {"porevolume", 203},
    {"cell_porosity", 204},
    {"cell_saturation", 205},
    {"cell_volume", 206},
    {"transport_cell_no", 207},
    {"velocity_x", 208},
    {"velocity_y", 209},
    {"velocity_z", 210},
};

// Must be at least the largest code in token_rows, because build_names indexes its arrays by code
// without a check. A new row with code 211 needs this raised to 211 first, or the write lands past
// the end of the array.
constexpr int highest_code = 210;

// The message name of every code, from the table.
std::array<std::string, highest_code + 1> build_names(const std::map<std::string, int>& table) {
  // Codes that no row uses, such as 0 to 3, 19 or 103, keep the empty string they start with here.
  std::array<std::string, highest_code + 1> names;
  std::array<bool, highest_code + 1> named{};
  // For a shared code the smallest text in byte order becomes the name, whatever the order of the
  // rows: 46 is named "go to", as a space sorts before "t", 68 is "bye" and 102 is "eq_frac".
  for (const auto& [text, code] : table)  // ascending byte order: the first text wins
    if (!named[code]) {
      names[code] = text;
      named[code] = true;
    }
  // The comma's only table text is "]"; a missing comma is named as such.
  names[basic_comma] = std::string(1, ',');
  return names;
}

}  // namespace

const std::map<std::string, int>& basic_token_table() {
  // A local static is initialised on the first call, and since C++11 that is safe even when
  // threads arrive together. It also lets basic_token_name use the table without depending on the
  // order of static initialisation.
  static const std::map<std::string, int> table = [] {
    std::map<std::string, int> built;
    for (const TokenRow& row : token_rows) built.emplace(row.text, row.code);
    return built;
  }();
  return table;
}

const std::string& basic_token_name(int code) {
  static const std::array<std::string, highest_code + 1> names = build_names(basic_token_table());
  static const std::string none;
  // A code outside 0 to 210 yields the same empty text as an unused code inside the range, so
  // callers can pass any int but cannot tell the two cases apart.
  if (code < 0 || code > highest_code) return none;
  return names[code];
}

}  // namespace kestrim
