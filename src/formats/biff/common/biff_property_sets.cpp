/*
 * Turns document properties into the bytes of OLE property set streams and back. Writing builds
 * each property as a padded value, lays the values out in a section behind a table of ids and
 * offsets, and puts the sections behind a stream header. Reading finds a section by its format id,
 * settles the code page and hands each decoded value to a callback. Numbers are read through a
 * bounds-checked Reader whose failure flag stays set, so several reads can be tested once. Section
 * offsets count from the start of the stream, property offsets from the start of their section.
 */
#include "orla/formats/biff/common/biff_property_sets.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "orla/formats/biff/common/biff_tables.h"
#include "orla/io/codepage.h"

namespace orla {

namespace {

using Fmtid = uint8_t[16];
// F29F85E0-4FF9-1068-AB91-08002B27B3D9
constexpr Fmtid kSummaryFmtid = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
// D5CDD502-2E9C-101B-9397-08002B2CF9AE
constexpr Fmtid kDocSummaryFmtid = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                    0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};
// D5CDD505-2E9C-101B-9397-08002B2CF9AE: the user's properties
constexpr Fmtid kUserFmtid = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                              0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// Type tags that open a value. The writers here use only VT_I2, VT_R8, VT_BOOL, VT_LPSTR and
// VT_FILETIME; the rest are accepted when reading.
enum : uint16_t {
  VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_BOOL = 11, VT_UI2 = 18, VT_UI4 = 19,
  VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_LPSTR = 30, VT_LPWSTR = 31,
  VT_FILETIME = 64
};
// Ids 0 and 1 have the same meaning in both kinds of section read here. The others hold for the
// summary section only: id 2 is the title there, but the first custom property in the user
// section.
enum : uint32_t {
  PID_DICTIONARY = 0, PID_CODEPAGE = 1, PID_TITLE = 2, PID_SUBJECT = 3, PID_AUTHOR = 4,
  PID_KEYWORDS = 5, PID_COMMENTS = 6, PID_LASTAUTHOR = 8, PID_CREATE_DTM = 12,
  PID_LASTSAVE_DTM = 13
};
// Text is written as UTF-8. UTF-16 matters when reading, because it changes how dictionary lengths
// are counted.
constexpr uint16_t kUtf8CodePage = 65001, kUtf16CodePage = 1200;
// Seconds from 1601-01-01 (FILETIME's start) to 1970-01-01.
constexpr int64_t kFileTimeEpoch = 11644473600;
// A stream is small; so many properties are enough.
constexpr uint32_t kMaxProperties = 10000;
// Limit in bytes for one text or dictionary name, applied after the conversion to UTF-8.
constexpr size_t kMaxText = 64 * 1024;

// ---- Writing --------------------------------------------------------------------------------

void U16(std::string& o, uint16_t v) {
  // Low byte first, whatever the byte order of the host; U32 and U64 build on this.
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>(v >> 8);
}
void U32(std::string& o, uint32_t v) {
  U16(o, static_cast<uint16_t>(v & 0xFFFF));
  U16(o, static_cast<uint16_t>(v >> 16));
}
void U64(std::string& o, uint64_t v) {
  U32(o, static_cast<uint32_t>(v));
  U32(o, static_cast<uint32_t>(v >> 32));
}
// Pads by the length of the whole string, so the string must itself begin at a multiple of 4 in
// the section.
void Pad4(std::string& o) {
  while (o.size() % 4) o += '\0';
}

// Section adds up Value.size() to get the offsets, so a Value must be complete and padded before
// it is passed there.
struct Property {
  uint32_t Id;
  std::string Value;  // type, padding and payload, padded to 4 bytes
};

// Writes the tag and its two padding bytes. The caller appends the payload and must bring it to a
// multiple of 4.
Property TypedValue(uint32_t id, uint16_t type) {
  Property p{id, {}};
  U16(p.Value, type);
  U16(p.Value, 0);
  return p;
}

Property CodePageProperty() {
  Property p = TypedValue(PID_CODEPAGE, VT_I2);
  // 65001 does not fit a signed 16-bit number; its bit pattern is stored under VT_I2, and
  // ReadSection takes it back unsigned.
  U16(p.Value, kUtf8CodePage);
  U16(p.Value, 0);
  return p;
}

Property TextProperty(uint32_t id, std::string_view text) {
  Property p = TypedValue(id, VT_LPSTR);
  // The length counts the closing NUL but not the padding: "Title" is stored with length 6, and
  // its 4 + 4 + 6 = 14 bytes are padded to 16.
  U32(p.Value, static_cast<uint32_t>(text.size() + 1));
  p.Value += text;
  p.Value += '\0';
  Pad4(p.Value);
  return p;
}

Property TimeProperty(uint32_t id, TsTimeStamp t) {
  Property p = TypedValue(id, VT_FILETIME);
  // FILETIME counts units of 100 ns from 1601, so t = 0 becomes 11644473600 * 10000000. A time
  // before 1601 is clamped to 0, which ReadValue takes as no time.
  U64(p.Value, static_cast<uint64_t>(std::max<int64_t>(t + kFileTimeEpoch, 0)) * 10000000u);
  return p;
}

std::string Section(const std::vector<Property>& props) {
  std::string s;
  // Eight bytes for size and count, then eight for each id and offset pair. With two properties
  // the first value lies at offset 24.
  const uint32_t head = 8 + 8 * static_cast<uint32_t>(props.size());
  uint32_t size = head;
  for (const Property& p : props) size += static_cast<uint32_t>(p.Value.size());
  U32(s, size);
  U32(s, static_cast<uint32_t>(props.size()));
  uint32_t offset = head;
  for (const Property& p : props) {
    U32(s, p.Id);
    U32(s, offset);
    offset += static_cast<uint32_t>(p.Value.size());
  }
  // The values must follow in the order of the table, since the offsets above were summed in that
  // order.
  for (const Property& p : props) s += p.Value;
  return s;
}

std::string Stream(std::initializer_list<std::pair<const uint8_t*, std::string>> sections) {
  std::string s;
  // The byte order mark; SectionOffset refuses a stream that does not start with it.
  U16(s, 0xFFFE);
  U16(s, 0);
  U32(s, 0x00020006);  // written on a 32-bit Windows 6.0, as the common programs say
  s.append(16, '\0');  // no class
  U32(s, static_cast<uint32_t>(sections.size()));
  // The header takes 28 bytes and each section entry 20 (id and offset), so a single section
  // starts at 48 and the first of two at 68.
  uint32_t offset = 28 + 20 * static_cast<uint32_t>(sections.size());
  for (const auto& [fmtid, body] : sections) {
    s.append(reinterpret_cast<const char*>(fmtid), 16);
    U32(s, offset);
    offset += static_cast<uint32_t>(body.size());
  }
  for (const auto& sec : sections) s += sec.second;
  return s;
}

// ---- Reading --------------------------------------------------------------------------------

struct Reader {
  // A view of the whole stream, not a copy: the bytes must outlive the reader.
  std::string_view Data;
  // Cleared by the first failed read and never set again. Values read after that may be zeros, so
  // test this before relying on them.
  bool Ok = true;

