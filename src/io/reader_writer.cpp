/*
 * Splits text into lines and joins it again, tells binary and XML spreadsheet content from plain
 * text, and gives the default steps of reading and writing spreadsheets. Reading goes from a file
 * name to a stream and on to a list of lines; writing goes the other way, and the lines step
 * throws here because it depends on the format. TAtomicFile replaces a file in one step: the
 * constructor makes a temporary file, OpenStream gives the stream to fill, and Commit renames the
 * result to the target. Without a successful Commit, the destructor removes the temporary file.
 */
#include "orla/io/reader_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "orla/base/temp_files.h"
#include "orla/io/codepage.h"
#include "orla/model/worksheet.h"

namespace orla {

// ---------------------------------------------------------------------------------------------
// Lines

TsStringList SplitLines(std::string_view text) {
  // CR, LF and CR LF each end a line, so "a\r\n\nb" gives "a", an empty line and "b". A break at
  // the very end adds no empty line: "a" and "a\n" both give one.
  TsStringList lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const TsStringList& lines) {
  // One byte more per line is for its break, so the string is allocated once. The last line gets a
  // break too.
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 1;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Content checks

namespace {

// Hands the stream's bytes from its start to f in blocks while f returns true; the position
// is kept.
template <class F>
void ForEachBlock(TStream& stream, F&& f) {
  const int64_t pos = stream.GetPosition();
  stream.SetPosition(0);
  std::string block(1 << 16, '\0');
  while (true) {
    int64_t n = stream.Read(block.data(), static_cast<int64_t>(block.size()));
    // A read that fails or brings nothing ends the walk, like a false from f. A block may be
    // shorter than the buffer, and its view holds only during the call because the next read
    // overwrites it.
    if (n <= 0 || !f(std::string_view(block.data(), static_cast<size_t>(n)))) break;
  }
  stream.SetPosition(pos);
}

}  // namespace

// Knows a ZIP local header, an OLE2 compound document and a BOF record. The length is tested
// before the bytes, so a short or empty head gives false.
bool HasBinarySignature(std::string_view head) {
  if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04") == 0) return true;
  if (head.size() >= 8 && head.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0) return true;
  // BIFF2 to BIFF8 start with a BOF record: 0x0009, 0x0209, 0x0409 or 0x0809 and a short length.
  return head.size() >= 4 && head[0] == 0x09 &&
         (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08) &&
         static_cast<unsigned char>(head[2]) <= 0x20 && head[3] == 0x00;
}

namespace {

constexpr std::string_view kNsExcel2003 = "urn:schemas-microsoft-com:office:spreadsheet";
constexpr std::string_view kNsOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";

bool XMLSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of attribute name in the text of a start tag, or nothing.
std::optional<std::string_view> TagAttr(std::string_view tag, std::string_view name) {
  // A hit counts only after white space and before an equals sign: a search for xmlns passes over
  // xmlns:ss="..." and goes on. The result is a view into tag.
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || !XMLSpace(tag[at - 1])) continue;
    size_t p = at + name.size();
    while (p < tag.size() && XMLSpace(tag[p])) ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && XMLSpace(tag[p])) ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
    const size_t end = tag.find(tag[p], p + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(p + 1, end - p - 1);
  }
  return std::nullopt;
}

}  // namespace

