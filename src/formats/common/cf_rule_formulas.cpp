// Rule formulas of the kinds that test the cell's own value: the forms the common programs
// write beside those rules, so that each reads them back as the same test.
#include "orla/formats/common/cf_rule_formulas.h"

#include <string_view>

#include "orla/model/addresses.h"

namespace orla {

namespace {

// The text of the top-left cell of the first range, as the generated rule formulas name it.
std::string AnchorRef(const TsConditionalFormat& f) {
  return GetCellString(f.BaseRow(), f.BaseCol(), {rfRow, rfCol});
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string CFRuleFormula(const TsConditionalFormat& f, const TsCFRule& r) {
  const std::string a = AnchorRef(f);
  const std::string d = "ROUNDDOWN(" + a + ",0)";
  switch (r.Kind) {
    case cfrText:
      switch (r.TextOperator) {
        case cftContains: return "NOT(ISERROR(SEARCH(" + Quoted(r.Text) + "," + a + ")))";
        case cftNotContains: return "ISERROR(SEARCH(" + Quoted(r.Text) + "," + a + "))";
        case cftBeginsWith: return "LEFT(" + a + ",LEN(" + Quoted(r.Text) + "))=" + Quoted(r.Text);
        case cftEndsWith: return "RIGHT(" + a + ",LEN(" + Quoted(r.Text) + "))=" + Quoted(r.Text);
      }
      break;
    case cfrBlanks: return "LEN(TRIM(" + a + "))=0";
    case cfrNoBlanks: return "LEN(TRIM(" + a + "))>0";
    case cfrErrors: return "ISERROR(" + a + ")";
    case cfrNoErrors: return "NOT(ISERROR(" + a + "))";
    case cfrTimePeriod:
      switch (r.Period) {
        case cfpToday: return "FLOOR(" + a + ",1)=TODAY()";
        case cfpYesterday: return "FLOOR(" + a + ",1)=TODAY()-1";
        case cfpTomorrow: return "FLOOR(" + a + ",1)=TODAY()+1";
        case cfpLast7Days:
          return "AND(TODAY()-FLOOR(" + a + ",1)<=6,FLOOR(" + a + ",1)<=TODAY())";
        case cfpThisWeek:
          return "AND(TODAY()-" + d + "<=WEEKDAY(TODAY())-1," + d + "-TODAY()<=7-WEEKDAY(TODAY()))";
        case cfpLastWeek:
          return "AND(TODAY()-" + d + ">=(WEEKDAY(TODAY())),TODAY()-" + d +
                 "<(WEEKDAY(TODAY())+7))";
        case cfpNextWeek:
          return "AND(" + d + "-TODAY()>(7-WEEKDAY(TODAY()))," + d +
                 "-TODAY()<(15-WEEKDAY(TODAY())))";
        case cfpThisMonth:
          return "AND(MONTH(" + a + ")=MONTH(TODAY()),YEAR(" + a + ")=YEAR(TODAY()))";
        case cfpLastMonth:
          return "AND(MONTH(" + a + ")=MONTH(EDATE(TODAY(),0-1)),YEAR(" + a +
                 ")=YEAR(EDATE(TODAY(),0-1)))";
        case cfpNextMonth:
          return "AND(MONTH(" + a + ")=MONTH(EDATE(TODAY(),0+1)),YEAR(" + a +
                 ")=YEAR(EDATE(TODAY(),0+1)))";
      }
      break;
    default: break;
  }
  return {};
}

}  // namespace orla
