/*
 * Maps worksheet function numbers to names and argument limits, and names back to the same
 * entries, from one constant table held in number order. The search by number halves the table and
 * depends on that order; the search by name walks it from the start and ignores ASCII case. Both
 * return pointers into the static table, so a caller may keep them and must not free them. The
 * test for prefixed names uses a short list of its own and shares only the name comparison.
 */
#include "orla/formats/biff/common/biff_functions.h"

#include <iterator>

namespace orla {

namespace {

// Ordered by number. 30 stands for "up to the format's limit".
constexpr TsBiffFunction kFunctions[] = {
    {10, "NA", 0, 0},           {11, "NPV", 2, 30},          {13, "DOLLAR", 1, 2},
    {14, "FIXED", 1, 3},        {28, "LOOKUP", 2, 3},        {29, "INDEX", 2, 4},
    {40, "DCOUNT", 3, 3},       {41, "DSUM", 3, 3},          {42, "DAVERAGE", 3, 3},
    {43, "DMIN", 3, 3},         {44, "DMAX", 3, 3},          {45, "DSTDEV", 3, 3},
    {47, "DVAR", 3, 3},         {49, "LINEST", 1, 4},        {50, "TREND", 1, 4},
    {51, "LOGEST", 1, 4},       {52, "GROWTH", 1, 4},        {56, "PV", 3, 5},
    {57, "FV", 3, 5},           {58, "NPER", 3, 5},          {59, "PMT", 3, 5},
    {60, "RATE", 3, 6},         {61, "MIRR", 3, 3},          {62, "IRR", 1, 2},
    {75, "AREAS", 1, 1},        {76, "ROWS", 1, 1},          {77, "COLUMNS", 1, 1},
    {78, "OFFSET", 3, 5},       {82, "SEARCH", 2, 3},        {83, "TRANSPOSE", 1, 1},
    {86, "TYPE", 1, 1},         {97, "ATAN2", 2, 2},         {100, "CHOOSE", 2, 30},
    {101, "HLOOKUP", 3, 4},     {102, "VLOOKUP", 3, 4},      {114, "PROPER", 1, 1},
    {124, "FIND", 2, 3},        {125, "CELL", 1, 2},         {130, "T", 1, 1},
    {131, "N", 1, 1},           {142, "SLN", 3, 3},          {143, "SYD", 4, 4},
    {144, "DDB", 4, 5},         {148, "INDIRECT", 1, 2},     {162, "CLEAN", 1, 1},
    {163, "MDETERM", 1, 1},     {164, "MINVERSE", 1, 1},     {165, "MMULT", 2, 2},
    {167, "IPMT", 4, 6},        {168, "PPMT", 4, 6},         {189, "DPRODUCT", 3, 3},
    {195, "DSTDEVP", 3, 3},     {196, "DVARP", 3, 3},        {197, "TRUNC", 1, 2},
    {199, "DCOUNTA", 3, 3},     {205, "FINDB", 2, 3},        {206, "SEARCHB", 2, 3},
    {207, "REPLACEB", 4, 4},    {208, "LEFTB", 1, 2},        {209, "RIGHTB", 1, 2},
    {210, "MIDB", 3, 3},        {211, "LENB", 1, 1},         {212, "ROUNDUP", 2, 2},
    {213, "ROUNDDOWN", 2, 2},   {214, "ASC", 1, 1},          {215, "DBCS", 1, 1},
    {216, "RANK", 2, 3},        {219, "ADDRESS", 2, 5},      {220, "DAYS360", 2, 3},
    {222, "VDB", 5, 7},         {227, "MEDIAN", 1, 30},      {228, "SUMPRODUCT", 1, 30},
    {235, "DGET", 3, 3},        {244, "INFO", 1, 1},         {247, "DB", 4, 5},
    {252, "FREQUENCY", 2, 2},   {270, "BETADIST", 3, 5},     {271, "GAMMALN", 1, 1},
    {272, "BETAINV", 3, 5},     {273, "BINOMDIST", 4, 4},    {274, "CHIDIST", 2, 2},
    {275, "CHIINV", 2, 2},      {276, "COMBIN", 2, 2},       {277, "CONFIDENCE", 3, 3},
    {278, "CRITBINOM", 3, 3},   {280, "EXPONDIST", 3, 3},    {281, "FDIST", 3, 3},
    {282, "FINV", 3, 3},        {283, "FISHER", 1, 1},       {284, "FISHERINV", 1, 1},
    {286, "GAMMADIST", 4, 4},   {287, "GAMMAINV", 3, 3},     {289, "HYPGEOMDIST", 4, 4},
    {290, "LOGNORMDIST", 3, 3}, {291, "LOGINV", 3, 3},       {292, "NEGBINOMDIST", 3, 3},
    {293, "NORMDIST", 4, 4},    {294, "NORMSDIST", 1, 1},    {295, "NORMINV", 3, 3},
    {296, "NORMSINV", 1, 1},    {297, "STANDARDIZE", 3, 3},  {299, "PERMUT", 2, 2},
    {300, "POISSON", 3, 3},     {301, "TDIST", 3, 3},        {302, "WEIBULL", 4, 4},
    {303, "SUMXMY2", 2, 2},     {304, "SUMX2MY2", 2, 2},     {305, "SUMX2PY2", 2, 2},
    {306, "CHITEST", 2, 2},     {307, "CORREL", 2, 2},       {308, "COVAR", 2, 2},
    {309, "FORECAST", 3, 3},    {310, "FTEST", 2, 2},        {311, "INTERCEPT", 2, 2},
    {312, "PEARSON", 2, 2},     {313, "RSQ", 2, 2},          {314, "STEYX", 2, 2},
    {315, "SLOPE", 2, 2},       {316, "TTEST", 4, 4},        {317, "PROB", 3, 4},
    {318, "DEVSQ", 1, 30},      {319, "GEOMEAN", 1, 30},     {320, "HARMEAN", 1, 30},
    {322, "KURT", 1, 30},       {323, "SKEW", 1, 30},        {324, "ZTEST", 2, 3},
    {325, "LARGE", 2, 2},       {326, "SMALL", 2, 2},        {327, "QUARTILE", 2, 2},
    {328, "PERCENTILE", 2, 2},  {329, "PERCENTRANK", 2, 3},  {330, "MODE", 1, 30},
    {331, "TRIMMEAN", 2, 2},    {332, "TINV", 2, 2},         {344, "SUBTOTAL", 2, 30},
    {350, "ISPMT", 4, 4},       {354, "ROMAN", 1, 2},        {358, "GETPIVOTDATA", 2, 30},
    {360, "PHONETIC", 1, 1},    {361, "AVERAGEA", 1, 30},    {362, "MAXA", 1, 30},
    {363, "MINA", 1, 30},       {364, "STDEVPA", 1, 30},     {365, "VARPA", 1, 30},
    {366, "STDEVA", 1, 30},     {367, "VARA", 1, 30},        {368, "BAHTTEXT", 1, 1},
};

// Only a is folded to upper case, so b must already be upper case: "sum" matches "SUM", while a
// table name spelled "Sum" could never be found. Bytes outside a to z are compared as they are, so
// digits and non-ASCII letters must be identical.
bool SameName(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (x != b[i]) return false;
  }
  // Both names must end together. "MINA" against "MIN" stops at i = 3 with a letter of a left
  // over, and "MIN" against "MINA" stops with one of b left; both give false.
  return i == a.size() && !b[i];
}

}  // namespace

