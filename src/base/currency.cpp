/*
 * Recognises currency symbols in text and turns such text into numbers. One process-wide registry
 * holds the symbols: its list is read and changed under a mutex, while a 256-bit table of first
 * bytes is atomic, so the two screening functions can reject text without taking the lock.
 * TryCurrencyTextToFloat cuts a symbol out of the text, then a negative marker, and leaves the
 * remaining digits to TryStrToFloatWithSettings.
 */
#include "orla/base/currency.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>

#include "orla/base/text.h"

namespace orla {

namespace {

// Symbols are never empty, since the constructor and AddCurrencySymbol both turn empty ones away;
// NoteFirstByte relies on that when it takes front(). Each symbol added to the list must also be
// noted in FirstBytes, or the screening functions would reject text that contains it.
struct TRegistry {
  std::mutex Lock;
  std::vector<std::string> Symbols;
  // Bit b set when a symbol begins with byte b: readers ask it for every field, without the
  // lock.
  std::atomic<uint64_t> FirstBytes[4] = {};
  TRegistry() {
    Symbols = {"USD", "$"};
    const std::string& cs = DefaultFormatSettings().CurrencyString;
    if (!cs.empty() && !Contains(cs)) Symbols.push_back(cs);
    for (const auto& sym : Symbols) NoteFirstByte(sym);
  }
  void NoteFirstByte(std::string_view sym) {
    const auto b = static_cast<unsigned char>(sym.front());
    // The top two bits of the byte choose the word and the low six the bit: "$" is 36, so word 0,
    // bit 36; "U" is 85, so word 1, bit 21.
    FirstBytes[b >> 6].fetch_or(uint64_t{1} << (b & 63), std::memory_order_relaxed);
  }
  // Takes no lock itself, so callers must hold Lock; the constructor needs none because the static
  // in Registry() is initialised by one thread.
  bool Contains(std::string_view s) const {
    for (const auto& x : Symbols)
      if (SameText(x, s)) return true;
    return false;
  }
};

TRegistry& Registry() {
  static TRegistry r;
  return r;
}

}  // namespace

// The casts to unsigned keep UTF-8 bytes from 0x80 up from counting as negative and being trimmed.
// The result points into the caller's text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

void AddCurrencySymbol(std::string_view symbol) {
  if (symbol.empty()) return;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  if (!r.Contains(symbol)) {
    r.Symbols.emplace_back(symbol);
    r.NoteFirstByte(symbol);
  }
}

bool CurrencySymbolMayStartWith(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (Registry().FirstBytes[b >> 6].load(std::memory_order_relaxed) >> (b & 63)) & 1;
}

bool CurrencySymbolMayStartIn(std::string_view text) {
  if (text.empty()) return false;  // memchr may not be given the null data of an empty view
  const std::atomic<uint64_t>* first = Registry().FirstBytes;
  const uint64_t bits[4] = {first[0].load(std::memory_order_relaxed), first[1].load(std::memory_order_relaxed),
                            first[2].load(std::memory_order_relaxed), first[3].load(std::memory_order_relaxed)};
  // Few bytes begin a symbol: a search for each of them runs through long texts fast.
  for (int w = 0; w < 4; ++w)
    for (uint64_t left = bits[w]; left; left &= left - 1) {
      const int b = w * 64 + std::countr_zero(left);
      if (std::memchr(text.data(), b, text.size())) return true;
    }
  return false;
}

bool CurrencyRegistered(std::string_view text) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Contains(text);
}

std::vector<std::string> CurrencySymbols() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  return r.Symbols;
}

bool IsNegativeCurrencyText(std::string& text) {
  if (text.empty()) return false;
  std::string_view rest;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    rest = std::string_view(text).substr(1, text.size() - 2);
  } else if (text.front() == '-') {
    rest = std::string_view(text).substr(1);
  } else if (text.back() == '-') {
    rest = std::string_view(text).substr(0, text.size() - 1);
  } else {
    return false;
  }
  // rest points into text, so a new string is built in full before text is replaced.
  text = std::string(TrimBlanks(rest));
  return true;
}

bool RemoveCurrencySymbol(std::string_view symbol, std::string& text) {
  if (symbol.empty()) return false;
  const size_t p = text.find(symbol);
  if (p == std::string::npos) return false;
  text.erase(p, symbol.size());
  text = std::string(TrimBlanks(text));
  return true;
}

bool TryStrToFloatWithSettings(std::string_view text, const TFormatSettings& settings,
                               double& value, bool allowThousand) {
  text = TrimBlanks(text);
  const char dec = settings.DecimalSeparator ? settings.DecimalSeparator : '.';
  const char th = settings.ThousandSeparator;
  char buf[128];
  size_t n = 0;
  bool sawDec = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // When both separators are the same character, it counts as the decimal one.
    if (c == th && th != dec && th != 0) {
      if (!allowThousand) return false;
      continue;
    }
    if (c == dec) {
      if (sawDec) return false;
      sawDec = true;
      c = '.';
    } else if (c == '.') {
      return false;  // a point that is not the decimal separator
    } else if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E')) {
      return false;
    }
    // At most 127 characters are kept; a longer number is refused, not cut short.
    if (n + 1 >= sizeof(buf)) return false;
    buf[n++] = c;
  }
  const char* b = buf;
  const char* e = buf + n;
  // std::from_chars does not accept a leading plus sign, so one is skipped here.
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // Leftover characters, as in "12-", and values out of range for a double fail here, with value
  // still untouched.
  if (ec != std::errc() || ptr != e) return false;
  value = v;
  return true;
}

namespace {

// IsNegativeCurrencyText on a view: the text without its marker, trimmed.
bool StripNegativeMarker(std::string_view& text) {
  if (text.empty()) return false;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    text = text.substr(1, text.size() - 2);
  else if (text.front() == '-')
    text.remove_prefix(1);
  else if (text.back() == '-')
    text.remove_suffix(1);
  else
    return false;
  text = TrimBlanks(text);
  return true;
}

}  // namespace

// Tries the symbols in registration order and takes the first whose removal leaves a number. "(12
// USD)" becomes "(12 )" without USD, then "12" without its marker, and gives -12. Thousand
// separators are refused here, because allowThousand keeps its default of false.
bool TryCurrencyTextToFloat(std::string_view text, double& value, std::string& symbol,
                            const TFormatSettings& settings) {
  value = 0;
  symbol.clear();
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // The text with a symbol taken out is put together on the stack; only an unusually long
  // field needs the heap. Nothing is copied for a text without a symbol.
  char small[256];
  std::string large;
  for (const std::string& sym : r.Symbols) {
    if (sym.empty()) continue;
    const size_t p = text.find(sym);
    if (p == std::string_view::npos) continue;
    const std::string_view before = text.substr(0, p), after = text.substr(p + sym.size());
    std::string_view rest;
    if (before.size() + after.size() <= sizeof small) {
      before.copy(small, before.size());
      after.copy(small + before.size(), after.size());
      rest = std::string_view(small, before.size() + after.size());
    } else {
      large.assign(before);
      large.append(after);
      rest = large;
    }
    rest = TrimBlanks(rest);
    const bool negative = StripNegativeMarker(rest);
    double v;
    if (TryStrToFloatWithSettings(rest, settings, v)) {
      value = negative ? -v : v;
      symbol = sym;
      return true;
    }
  }
  return false;
}

}  // namespace orla
