#include "orla/formats/common/kept_pictures.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include "orla/base/text.h"
#include "orla/model/images.h"
#include "orla/model/workbook.h"

namespace orla {

namespace {

// The kinds kept so far are registered image types without a probe (so no reader takes other
// bytes for them); a file cannot add more than this many.
constexpr int32_t kMaxKeptKinds = 64;

// A content type is "type/subtype" of plain characters; an extension those of a file name.
bool Plain(std::string_view t, bool ext) {
  if (t.empty() || t.size() > (ext ? 10u : 200u)) return false;
  for (const char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || (!ext && std::strchr("/+-.;=_", c)))) return false;
  return ext || t.find('/') != std::string_view::npos;
}

// The registered type of the content type and extension: an existing one (a known kind whose
// bytes its probe could not read keeps that kind), else a new one; -1 when too many.
int32_t KindOf(const std::string& contentType, const std::string& ext) {
  static std::mutex lock;
  static int32_t added = 0;
  const std::lock_guard<std::mutex> hold(lock);
  for (int32_t i = 0; i < GetImageTypeCount(); ++i)
    if (GetImageTypeExt(i) == ext && GetImageMimeType(i) == contentType) return i;
  if (added >= kMaxKeptKinds) return -1;
  ++added;
  return RegisterImageType(contentType, ext, nullptr);
}

}  // namespace

int32_t AddKeptPicture(TsWorkbook& book, TStream& stream, const std::string& name, const std::string& contentType,
                       int64_t size) {
  const int64_t start = size < 0 ? 0 : stream.GetPosition();
  const size_t errors = book.ErrorMsgList.size();
  const int32_t known = book.AddEmbeddedObj(stream, name, size);
  if (known >= 0) return known;
  // Read again, whole, for a kind of its own.
  TsEmbeddedObj bytes;
  stream.SetPosition(start);
  bytes.LoadFromStream(stream, name, size);
  std::string ext = ExtractFileExt(name);
  if (!ext.empty()) ext.erase(0, 1);  // without its dot
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!Plain(ext, true)) ext = "bin";
  const int32_t kind = !bytes.Bytes().empty() && Plain(contentType, false) ? KindOf(contentType, ext) : -1;
  if (kind < 0) return -1;  // the workbook's line stays
  book.ErrorMsgList.resize(errors);
  // Made as any image is (the workbook owns its list), then given the bytes and kind it keeps.
  static const unsigned char kDot[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                                       'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1};
  TMemoryStream stand(std::string(reinterpret_cast<const char*>(kDot), sizeof kDot));
  const int32_t index = book.AddEmbeddedObj(stand, name);
  if (index < 0) return -1;
  TsEmbeddedObj* obj = book.GetEmbeddedObj(index);
  const auto data = bytes.Bytes();
  obj->Stream.Clear();
  obj->Stream.Write(data.data(), static_cast<int64_t>(data.size()));
  obj->Stream.SetPosition(0);
  obj->ImageType = kind;
  obj->ImageWidth = obj->ImageHeight = 0;
  return index;
}

}  // namespace orla