// Binary search for the first entry whose Code is not below code. It needs the table in ascending
// order, so a new entry must go in at its number; one out of place can hide itself or its
// neighbours.
const TsBiffFunction* BiffFunctionByCode(uint16_t code) {
  size_t lo = 0, hi = std::size(kFunctions);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (kFunctions[mid].Code < code) lo = mid + 1;
    else hi = mid;
  }
  // For a code above the last entry lo ends at the table size, so the bounds test has to come
  // before the element is read. A number in a gap, such as 46, ends at the entry for 47, and the
  // comparison turns that into nullptr.
  return lo < std::size(kFunctions) && kFunctions[lo].Code == code ? &kFunctions[lo] : nullptr;
}

bool IsBiffPrefixedBaseFunction(std::string_view name) {
  static const char* const kBase[] = {"IFERROR", "SUMIFS", "COUNTIFS", "AVERAGEIF", "AVERAGEIFS"};
  // The prefix has six characters, and a name that is nothing but the prefix is refused. The
  // literal is in upper case because SameName folds only its first argument.
  if (name.size() <= 6 || !SameName(name.substr(0, 6), "_XLFN.")) return false;
  // The whole rest of the name must match, so "AVERAGEIF" does not cover "AVERAGEIFS" and both are
  // listed.
  for (const char* b : kBase)
    if (SameName(name.substr(6), b)) return true;
  return false;
}

// A linear walk, because the table is ordered by number and not by name. The name must come
// without a prefix: "_xlfn." in front of it matches no entry, and neither does an empty name.
const TsBiffFunction* BiffFunctionByName(std::string_view name) {
  for (const TsBiffFunction& f : kFunctions)
    if (SameName(name, f.Name)) return &f;
  return nullptr;
}

}  // namespace orla
