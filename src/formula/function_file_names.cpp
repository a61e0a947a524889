/*
 * Holds a fixed table that ties a spreadsheet function's name to the names and numbers other file
 * formats use for it, and answers lookups by plain name or by OpenDocument name. Both lookups
 * share two hash maps, built from the table on the first lookup and only read afterwards; a result
 * is a pointer to a table row, or null where the name is not listed. Lookups ignore the case of
 * ASCII letters but do not remove file prefixes, so a name such as "_xlfn.IFS" has to go through
 * the prefix stripper before it can be found. The whole table can also be walked directly, which
 * needs no maps.
 */
#include "orla/formula/function_file_names.h"

#include <string>

#include <absl/container/flat_hash_map.h>

namespace orla {

namespace {

// A row with this null gets no entry in the OpenDocument map, so looking up "VLOOKUP" there gives
// null although the row exists. A caller that starts from an OpenDocument name therefore has to
// take null as "no special name", not as "unknown function", and may go on with the plain name. A
// row whose OpenDocument name differs must spell it out, or it can't be found from that side.
constexpr const char* kMs = nullptr;  // OpenDocument uses the plain name

// The binary formats call a function without a number by a NAME: "_xlfn." and the name for
// the newer ones, the plain name for those that once came with an add-in.
const TsFunctionFileName kNames[] = {
    // Lookup and reference
    {"VLOOKUP", false, kMs, 102, false},
    {"HLOOKUP", false, kMs, 101, false},
    {"LOOKUP", false, kMs, 28, false},
    {"INDEX", false, kMs, 29, false},
    {"CHOOSE", false, kMs, 100, false},
    {"OFFSET", false, kMs, 78, false},
    {"INDIRECT", false, kMs, 148, false},
    {"ADDRESS", false, kMs, 219, false},
    {"ROWS", false, kMs, 76, false},
    {"COLUMNS", false, kMs, 77, false},
    {"AREAS", false, kMs, 75, false},
    {"TRANSPOSE", false, kMs, 83, false},
    // Lookups and arrays of any size. FILTER and SORT carry a second prefix in OOXML and the
    // binary formats ("_xlfn._xlws.FILTER").
    {"XLOOKUP", true, "COM.MICROSOFT.XLOOKUP", -1, true},
    {"XMATCH", true, "COM.MICROSOFT.XMATCH", -1, true},
    {"FILTER", true, "COM.MICROSOFT.FILTER", -1, true, "_xlws.FILTER"},
    {"SORT", true, "COM.MICROSOFT.SORT", -1, true, "_xlws.SORT"},
    {"SORTBY", true, "COM.MICROSOFT.SORTBY", -1, true},
    {"UNIQUE", true, "COM.MICROSOFT.UNIQUE", -1, true},
    {"SEQUENCE", true, "COM.MICROSOFT.SEQUENCE", -1, true},
    {"RANDARRAY", true, "COM.MICROSOFT.RANDARRAY", -1, true},
    {"LET", true, "COM.MICROSOFT.LET", -1, true},
    {"ANCHORARRAY", true, kMs, -1, true},
    {"SINGLE", true, kMs, -1, true},
    // Logical
    {"IFERROR", false, kMs, -1, true},
    {"IFNA", true, kMs, -1, true},
    {"IFS", true, "COM.MICROSOFT.IFS", -1, true},
    {"SWITCH", true, "COM.MICROSOFT.SWITCH", -1, true},
    {"XOR", true, kMs, -1, true},
    // Conditional aggregates
    {"SUMIFS", false, kMs, -1, true},
    {"COUNTIFS", false, kMs, -1, true},
    {"AVERAGEIFS", false, kMs, -1, true},
    {"AVERAGEIF", false, kMs, -1, true},
    {"MAXIFS", true, "COM.MICROSOFT.MAXIFS", -1, true},
    {"MINIFS", true, "COM.MICROSOFT.MINIFS", -1, true},
    {"SUMPRODUCT", false, kMs, 228, false},
    {"SUBTOTAL", false, kMs, 344, false},
    {"AGGREGATE", true, "COM.MICROSOFT.AGGREGATE", -1, true},
    // Math
    {"ROUNDUP", false, kMs, 212, false},
    {"ROUNDDOWN", false, kMs, 213, false},
    {"TRUNC", false, kMs, 197, false},
    {"MROUND", false, kMs, -1, false},
    {"CEILING", false, "COM.MICROSOFT.CEILING", 288, false},
    {"FLOOR", false, "COM.MICROSOFT.FLOOR", 285, false},
    {"CEILING.ODF", true, "CEILING", -1, true, "CEILING.MATH"},
    {"FLOOR.ODF", true, "FLOOR", -1, true, "FLOOR.MATH"},
    {"ISO.CEILING", false, "COM.MICROSOFT.ISO.CEILING", -1, false},
    {"CEILING.MATH", true, "COM.MICROSOFT.CEILING.MATH", -1, true},
    {"FLOOR.MATH", true, "COM.MICROSOFT.FLOOR.MATH", -1, true},
    {"CEILING.PRECISE", true, "COM.MICROSOFT.CEILING.PRECISE", -1, true},
    {"FLOOR.PRECISE", true, "COM.MICROSOFT.FLOOR.PRECISE", -1, true},
    {"QUOTIENT", false, kMs, -1, false},
    {"GCD", false, kMs, -1, false},
    {"LCM", false, kMs, -1, false},
    {"RANDBETWEEN", false, kMs, -1, false},
    {"COMBIN", false, kMs, 276, false},
    {"PERMUT", false, kMs, 299, false},
    {"ATAN2", false, kMs, 97, false},
    {"SQRTPI", false, kMs, -1, false},
    {"FACTDOUBLE", false, kMs, -1, false},
    {"MULTINOMIAL", false, kMs, -1, false},
    {"ROMAN", false, kMs, 354, false},
    {"ARABIC", true, kMs, -1, true},
    {"BASE", true, kMs, -1, true},
    {"DECIMAL", true, kMs, -1, true},
    {"SUMX2MY2", false, kMs, 304, false},
    {"SUMX2PY2", false, kMs, 305, false},
    {"SUMXMY2", false, kMs, 303, false},
    {"MMULT", false, kMs, 165, false},
    {"MDETERM", false, kMs, 163, false},
    {"MINVERSE", false, kMs, 164, false},
    // Text
    {"FIND", false, kMs, 124, false},
    {"SEARCH", false, kMs, 82, false},
    {"PROPER", false, kMs, 114, false},
    {"CONCAT", true, "COM.MICROSOFT.CONCAT", -1, true},
    {"TEXTJOIN", true, "COM.MICROSOFT.TEXTJOIN", -1, true},
    {"CLEAN", false, kMs, 162, false},
    {"FIXED", false, kMs, 14, false},
    {"DOLLAR", false, kMs, 13, false},
    {"NUMBERVALUE", true, kMs, -1, true},
    {"UNICHAR", true, kMs, -1, true},
    {"UNICODE", true, kMs, -1, true},
    {"T", false, kMs, 130, false},
    {"N", false, kMs, 131, false},
    // Date and time
    {"EDATE", false, kMs, -1, false},
    {"EOMONTH", false, kMs, -1, false},
    {"NETWORKDAYS", false, kMs, -1, false},
    {"NETWORKDAYS.INTL", false, "COM.MICROSOFT.NETWORKDAYS.INTL", -1, true},
    {"WORKDAY", false, kMs, -1, false},
    {"WORKDAY.INTL", false, "COM.MICROSOFT.WORKDAY.INTL", -1, true},
    {"WEEKNUM", false, kMs, -1, false},
    {"ISOWEEKNUM", true, kMs, -1, true},
    {"YEARFRAC", false, kMs, -1, false},
    {"DAYS", true, kMs, -1, true},
    {"DAYS360", false, kMs, 220, false},
    // Information
    {"ISEVEN", false, kMs, -1, false},
    {"ISODD", false, kMs, -1, false},
    {"NA", false, kMs, 10, false},
    {"TYPE", false, kMs, 86, false},
    {"ISFORMULA", true, kMs, -1, true},
    {"FORMULATEXT", true, "FORMULA", -1, true},
    {"SHEET", true, kMs, -1, true},
    {"SHEETS", true, kMs, -1, true},
    // Statistics
    {"MEDIAN", false, kMs, 227, false},
    {"MODE", false, kMs, 330, false},
    {"MODE.SNGL", true, "COM.MICROSOFT.MODE.SNGL", -1, true},
    {"LARGE", false, kMs, 325, false},
    {"SMALL", false, kMs, 326, false},
    {"RANK", false, kMs, 216, false},
    {"RANK.EQ", true, "COM.MICROSOFT.RANK.EQ", -1, true},
    {"RANK.AVG", true, "COM.MICROSOFT.RANK.AVG", -1, true},
    {"PERCENTILE", false, kMs, 328, false},
    {"PERCENTILE.INC", true, "COM.MICROSOFT.PERCENTILE.INC", -1, true},
    {"PERCENTILE.EXC", true, "COM.MICROSOFT.PERCENTILE.EXC", -1, true},
    {"QUARTILE", false, kMs, 327, false},
    {"QUARTILE.INC", true, "COM.MICROSOFT.QUARTILE.INC", -1, true},
    {"QUARTILE.EXC", true, "COM.MICROSOFT.QUARTILE.EXC", -1, true},
    {"PERCENTRANK", false, kMs, 329, false},
    {"STDEV.S", true, "COM.MICROSOFT.STDEV.S", -1, true},
    {"STDEV.P", true, "COM.MICROSOFT.STDEV.P", -1, true},
    {"VAR.S", true, "COM.MICROSOFT.VAR.S", -1, true},
    {"VAR.P", true, "COM.MICROSOFT.VAR.P", -1, true},
    {"STDEVA", false, kMs, 366, false},
    {"STDEVPA", false, kMs, 364, false},
    {"VARA", false, kMs, 367, false},
    {"VARPA", false, kMs, 365, false},
    {"AVERAGEA", false, kMs, 361, false},
    {"MAXA", false, kMs, 362, false},
    {"MINA", false, kMs, 363, false},
    {"CORREL", false, kMs, 307, false},
    {"PEARSON", false, kMs, 312, false},
    {"RSQ", false, kMs, 313, false},
    {"COVAR", false, kMs, 308, false},
    {"COVARIANCE.P", true, "COM.MICROSOFT.COVARIANCE.P", -1, true},
    {"COVARIANCE.S", true, "COM.MICROSOFT.COVARIANCE.S", -1, true},
    {"SLOPE", false, kMs, 315, false},
    {"INTERCEPT", false, kMs, 311, false},
    {"STEYX", false, kMs, 314, false},
    {"FORECAST", false, kMs, 309, false},
    {"FORECAST.LINEAR", true, "COM.MICROSOFT.FORECAST.LINEAR", -1, true},
    {"GEOMEAN", false, kMs, 319, false},
    {"HARMEAN", false, kMs, 320, false},
    {"TRIMMEAN", false, kMs, 331, false},
    {"DEVSQ", false, kMs, 318, false},
    {"KURT", false, kMs, 322, false},
    {"SKEW", false, kMs, 323, false},
    {"STANDARDIZE", false, kMs, 297, false},
    {"FREQUENCY", false, kMs, 252, false},
    // Distributions
    {"NORM.DIST", true, "COM.MICROSOFT.NORM.DIST", -1, true},
    {"NORM.INV", true, "COM.MICROSOFT.NORM.INV", -1, true},
    {"NORM.S.DIST", true, "COM.MICROSOFT.NORM.S.DIST", -1, true},
    {"NORM.S.INV", true, "COM.MICROSOFT.NORM.S.INV", -1, true},
    {"NORMDIST", false, kMs, 293, false},
    {"NORMINV", false, kMs, 295, false},
    {"NORMSDIST", false, "LEGACY.NORMSDIST", 294, false},
    {"NORMSINV", false, "LEGACY.NORMSINV", 296, false},
    {"BINOM.DIST", true, "COM.MICROSOFT.BINOM.DIST", -1, true},
    {"BINOMDIST", false, kMs, 273, false},
    {"POISSON.DIST", true, "COM.MICROSOFT.POISSON.DIST", -1, true},
    {"POISSON", false, kMs, 300, false},
    {"EXPON.DIST", true, "COM.MICROSOFT.EXPON.DIST", -1, true},
    {"EXPONDIST", false, kMs, 280, false},
    {"T.DIST", true, "COM.MICROSOFT.T.DIST", -1, true},
    {"T.DIST.2T", true, "COM.MICROSOFT.T.DIST.2T", -1, true},
    {"T.DIST.RT", true, "COM.MICROSOFT.T.DIST.RT", -1, true},
    {"T.INV", true, "COM.MICROSOFT.T.INV", -1, true},
    {"T.INV.2T", true, "COM.MICROSOFT.T.INV.2T", -1, true},
    {"TDIST", false, "LEGACY.TDIST", 301, false},
    {"TINV", false, kMs, 332, false},
    {"CHISQ.DIST", true, "COM.MICROSOFT.CHISQ.DIST", -1, true},
    {"CHISQ.DIST.RT", true, "COM.MICROSOFT.CHISQ.DIST.RT", -1, true},
    {"CHISQ.INV", true, "COM.MICROSOFT.CHISQ.INV", -1, true},
    {"CHIDIST", false, "LEGACY.CHIDIST", 274, false},
    {"F.DIST", true, "FDIST", -1, true},
    {"F.DIST.RT", true, "COM.MICROSOFT.F.DIST.RT", -1, true},
    {"GAMMA.DIST", true, "COM.MICROSOFT.GAMMA.DIST", -1, true},
    {"GAMMALN", false, kMs, 271, false},
    {"GAMMA", true, kMs, -1, true},
    {"BETA.DIST", true, "COM.MICROSOFT.BETA.DIST", -1, true},
    {"LOGNORM.DIST", true, "COM.MICROSOFT.LOGNORM.DIST", -1, true},
    {"CONFIDENCE", false, kMs, 277, false},
    {"CONFIDENCE.NORM", true, "COM.MICROSOFT.CONFIDENCE.NORM", -1, true},
    {"CONFIDENCE.T", true, "COM.MICROSOFT.CONFIDENCE.T", -1, true},
    {"FISHER", false, kMs, 283, false},
    {"FISHERINV", false, kMs, 284, false},
    {"PROB", false, kMs, 317, false},
    // Finance
    {"PMT", false, kMs, 59, false},
    {"PV", false, kMs, 56, false},
    {"FV", false, kMs, 57, false},
    {"NPV", false, kMs, 11, false},
    {"IRR", false, kMs, 62, false},
    {"RATE", false, kMs, 60, false},
    {"NPER", false, kMs, 58, false},
    {"IPMT", false, kMs, 167, false},
    {"PPMT", false, kMs, 168, false},
    {"XNPV", false, kMs, -1, false},
    {"XIRR", false, kMs, -1, false},
    {"MIRR", false, kMs, 61, false},
    {"SLN", false, kMs, 142, false},
    {"DB", false, kMs, 247, false},
    {"DDB", false, kMs, 144, false},
    {"SYD", false, kMs, 143, false},
    {"VDB", false, kMs, 222, false},
    {"CUMIPMT", false, kMs, -1, false},
    {"CUMPRINC", false, kMs, -1, false},
    {"EFFECT", false, kMs, -1, false},
    {"NOMINAL", false, kMs, -1, false},
    {"FVSCHEDULE", false, kMs, -1, false},
    {"DOLLARDE", false, kMs, -1, false},
    {"DOLLARFR", false, kMs, -1, false},
    {"ISPMT", false, kMs, 350, false},
    {"PDURATION", true, kMs, -1, true},
    {"RRI", true, kMs, -1, true},
    // Engineering
    {"DEC2HEX", false, kMs, -1, false},
    {"HEX2DEC", false, kMs, -1, false},
    {"BIN2DEC", false, kMs, -1, false},
    {"DEC2BIN", false, kMs, -1, false},
    {"OCT2DEC", false, kMs, -1, false},
    {"DEC2OCT", false, kMs, -1, false},
    {"HEX2BIN", false, kMs, -1, false},
    {"BIN2HEX", false, kMs, -1, false},
    {"HEX2OCT", false, kMs, -1, false},
    {"OCT2HEX", false, kMs, -1, false},
    {"BIN2OCT", false, kMs, -1, false},
    {"OCT2BIN", false, kMs, -1, false},
    {"DELTA", false, kMs, -1, false},
    {"GESTEP", false, kMs, -1, false},
    {"BITAND", true, kMs, -1, true},
    {"BITOR", true, kMs, -1, true},
    {"BITXOR", true, kMs, -1, true},
    {"BITLSHIFT", true, kMs, -1, true},
    {"BITRSHIFT", true, kMs, -1, true},
    {"ERF", false, kMs, -1, false},
    {"ERFC", false, kMs, -1, false},
    {"CONVERT", false, kMs, -1, false},
    // Database
    {"DSUM", false, kMs, 41, false},
    {"DCOUNT", false, kMs, 40, false},
    {"DCOUNTA", false, kMs, 199, false},
    {"DAVERAGE", false, kMs, 42, false},
    {"DMAX", false, kMs, 44, false},
    {"DMIN", false, kMs, 43, false},
    {"DGET", false, kMs, 235, false},
    {"DPRODUCT", false, kMs, 189, false},
    {"DSTDEV", false, kMs, 45, false},
    {"DSTDEVP", false, kMs, 195, false},
    {"DVAR", false, kMs, 47, false},
    {"DVARP", false, kMs, 196, false},
    // Complex numbers (the hyperbolic and reciprocal ones are newer, but the other programs
    // write and read them by their plain names)
    {"COMPLEX", false, kMs, -1, false},
    {"IMABS", false, kMs, -1, false},
    {"IMAGINARY", false, kMs, -1, false},
    {"IMARGUMENT", false, kMs, -1, false},
    {"IMCONJUGATE", false, kMs, -1, false},
    {"IMCOS", false, kMs, -1, false},
    {"IMCOSH", false, kMs, -1, false},
    {"IMCOT", false, kMs, -1, false},
    {"IMCSC", false, kMs, -1, false},
    {"IMCSCH", false, kMs, -1, false},
    {"IMDIV", false, kMs, -1, false},
    {"IMEXP", false, kMs, -1, false},
    {"IMLN", false, kMs, -1, false},
    {"IMLOG10", false, kMs, -1, false},
    {"IMLOG2", false, kMs, -1, false},
    {"IMPOWER", false, kMs, -1, false},
    {"IMPRODUCT", false, kMs, -1, false},
    {"IMREAL", false, kMs, -1, false},
    {"IMSEC", false, kMs, -1, false},
    {"IMSECH", false, kMs, -1, false},
    {"IMSIN", false, kMs, -1, false},
    {"IMSINH", false, kMs, -1, false},
    {"IMSQRT", false, kMs, -1, false},
    {"IMSUB", false, kMs, -1, false},
    {"IMSUM", false, kMs, -1, false},
    {"IMTAN", false, kMs, -1, false},
    // Bessel functions, the error function's newer names
    {"BESSELI", false, kMs, -1, false},
    {"BESSELJ", false, kMs, -1, false},
    {"BESSELK", false, kMs, -1, false},
    {"BESSELY", false, kMs, -1, false},
    {"ERF.PRECISE", true, "COM.MICROSOFT.ERF.PRECISE", -1, true},
    {"ERFC.PRECISE", true, "COM.MICROSOFT.ERFC.PRECISE", -1, true},
    // Reciprocal trigonometry, combinatorics, series, the unit matrix
    {"COT", true, kMs, -1, true},
    {"COTH", true, kMs, -1, true},
    {"CSC", true, kMs, -1, true},
    {"CSCH", true, kMs, -1, true},
    {"SEC", true, kMs, -1, true},
    {"SECH", true, kMs, -1, true},
    {"ACOT", true, kMs, -1, true},
    {"ACOTH", true, kMs, -1, true},
    {"COMBINA", true, kMs, -1, true},
    {"PERMUTATIONA", true, kMs, -1, true},
    {"MUNIT", true, kMs, -1, true},
    {"SERIESSUM", false, kMs, -1, false},
    // Distributions under their older and newer names, the tests over samples
    {"BETADIST", false, kMs, 270, false},
    {"BETAINV", false, kMs, 272, false},
    {"CRITBINOM", false, kMs, 278, false},
    {"CHIINV", false, "LEGACY.CHIINV", 275, false},
    {"CHITEST", false, "LEGACY.CHITEST", 306, false},
    {"FDIST", false, "LEGACY.FDIST", 281, false},
    {"FINV", false, "LEGACY.FINV", 282, false},
    {"FTEST", false, kMs, 310, false},
    {"GAMMADIST", false, kMs, 286, false},
    {"GAMMAINV", false, kMs, 287, false},
    {"HYPGEOMDIST", false, kMs, 289, false},
    {"LOGNORMDIST", false, kMs, 290, false},
    {"LOGINV", false, kMs, 291, false},
    {"NEGBINOMDIST", false, kMs, 292, false},
    {"TTEST", false, kMs, 316, false},
    {"WEIBULL", false, kMs, 302, false},
    {"ZTEST", false, kMs, 324, false},
    // OpenDocument's own forms, which the other formats write by these names as well
    {"CHISQDIST", false, kMs, -1, false},
    {"CHISQINV", false, kMs, -1, false},
    {"BETA.INV", true, "COM.MICROSOFT.BETA.INV", -1, true},
    {"BINOM.INV", true, "COM.MICROSOFT.BINOM.INV", -1, true},
    {"CHISQ.INV.RT", true, "COM.MICROSOFT.CHISQ.INV.RT", -1, true},
    {"CHISQ.TEST", true, "COM.MICROSOFT.CHISQ.TEST", -1, true},
    {"F.INV.RT", true, "COM.MICROSOFT.F.INV.RT", -1, true},
    {"F.TEST", true, "COM.MICROSOFT.F.TEST", -1, true},
    {"GAMMA.INV", true, "COM.MICROSOFT.GAMMA.INV", -1, true},
    {"GAMMALN.PRECISE", true, "COM.MICROSOFT.GAMMALN.PRECISE", -1, true},
    {"HYPGEOM.DIST", true, "COM.MICROSOFT.HYPGEOM.DIST", -1, true},
    {"LOGNORM.INV", true, "COM.MICROSOFT.LOGNORM.INV", -1, true},
    {"NEGBINOM.DIST", true, "COM.MICROSOFT.NEGBINOM.DIST", -1, true},
    {"MODE.MULT", true, "COM.MICROSOFT.MODE.MULT", -1, true},
    {"PERCENTRANK.EXC", true, "COM.MICROSOFT.PERCENTRANK.EXC", -1, true},
    {"PERCENTRANK.INC", true, "COM.MICROSOFT.PERCENTRANK.INC", -1, true},
    {"T.TEST", true, "COM.MICROSOFT.T.TEST", -1, true},
    {"WEIBULL.DIST", true, "COM.MICROSOFT.WEIBULL.DIST", -1, true},
    {"Z.TEST", true, "COM.MICROSOFT.Z.TEST", -1, true},
    // OpenDocument knows F.INV by the name of its own left-tail FINV, and BINOM.DIST.RANGE as B.
    {"F.INV", true, "FINV", -1, true},
    {"BINOM.DIST.RANGE", true, "B", -1, true},
    {"GAUSS", true, kMs, -1, true},
    {"PHI", true, kMs, -1, true},
    {"SKEW.P", true, "SKEWP", -1, true},
    // Information, text and LibreOffice's own functions: its OOXML and binary names are the
    // OpenDocument ones
    {"CELL", false, kMs, 125, false},
    {"INFO", false, kMs, 244, false},
    {"GETPIVOTDATA", false, kMs, 358, false},
    {"EUROCONVERT", false, kMs, -1, false},
    {"BAHTTEXT", true, "COM.MICROSOFT.BAHTTEXT", 368, true},
    {"ENCODEURL", true, "COM.MICROSOFT.ENCODEURL", -1, true},
    {"FILTERXML", true, "COM.MICROSOFT.FILTERXML", -1, true},
    {"WEBSERVICE", true, "COM.MICROSOFT.WEBSERVICE", -1, true},
    {"ERRORTYPE", true, "ORG.OPENOFFICE.ERRORTYPE", -1, true, "ORG.OPENOFFICE.ERRORTYPE"},
    {"CONVERT_OOO", true, "ORG.OPENOFFICE.CONVERT", -1, true, "ORG.OPENOFFICE.CONVERT"},
    {"ROUNDSIG", true, "ORG.LIBREOFFICE.ROUNDSIG", -1, true, "ORG.LIBREOFFICE.ROUNDSIG"},
    {"RAWSUBTRACT", true, "ORG.LIBREOFFICE.RAWSUBTRACT", -1, true, "ORG.LIBREOFFICE.RAWSUBTRACT"},
    {"COLOR", true, "ORG.LIBREOFFICE.COLOR", -1, true, "ORG.LIBREOFFICE.COLOR"},
    {"REGEX", true, "ORG.LIBREOFFICE.REGEX", -1, true, "ORG.LIBREOFFICE.REGEX"},
    {"WEEKNUM_OOO", true, "ORG.LIBREOFFICE.WEEKNUM_OOO", -1, true, "ORG.LIBREOFFICE.WEEKNUM_OOO"},
    {"RAND.NV", true, "ORG.LIBREOFFICE.RAND.NV", -1, true, "ORG.LIBREOFFICE.RAND.NV"},
    {"RANDBETWEEN.NV", true, "ORG.LIBREOFFICE.RANDBETWEEN.NV", -1, true, "ORG.LIBREOFFICE.RANDBETWEEN.NV"},
    {"STYLE", true, "ORG.OPENOFFICE.STYLE", -1, true, "ORG.OPENOFFICE.STYLE"},
    {"EASTERSUNDAY", true, "ORG.OPENOFFICE.EASTERSUNDAY", -1, true, "ORG.OPENOFFICE.EASTERSUNDAY"},
    {"ROT13", false, "ORG.OPENOFFICE.ROT13", -1, false, "ORG.OPENOFFICE.ROT13"},
    {"DAYSINMONTH", false, "ORG.OPENOFFICE.DAYSINMONTH", -1, false, "ORG.OPENOFFICE.DAYSINMONTH"},
    {"DAYSINYEAR", false, "ORG.OPENOFFICE.DAYSINYEAR", -1, false, "ORG.OPENOFFICE.DAYSINYEAR"},
    {"WEEKSINYEAR", false, "ORG.OPENOFFICE.WEEKSINYEAR", -1, false, "ORG.OPENOFFICE.WEEKSINYEAR"},
    {"ISLEAPYEAR", false, "ORG.OPENOFFICE.ISLEAPYEAR", -1, false, "ORG.OPENOFFICE.ISLEAPYEAR"},
    {"WEEKS", false, "ORG.OPENOFFICE.WEEKS", -1, false, "ORG.OPENOFFICE.WEEKS"},
    {"MONTHS", false, "ORG.OPENOFFICE.MONTHS", -1, false, "ORG.OPENOFFICE.MONTHS"},
    {"YEARS", false, "ORG.OPENOFFICE.YEARS", -1, false, "ORG.OPENOFFICE.YEARS"},
    {"FOURIER", true, "ORG.LIBREOFFICE.FOURIER", -1, true, "ORG.LIBREOFFICE.FOURIER"},
    {"CURRENT", true, "ORG.OPENOFFICE.CURRENT", -1, true, "ORG.OPENOFFICE.CURRENT"},
    // LibreOffice writes its what-if function to OOXML by the name of the other program's
    // data tables, which it reads back as itself.
    {"MULTIPLE.OPERATIONS", false, kMs, -1, false, "TABLE"},
};

// Gives an upper-case copy for use as a map key. Only the bytes 'a' to 'z' change, whatever the
// locale; digits, dots, underscores and the bytes of non-ASCII characters stay as they are. The
// keys come from the table as written there, without passing through here, so a name added to the
// table in lower case could never be found.
std::string Upper(std::string_view s) {
  std::string u(s);
  // The loop variable is a reference because the copy is changed in place. Upper and lower case
  // lie 32 apart in ASCII: 'a' is 97 and becomes 65, 'A'.
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// The two indexes over the table. The keys are strings of their own, while the values point at the
// table's rows and own nothing; this holds because the table is a constant array that lives as
// long as the program. The two are kept apart because one text can mean different rows: "CEILING"
// by name is the row written to OpenDocument as "COM.MICROSOFT.CEILING", but as an OpenDocument
// name it is the row "CEILING.ODF". "FLOOR", "FDIST" and "FINV" part in the same way, so a single
// merged map would mix them up.
struct Maps {
  absl::flat_hash_map<std::string, const TsFunctionFileName*> byName, byOds;
};

// Builds the maps on the first call and hands out the same ones from then on. The language runs
// the initializer of a local static once, even when several threads arrive together; the others
// wait until it is done. Since the maps are constant after that, lookups need no lock.
const Maps& TheMaps() {
  static const Maps* maps = [] {
    // Allocated and not freed on purpose of lifetime: no destructor runs at program exit, so a
    // lookup made from another static object's destructor still finds the maps whole.
    auto* m = new Maps();
    // The row must be taken by reference. With a copy, the addresses stored below would point at a
    // loop variable that is gone after each turn.
    for (const TsFunctionFileName& f : kNames) {
      // The emplace call leaves an existing key alone, so if a name were listed twice the earlier
      // row would win and the later one would be reachable only by walking the table. The optional
      // last name of a row, such as "_xlws.FILTER" or "TABLE", is not indexed here or below, so
      // neither lookup finds a row by it.
      m->byName.emplace(f.Name, &f);
      // The null test has to come first: the key is a std::string, and making one from a null
      // pointer is undefined. It also keeps rows that use the plain name out of this map.
      if (f.OdsName) m->byOds.emplace(f.OdsName, &f);
    }
    return m;
  }();
  return *maps;
}

// The lookup both public finders share; they differ only in the map they pass. It turns away empty
// and overlong text before making the upper-case copy, so a long stretch of text costs no
// allocation. The longest key now is 30 characters, for example "COM.MICROSOFT.NETWORKDAYS.INTL",
// which leaves room up to 40. A longer name added to the table would enter the map but be refused
// here, so the bound has to grow with it.
const TsFunctionFileName* Find(const absl::flat_hash_map<std::string, const TsFunctionFileName*>& m,
                               std::string_view name) {
  // No listed name is longer; longer text is no need to copy.
  if (name.empty() || name.size() > 40) return nullptr;
  // The map compares keys exactly, so ignoring case rests on the upper-casing alone: "VLookup"
  // becomes "VLOOKUP" and matches. The temporary string lives until the end of this statement,
  // which is enough, as the iterator refers to the map's own key.
  auto it = m.find(Upper(name));
  // A missing name is an ordinary answer and not an error; callers have to test for null before
  // reading the row.
  return it == m.end() ? nullptr : it->second;
}

// Compares the start of the text with a prefix, ignoring ASCII case. Only the text is folded, so
// the prefix has to be given in lower case: a capital in it could never match. An empty prefix
// matches whatever the text.
bool StartsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  // Guards the indexing below, which reads as many characters of the text as the prefix has. Text
  // exactly as long as the prefix passes here and may match.
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    // Folds down, the reverse of what the map keys need, because the prefixes are written in lower
    // case. With "_XLFN.IFS" the 'X' (88) becomes 'x' (120) and the prefix "_xlfn." matches; the
    // underscore and the dot are compared as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

}  // namespace

// Gives the rows in the order they are written, for callers that need all of them or have to
// search by a field the maps don't cover. The span refers to the constant table itself, so it and
// pointers into it stay valid for the whole run.
std::span<const TsFunctionFileName> FunctionFileNames() { return kNames; }

// Looks up by the plain name, the first field of a row. The name has to come without file
// prefixes. Null means only that the table has no row for it.
const TsFunctionFileName* FindFunctionFileName(std::string_view name) {
  return Find(TheMaps().byName, name);
}

// Looks up by the name used in OpenDocument files, given in full with its own prefix, as in
// "COM.MICROSOFT.XLOOKUP". Some of these names look nothing like the plain one: "B" leads to
// "BINOM.DIST.RANGE" and "FORMULA" to "FORMULATEXT". Don't try the plain name first: "FDIST" read
// from OpenDocument is the row "F.DIST", while by plain name it would give the row "FDIST",
// another function.
const TsFunctionFileName* FindFunctionByOdsName(std::string_view odsName) {
  return Find(TheMaps().byOds, odsName);
}

// Removes leading "_xlfn." and "_xlws." in whatever order, number and case they come. Nothing is
// copied: the result is a view into the caller's text, with its case kept, and is valid only as
// long as that text is. Other prefixes, such as "COM.MICROSOFT.", are left in place, and a name
// without a prefix comes back as it was.
std::string_view StripFunctionPrefixes(std::string_view name) {
  // Goes round until a whole pass removes nothing. One pass is enough for "_xlfn._xlws.SORT", as
  // the prefixes are tried in that order, but "_xlws._xlfn.SORT" loses "_xlws." in the first pass
  // and "_xlfn." only in the second. Each removal shortens the name by six characters, so the loop
  // ends.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
      // The length has to be greater than the prefix's, not equal: the next line reads the
      // character after the prefix, and a name that is nothing but "_xlfn." stays whole rather
      // than becoming empty.
      if (name.size() > prefix.size() && StartsWithNoCase(name, prefix)) {
        const char c = name[prefix.size()];
        // The prefix goes only if something that can begin a name follows, so "_xlfn.5" stays as
        // it is. The underscore must be allowed: in "_xlfn._xlws.SORT" it is what follows the
        // first prefix, and without it neither prefix would be removed.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
          name.remove_prefix(prefix.size());
          stripped = true;
        }
      }
    }
  }
  return name;
}

}  // namespace orla