TsXMLSpreadsheetKind XMLSpreadsheetKindOf(std::string_view head) {
  // UTF-16: the ASCII of the markup is all that is looked at.
  std::string narrow;
  if (head.size() >= 2 && (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF")) {
    // After FF FE the low byte of each pair comes first, at 2, 4 and so on; after FE FF it comes
    // second, at 3, 5 and so on.
    const size_t low = head[0] == '\xFF' ? 2 : 3;
    for (size_t i = low; i < head.size(); i += 2) narrow += head[i];
    // From here head is a view of narrow, which must therefore outlive the loop below.
    head = narrow;
  } else if (head.substr(0, 3) == "\xEF\xBB\xBF") {
    head.remove_prefix(3);
  }
  size_t p = 0;
  // Passes over one item of the prolog per turn until the root element decides. Other text before
  // a tag, or a prolog item that does not close within head, gives xskNone.
  for (;;) {
    while (p < head.size() && XMLSpace(head[p])) ++p;
    if (p >= head.size() || head[p] != '<') return xskNone;
    std::string_view rest = head.substr(p);
    if (rest.substr(0, 2) == "<?") {
      const size_t end = rest.find("?>");
      if (end == std::string_view::npos) return xskNone;
      const std::string_view pi = rest.substr(0, end);
      if (pi.substr(0, 17) == "<?mso-application" &&
          TagAttr(pi, "progid").value_or("") == "Excel.Sheet")
        return xskExcel2003;
      p += end + 2;
    } else if (rest.substr(0, 4) == "<!--") {
      const size_t end = rest.find("-->");
      if (end == std::string_view::npos) return xskNone;
      p += end + 3;
    } else if (rest.substr(0, 9) == "<!DOCTYPE") {
      // Recognised here, refused by the reader.
      size_t end = rest.find('>');
      const size_t open = rest.find('[');
      // The part in brackets can hold > signs of its own, so the end is sought behind the closing
      // bracket. In <!DOCTYPE a [<!ENTITY b "c">]> the first > belongs to the entity.
      if (open != std::string_view::npos && open < end) {
        const size_t close = rest.find(']', open);
        end = close == std::string_view::npos ? close : rest.find('>', close);
      }
      if (end == std::string_view::npos) return xskNone;
      p += end + 1;
    } else {
      const size_t end = rest.find('>');
      const std::string_view tag = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
      size_t n = 1;
      while (n < tag.size() && !XMLSpace(tag[n]) && tag[n] != '/') ++n;
      const std::string_view name = tag.substr(1, n - 1);
      const size_t colon = name.find(':');
      const std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);
      const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
      // The namespace is looked up by the root's own prefix: <ss:Workbook xmlns:ss="..."> has the
      // local name Workbook and is asked for xmlns:ss, a root without a prefix for xmlns. Name and
      // namespace must both match, so a Workbook from another vocabulary gives xskNone.
      const std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
      const std::string_view uri = TagAttr(tag, decl).value_or("");
      if (local == "Workbook" && uri == kNsExcel2003) return xskExcel2003;
      if (local == "document" && uri == kNsOffice) return xskFlatOpenDocument;
      return xskNone;
    }
  }
}

TsXMLSpreadsheetKind StreamXMLSpreadsheetKind(TStream& stream) {
  // The false below stops the walk after one block, so the deciding markup has to lie within the
  // first 64 KiB. An empty stream leaves xskNone.
  TsXMLSpreadsheetKind kind = xskNone;
  ForEachBlock(stream, [&](std::string_view block) {
    kind = XMLSpreadsheetKindOf(block);
    return false;
  });
  return kind;
}

bool StreamLooksBinary(TStream& stream) {
  bool first = true, binary = false;
  ForEachBlock(stream, [&](std::string_view block) {
    if (first) {
      first = false;
      if (HasBinarySignature(block) || XMLSpreadsheetKindOf(block) != xskNone) {
        binary = true;
        return false;
      }
      // UTF-16 text has NUL bytes: nothing more to look for.
      std::string bomEncoding;
      if (DetectBOM(block, &bomEncoding) > 0 && IsUTF16Encoding(bomEncoding)) return false;
      // Even without a byte order mark, NUL bytes can mean UTF-16, so the guess from the first
      // 1000 bytes comes before the NUL test that would call the content binary.
      if (block.find('\0') != std::string_view::npos &&
          IsUTF16Encoding(GuessEncoding(block.substr(0, 1000))))
        return false;
    }
    binary = std::memchr(block.data(), 0, block.size()) != nullptr;
    return !binary;
  });
  return binary;
}