  uint16_t U16At(size_t at) {
    // The position is compared first, so that the unsigned subtraction cannot wrap.
    if (at > Data.size() || Data.size() - at < 2) return Fail<uint16_t>();
    return static_cast<uint16_t>(static_cast<uint8_t>(Data[at]) | static_cast<uint8_t>(Data[at + 1]) << 8);
  }
  // Each half checks its own bounds. A value cut in the middle comes back partly filled, with Ok
  // cleared.
  uint32_t U32At(size_t at) { return U16At(at) | static_cast<uint32_t>(U16At(at + 2)) << 16; }
  uint64_t U64At(size_t at) { return U32At(at) | static_cast<uint64_t>(U32At(at + 4)) << 32; }
  template <typename T>
  T Fail() {
    Ok = false;
    return T{};
  }
};

// Booleans use N as 1.0 or 0.0. None marks a property to pass over and is not in itself an error.
struct Value {
  enum Kind { None, Text, Number, Boolean, Time } K = None;
  std::string S;
  double N = 0.0;
  TsTimeStamp T = 0;
};

std::string FromUtf16(std::string_view bytes) {
  return ConvertEncodingToUTF8(bytes, "utf-16le");
}

std::string FromCodePage(std::string_view bytes, uint16_t codePage) {
  if (codePage == kUtf8CodePage) return ConvertEncodingToUTF8(bytes, "utf-8");
  std::string_view name = CodePageName(codePage);
  // An unknown code page is read as cp1252. Callers handle page 1200 before they come here,
  // because its text is not made of single bytes.
  if (name.empty() || IsUTF16Encoding(name)) name = "cp1252";
  return ConvertEncodingToUTF8(bytes, name);
}

// Cuts at the first NUL, which removes the terminator counted in the stored length and whatever
// follows it.
std::string WithoutNuls(std::string s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// The value at offset at of the stream; None for a kind not read.
Value ReadValue(Reader& r, size_t at, size_t end, uint16_t codePage) {
  Value v;
  const uint16_t type = r.U16At(at);
  at += 4;
  // Measures against the end of the section, while Reader knows only the end of the stream, so a
  // value cannot run on into the next section. A number that does not fit stays None; a text whose
  // stated length does not fit fails the reader.
  auto need = [&](size_t n) { return r.Ok && at <= end && end - at >= n; };
  switch (type) {
    // The cast restores the sign: 0xFFFF is read as -1, where VT_UI2 gives 65535.
    case VT_I2: if (need(2)) { v.K = Value::Number; v.N = static_cast<int16_t>(r.U16At(at)); } break;
    case VT_UI2: if (need(2)) { v.K = Value::Number; v.N = r.U16At(at); } break;
    case VT_I4: case VT_INT:
      if (need(4)) { v.K = Value::Number; v.N = static_cast<int32_t>(r.U32At(at)); }
      break;
    case VT_UI4: case VT_UINT: if (need(4)) { v.K = Value::Number; v.N = r.U32At(at); } break;
    case VT_I8: if (need(8)) { v.K = Value::Number; v.N = static_cast<double>(static_cast<int64_t>(r.U64At(at))); } break;
    case VT_UI8: if (need(8)) { v.K = Value::Number; v.N = static_cast<double>(r.U64At(at)); } break;
    case VT_R4: if (need(4)) {
        const uint32_t bits = r.U32At(at);
        float f;
        std::memcpy(&f, &bits, 4);
        v.K = Value::Number;
        v.N = f;
      }
      break;
    case VT_R8: if (need(8)) {
        const uint64_t bits = r.U64At(at);
        std::memcpy(&v.N, &bits, 8);
        // NaN and the infinities are turned into None, so they do not reach the properties.
        v.K = std::isfinite(v.N) ? Value::Number : Value::None;
      }
      break;
    // Any nonzero value counts as true, not only the 0xFFFF that the writer stores.
    case VT_BOOL: if (need(2)) { v.K = Value::Boolean; v.N = r.U16At(at) != 0 ? 1.0 : 0.0; } break;
    case VT_FILETIME: if (need(8)) {
        const uint64_t ft = r.U64At(at);
        if (ft != 0) {
          v.K = Value::Time;
          // The division drops fractions of a second.
          v.T = static_cast<TsTimeStamp>(ft / 10000000u) - kFileTimeEpoch;
        }
      }
      break;
    case VT_LPSTR: if (need(4)) {
        // The length is in bytes here even for UTF-16, unlike the dictionary, which then counts
        // characters.
        const uint32_t size = r.U32At(at);
        at += 4;
        if (!need(size)) return r.Fail<Value>();
        const std::string_view bytes = r.Data.substr(at, size);
        v.K = Value::Text;
        v.S = WithoutNuls(codePage == kUtf16CodePage ? FromUtf16(bytes) : FromCodePage(bytes, codePage));
      }
      break;
    case VT_LPWSTR: if (need(4)) {
        const uint32_t chars = r.U32At(at);
        at += 4;
        // Dividing the space left, rather than doubling chars, keeps a huge count from
        // overflowing.
        if (chars > (end - at) / 2) return r.Fail<Value>();
        v.K = Value::Text;
        v.S = WithoutNuls(FromUtf16(r.Data.substr(at, size_t{chars} * 2)));
      }
      break;
    default: break;
  }
  return v;
}

// Calls f(id, value) for each property of the section at offset; names of the dictionary
// (user sections) go to names as (id, name).
template <typename F>
bool ReadSection(Reader& r, size_t offset, F&& f,
                 std::vector<std::pair<uint32_t, std::string>>* names = nullptr) {
  const uint32_t size = r.U32At(offset), count = r.U32At(offset + 4);
  // Once both reads have succeeded, offset lies inside the data and the subtraction cannot wrap.
  // The count must also fit the section: a size of 24 leaves room for two table entries at most.
  if (!r.Ok || size < 8 || size > r.Data.size() - offset || count > kMaxProperties ||
      count > (size - 8) / 8)
    return false;
  const size_t end = offset + size;
  // The code page first: the strings depend on it.
  uint16_t codePage = 1252;
  // A pass of its own, because the code page may stand anywhere in the table. Without a usable
  // entry 1252 remains.
  for (uint32_t i = 0; i < count; ++i)
    if (r.U32At(offset + 8 + 8 * i) == PID_CODEPAGE) {
      const uint32_t at = r.U32At(offset + 12 + 8 * i);
      if (at < size && r.U16At(offset + at) == VT_I2) codePage = r.U16At(offset + at + 4);
    }
  for (uint32_t i = 0; i < count && r.Ok; ++i) {
    const uint32_t id = r.U32At(offset + 8 + 8 * i), at = r.U32At(offset + 12 + 8 * i);
    // A value needs at least four bytes, for its type tag or for the dictionary's entry count. One
    // bad offset rejects the whole section.
    if (at >= size || size - at < 4) return false;
    // The dictionary has no type tag and starts directly with its entry count, so it must not
    // reach ReadValue.
    if (id == PID_DICTIONARY) {
      if (!names) continue;
      size_t p = offset + at;
      const uint32_t entries = r.U32At(p);
      p += 4;
      for (uint32_t e = 0; e < entries && e < kMaxProperties && r.Ok; ++e) {
        const uint32_t pid = r.U32At(p), length = r.U32At(p + 4);
        p += 8;
        // Under UTF-16 the length counts characters: 6 stands for 12 bytes.
        const size_t bytes = codePage == kUtf16CodePage ? size_t{length} * 2 : length;
        if (p > end || bytes > end - p) return false;
        const std::string_view raw = r.Data.substr(p, bytes);
        names->emplace_back(pid, WithoutNuls(codePage == kUtf16CodePage ? FromUtf16(raw) : FromCodePage(raw, codePage)));
        p += bytes;
        // Only UTF-16 entries are padded, for example from position 70 to 72; others follow each
        // other directly. If rounding passes the end, the check on the next entry catches it.
        if (codePage == kUtf16CodePage) p = (p + 3) & ~size_t{3};
      }
      continue;
    }
    if (id == PID_CODEPAGE) continue;
    // f is also called for values of kind None, so it has to check the kind.
    f(id, ReadValue(r, offset + at, end, codePage));
  }
  return r.Ok;
}

// The offset of the section with this format id; 0 when there is none.
size_t SectionOffset(Reader& r, const uint8_t* fmtid) {
  // Both a failure and a missing section return 0, so callers must look at Ok first. Zero is free
  // for this because a real section cannot start inside the 28-byte header.
  if (r.U16At(0) != 0xFFFE) return r.Fail<size_t>();
  const uint32_t sets = r.U32At(24);
  // At most 16 section entries are searched, whatever count the stream states.
  for (uint32_t i = 0; i < sets && i < 16 && r.Ok; ++i) {
    const size_t at = 28 + size_t{20} * i;
    if (at + 20 > r.Data.size()) return r.Fail<size_t>();
    if (std::memcmp(r.Data.data() + at, fmtid, 16) != 0) continue;
    const uint32_t offset = r.U32At(at + 16);
    if (offset < 28 || offset >= r.Data.size()) return r.Fail<size_t>();
    return offset;
  }
  return 0;
}

}  // namespace

std::string WriteSummaryInformation(const TsDocumentProperties& p) {
  // With nothing set the result is an empty string, which ReadSummaryInformation accepts as a
  // missing stream.
  if (p.Title.empty() && p.Subject.empty() && p.Author.empty() && p.Keywords.empty() &&
      p.Description.empty() && p.LastModifiedBy.empty() && !p.Created && !p.Modified)
    return {};
  std::vector<Property> props{CodePageProperty()};
  const std::pair<uint32_t, const std::string*> texts[] = {
      {PID_TITLE, &p.Title},       {PID_SUBJECT, &p.Subject},     {PID_AUTHOR, &p.Author},
      {PID_KEYWORDS, &p.Keywords}, {PID_COMMENTS, &p.Description}, {PID_LASTAUTHOR, &p.LastModifiedBy}};
  // Empty texts are left out, so reading the stream back does not touch those fields.
  for (const auto& [id, text] : texts)
    if (!text->empty()) props.push_back(TextProperty(id, *text));
  if (p.Created) props.push_back(TimeProperty(PID_CREATE_DTM, *p.Created));
  if (p.Modified) props.push_back(TimeProperty(PID_LASTSAVE_DTM, *p.Modified));
  return Stream({{kSummaryFmtid, Section(props)}});
}

std::string WriteDocumentSummaryInformation(const TsDocumentProperties& p) {
  if (p.Custom.empty()) return {};
  // The first element keeps the dictionary's place; its bytes are known only after the loop and
  // must be filled in before Section computes the offsets.
  std::vector<Property> user{{PID_DICTIONARY, {}}, CodePageProperty()};
  std::string dict;
  U32(dict, static_cast<uint32_t>(p.Custom.size()));
  // Ids start at 2 because 0 and 1 belong to the dictionary and the code page. The same id links a
  // name in the dictionary to its value.
  uint32_t id = 2;
  for (const TsCustomProperty& c : p.Custom) {
    U32(dict, id);
    // The length includes the NUL. Names are not padded one by one, only the dictionary as a
    // whole.
    U32(dict, static_cast<uint32_t>(c.Name.size() + 1));
    dict += c.Name;
    dict += '\0';
    Property v;
    switch (c.Type) {
      case cptText: v = TextProperty(id, c.Text); break;
      case cptDate: v = TimeProperty(id, c.Date); break;
      case cptBoolean:
        v = TypedValue(id, VT_BOOL);
        U16(v.Value, c.Number != 0.0 ? 0xFFFF : 0);
        U16(v.Value, 0);
        break;
      case cptNumber: {
        v = TypedValue(id, VT_R8);
        uint64_t bits;
        std::memcpy(&bits, &c.Number, 8);
        U64(v.Value, bits);
        break;
      }
    }
    user.push_back(std::move(v));
    ++id;
  }
  Pad4(dict);
  user[0].Value = std::move(dict);
  // The user section comes second. The first holds just its code page and takes 24 bytes, so the
  // user section starts at 68 + 24 = 92.
  return Stream({{kDocSummaryFmtid, Section({CodePageProperty()})}, {kUserFmtid, Section(user)}});
}

bool ReadSummaryInformation(std::string_view data, TsDocumentProperties& p) {
  if (data.empty()) return true;  // no such stream
  Reader r{data};
  const size_t at = SectionOffset(r, kSummaryFmtid);
  if (!r.Ok) return false;
  if (at == 0) return true;
  // Fields are set while the section is being read, so those found before a failure stay changed
  // even when the result is false. Values of an unexpected kind are ignored.
  return ReadSection(r, at, [&](uint32_t id, const Value& v) {
    if (v.K == Value::Text) {
      switch (id) {
        case PID_TITLE: p.Title = v.S; break;
        case PID_SUBJECT: p.Subject = v.S; break;
        case PID_AUTHOR: p.Author = v.S; break;
        case PID_KEYWORDS: p.Keywords = v.S; break;
        case PID_COMMENTS: p.Description = v.S; break;
        case PID_LASTAUTHOR: p.LastModifiedBy = v.S; break;
        default: break;
      }
    } else if (v.K == Value::Time) {
      if (id == PID_CREATE_DTM) p.Created = v.T;
      if (id == PID_LASTSAVE_DTM) p.Modified = v.T;
    }
  });
}

bool ReadDocumentSummaryInformation(std::string_view data, TsDocumentProperties& p) {
  if (data.empty()) return true;
  Reader r{data};
  const size_t at = SectionOffset(r, kUserFmtid);
  if (!r.Ok) return false;
  if (at == 0) return true;
  std::vector<std::pair<uint32_t, std::string>> names;
  std::vector<std::pair<uint32_t, Value>> values;
  // The values are collected first, since the dictionary may stand after the properties it names.
  // A failure here leaves p unchanged.
  if (!ReadSection(r, at, [&](uint32_t id, const Value& v) { values.emplace_back(id, v); }, &names))
    return false;
  absl::flat_hash_map<uint32_t, std::string> nameOf;
  // If an id is named twice, the first name is kept.
  for (auto& [id, name] : names) nameOf.try_emplace(id, std::move(name));
  for (const auto& [id, v] : values) {
    if (v.K == Value::None) continue;
    auto name = nameOf.find(id);
    // A value without a name in the dictionary, or with an empty one, is passed over.
    if (name == nameOf.end() || name->second.empty()) continue;
    TsCustomProperty c;
    c.Name = name->second;
    switch (v.K) {
      case Value::Text: c.Type = cptText; c.Text = v.S; break;
      case Value::Number: c.Type = cptNumber; c.Number = v.N; break;
      case Value::Boolean: c.Type = cptBoolean; c.Number = v.N; break;
      case Value::Time: c.Type = cptDate; c.Date = v.T; break;
      case Value::None: break;
    }
    p.SetCustom(std::move(c));
  }
  return true;
}

}  // namespace orla