bool StreamContainsNoCase(TStream& stream, std::string_view lowerText) {
  // lowerText must hold no capitals: only the stream's A to Z are folded, and the text sought is
  // compared as given. An empty text counts as found in any stream.
  if (lowerText.empty()) return true;
  bool found = false;
  if (std::none_of(lowerText.begin(), lowerText.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    // No letter to fold: the blocks are searched as they are, without a lower-case copy.
    const size_t keep = lowerText.size() - 1;  // bytes a match may take from the block before
    std::string tail;
    ForEachBlock(stream, [&](std::string_view block) {
      if (!tail.empty()) {
        // A match across the border takes at most keep bytes from either side. For "<?" keep is 1,
        // and a block ending in < followed by one starting with ? is found here.
        std::string seam = tail;
        seam.append(block.substr(0, keep));
        if (seam.find(lowerText) != std::string::npos) {
          found = true;
          return false;
        }
      }
      found = block.find(lowerText) != std::string_view::npos;
      if (block.size() >= keep) {
        tail.assign(block.substr(block.size() - keep));
      } else {
        // A block shorter than keep cannot fill the tail alone. Earlier bytes stay in front of it,
        // so a match may run over more than two blocks.
        tail.append(block);
        if (tail.size() > keep) tail.erase(0, tail.size() - keep);
      }
      return !found;
    });
    return found;
  }
  std::string window;  // the tail of the previous block, then the current block, lower case
  ForEachBlock(stream, [&](std::string_view block) {
    // One byte less than the text sought is enough for a match that runs into the next block.
    // These bytes are lower case already, so folding begins behind them.
    size_t keep = std::min(window.size(), lowerText.size() - 1);
    window.erase(0, window.size() - keep);
    size_t start = window.size();
    window.append(block);
    for (size_t i = start; i < window.size(); ++i)
      if (window[i] >= 'A' && window[i] <= 'Z') window[i] = static_cast<char>(window[i] + 32);
    found = window.find(lowerText) != std::string::npos;
    return !found;
  });
  return found;
}

// Limits text to kMaxCellTextChars code points and tells whether anything was cut. Only the view
// gets shorter; the bytes behind it stay unchanged.
bool CutCellText(std::string_view& text) {
  // A code point takes at least one byte: shorter texts need no count.
  if (text.size() <= kMaxCellTextChars) return false;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 code point and are not counted. The cut thus
    // falls on the first byte of the first surplus code point and does not split one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kMaxCellTextChars) {
      text = text.substr(0, i);
      return true;
    }
    ++chars;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {
[[noreturn]] void Abstract(const char* what) {
  throw EAbstractError(std::string("Abstract method called: ") + what);
}
}  // namespace

TsCustomSpreadReader::TsCustomSpreadReader(TsWorkbook* workbook) : TsBasicSpreadReader(workbook) {
  FIsVirtualMode = WorkbookIsVirtual();
}

TsCustomSpreadReader::~TsCustomSpreadReader() = default;

// Accepts whatever does not start with the ZIP signature, streams shorter than four bytes
// included. The position is put back, so a following read starts where this one did.
bool TsCustomSpreadReader::CheckFileFormat(TStream& stream) {
  int64_t pos = stream.GetPosition();
  unsigned char sig[4] = {0, 0, 0, 0};
  int64_t got = 0;
  while (got < 4) {
    int64_t n = stream.Read(sig + got, 4 - got);
    if (n <= 0) break;
    got += n;
  }
  stream.SetPosition(pos);
  return !(got == 4 && sig[0] == 'P' && sig[1] == 'K' && sig[2] == 3 && sig[3] == 4);
}

bool TsCustomSpreadReader::CheckStreamContent(TStream&) { return true; }


void TsCustomSpreadReader::ReadFromFile(const std::string& fileName, const std::string& password,
                                        TsStreamParams params) {
  std::unique_ptr<TStream> stream = OpenFileForReading(fileName);
  ReadFromStream(*stream, password, params);
}

std::unique_ptr<TStream> TsCustomSpreadReader::OpenFileForReading(const std::string& fileName) {
  TsWorkbookOptions options = WorkbookOptions();
  // boFileStream wins when both options are set; with neither, the whole file is loaded into
  // memory.
  if (options.Contains(boFileStream))
    return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
  if (options.Contains(boBufStream)) {
    auto s = TBufStream::CreateForFile(fileName, fmOpenRead | fmShareDenyNone);
    s->GetSize();  // opens now, so a missing or unreadable file fails here
    return s;
  }
  auto m = std::make_unique<TMemoryStream>();
  m->LoadFromFile(fileName);
  return m;
}

void TsCustomSpreadReader::ReadFromStream(TStream& stream, const std::string&,
                                          TsStreamParams params) {
  int64_t size = stream.GetSize();
  int64_t pos = stream.GetPosition();
  std::string text;
  // Reading starts at the stream's current position, not at its beginning. At the end of the
  // stream, ReadFromStrings gets an empty list.
  if (size > pos) {
    text.resize(static_cast<size_t>(size - pos));
    int64_t got = 0;
    while (got < size - pos) {
      int64_t n = stream.Read(text.data() + got, size - pos - got);
      if (n <= 0) break;
      got += n;
    }
    text.resize(static_cast<size_t>(got));
  }
  TsStringList lines = SplitLines(text);
  // The text is given up before parsing, so that a large file is not held both as text and as
  // lines.
  text.clear();
  text.shrink_to_fit();
  ReadFromStrings(lines, params);
}

void TsCustomSpreadReader::ReadFromStrings(const TsStringList&, TsStreamParams) {
  throw std::runtime_error("Tried to read a spreadsheet using an unsupported format");
}

void TsCustomSpreadReader::ReadBlank(TStream&) { Abstract("ReadBlank"); }
void TsCustomSpreadReader::ReadBool(TStream&) { Abstract("ReadBool"); }
void TsCustomSpreadReader::ReadFormula(TStream&) { Abstract("ReadFormula"); }
void TsCustomSpreadReader::ReadLabel(TStream&) { Abstract("ReadLabel"); }
void TsCustomSpreadReader::ReadNumber(TStream&) { Abstract("ReadNumber"); }

// ---------------------------------------------------------------------------------------------
// Writer

void TsCustomSpreadWriter::WriteToFile(const std::string& fileName, bool overwrite,
                                       TsStreamParams params) {
  SaveFileAtomically(fileName, overwrite, WorkbookOptions(),
                     [&](TStream& stream) { WriteToStream(stream, params); });
}

void TsCustomSpreadWriter::WriteToStream(TStream& stream, TsStreamParams params) {
  TsStringList lines;
  // All lines are made before the first byte is written, so an exception from WriteToStrings
  // leaves the stream untouched.
  WriteToStrings(lines, params);
  stream.WriteString(JoinLines(lines));
}

void TsCustomSpreadWriter::WriteToStrings(TsStringList&, TsStreamParams) {
  throw std::runtime_error("Tried to write a spreadsheet using an unsupported format");
}

// True when the cell's formula was kept in another kind than KeptFormulaKind() names;
// WriteCellToStream then writes the cell's value by its content type. Without a worksheet or a
// stored formula the answer is false, and a cell flagged as having a formula goes to WriteFormula.
bool TsCustomSpreadWriter::WritesAsValue(const TCell* cell) const {
  if (!cell->Flags.Contains(cfHasFormula) || !cell->Worksheet()) return false;
  const TsFormula* f = cell->Worksheet()->Formulas.FindFormula(cell);
  return f && f->IsKept() && f->Kept != KeptFormulaKind();
}

void TsCustomSpreadWriter::WriteCellToStream(TStream& stream, TCell* cell) {
  if (!cell) return;
  if (cell->Flags.Contains(cfHasFormula) && !WritesAsValue(cell)) {
    WriteFormula(stream, cell->Row, cell->Col, cell);
  } else {
    switch (cell->ContentType) {
      case ctEmpty: WriteBlank(stream, cell->Row, cell->Col, cell); break;
      case ctNumber: WriteNumber(stream, cell->Row, cell->Col, cell->NumberValue, cell); break;
      case ctText: WriteLabel(stream, cell->Row, cell->Col, std::string(cell->TextValue()), cell); break;
      case ctDateTime: WriteDateTime(stream, cell->Row, cell->Col, cell->DateTimeValue, cell); break;
      case ctBoolean: WriteBool(stream, cell->Row, cell->Col, cell->BoolValue, cell); break;
      case ctError: WriteError(stream, cell->Row, cell->Col, cell->ErrorValue, cell); break;
      case ctFormula: break;
    }
  }
  // Written after the cell itself and whatever its content type, so an empty cell can carry a
  // comment too.
  if (CellHasComment(cell)) WriteComment(stream, cell);
}

void TsCustomSpreadWriter::WriteBlank(TStream&, uint32_t, uint32_t, TCell*) { Abstract("WriteBlank"); }
void TsCustomSpreadWriter::WriteBool(TStream&, uint32_t, uint32_t, bool, TCell*) { Abstract("WriteBool"); }
// Does nothing where WriteBlank and its like throw, so a format without comments needs no version
// of its own.
void TsCustomSpreadWriter::WriteComment(TStream&, TCell*) {}
void TsCustomSpreadWriter::WriteDateTime(TStream&, uint32_t, uint32_t, double, TCell*) {
  Abstract("WriteDateTime");
}
void TsCustomSpreadWriter::WriteError(TStream&, uint32_t, uint32_t, TsErrorValue, TCell*) {
  Abstract("WriteError");
}
void TsCustomSpreadWriter::WriteFormula(TStream&, uint32_t, uint32_t, TCell*) {}
void TsCustomSpreadWriter::WriteLabel(TStream&, uint32_t, uint32_t, const std::string&, TCell*) {
  Abstract("WriteLabel");
}
void TsCustomSpreadWriter::WriteNumber(TStream&, uint32_t, uint32_t, double, TCell*) {
  Abstract("WriteNumber");
}

// ---------------------------------------------------------------------------------------------
// Atomic save

namespace detail {

namespace {

mode_t CurrentUmask() {
  // The process umask can only be read by setting it; done once, before any thread of ours.
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

std::string ResolveTarget(const std::string& fileName) {
  // Replace the file a symbolic link points to, not the link.
  struct stat st;
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // realpath allocates the result, which has to be freed here. It fails for a link to a missing
    // file, and the name is then used as given.
    char* real = ::realpath(fileName.c_str(), nullptr);
    if (real) {
      std::string r(real);
      std::free(real);
      return r;
    }
  }
  return fileName;
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& fileName, bool overwrite) {
  struct stat st;
  bool exists = ::stat(fileName.c_str(), &st) == 0;
  if (!overwrite && exists) throw EFCreateError("File \"" + fileName + "\" already exists.");
  if (exists && S_ISDIR(st.st_mode))
    throw EFCreateError("Unable to create file \"" + fileName + "\": " + std::strerror(EISDIR));
  target = ResolveTarget(fileName);
  // A stopping signal between making the file and recording it would leave the file behind:
  // it waits until the path is recorded, where the program's handler finds it.
  sigset_t stopping, before;
  sigemptyset(&stopping);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopping, sig);
  ::pthread_sigmask(SIG_BLOCK, &stopping, &before);
  // The earlier mask must come back on both ways out, or the thread would go on with these signals
  // blocked.
  try {
    // The temporary file has to lie on the target's file system, because the rename in Commit
    // cannot cross to another.
    fd = CreateSiblingTempFile(target, temp);
    RecordTempFile(temp);
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TAtomicFile::~TAtomicFile() {
  if (fd >= 0) ::close(fd);
  if (!committed && !temp.empty()) {
    ::unlink(temp.c_str());
    // Comes after the unlink: a signal between the two still finds the path recorded.
    ForgetTempFile(temp);
  }
}

std::unique_ptr<TStream> TAtomicFile::OpenStream(TsWorkbookOptions options) {
  // Only the file stream takes over fd, which becomes -1 so that the destructor does not close it
  // again. The buffered stream opens the file by name, and the memory stream leaves it empty until
  // Commit.
  if (options.Contains(boFileStream)) {
    auto s = std::make_unique<TFileStream>(fd, temp, fmCreate);
    fd = -1;
    return s;
  }
  if (options.Contains(boBufStream)) return TBufStream::CreateForFile(temp, fmCreate);
  return std::make_unique<TMemoryStream>();
}

// Each of the three stream kinds is synced in its own way, but before the rename: otherwise a
// crash could leave the target's name on incomplete data.
void TAtomicFile::Commit(std::unique_ptr<TStream> stream) {
  if (auto* mem = dynamic_cast<TMemoryStream*>(stream.get())) {
    TFileStream f(fd, temp, fmCreate);
    fd = -1;
    mem->SaveToStream(f);
    f.Sync();
  } else if (auto* buf = dynamic_cast<TBufStream*>(stream.get())) {
    buf->Flush();
    stream.reset();
    TFileStream f(temp, fmOpenWrite);
    f.Sync();
  } else if (auto* file = dynamic_cast<TFileStream*>(stream.get())) {
    file->Sync();
  }
  stream.reset();
  struct stat st;
  const bool existed = ::stat(target.c_str(), &st) == 0;
  // The replaced file's owner and group where this process may give them (a save run as root
  // leaves the user's file the user's), then its mode, which a change of owner may clear.
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Short of the owner, the group (a member may give it); else the file is the saver's.
    if (::chown(temp.c_str(), st.st_uid, st.st_gid) != 0 &&
        ::chown(temp.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0)
      errno = 0;
  }
  // A replaced file passes on its permission, set-ID and sticky bits. A new one gets the usual
  // mode: with a umask of 022, 0666 becomes 0644.
  mode_t mode = existed ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  ::chmod(temp.c_str(), mode);
  // The name changes over in one step, so other programs see either the old file or the new one.
  // On failure committed stays false, and the destructor removes the temporary file.
  if (::rename(temp.c_str(), target.c_str()) != 0)
    throw EFCreateError("Unable to create file \"" + target + "\": " + std::strerror(errno));
  committed = true;
  ForgetTempFile(temp);
  // Make the rename itself durable.
  auto slash = target.rfind('/');
  // The directory of "a" is ".", that of "/a" is "/", and that of "x/y/a" is "x/y".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open the directory is not an error, since the new file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace detail

}  // namespace orla
