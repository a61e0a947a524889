// Registry of the embedded image types (extensions, MIME type, size probe) and the probes that
// read size and resolution from an image's header bytes. The model never decodes pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orla/base/streams.h"

namespace orla {

// Reads width and height (pixels) and resolution (dots per inch) from the start of data.
// Never reads outside data; false when the bytes are not of this type or are unusable.
using TImageSizeProbe = bool (*)(std::span<const uint8_t> data, int32_t& width, int32_t& height,
                                 double& dpiX, double& dpiY);

struct TImageTypeRecord {
  std::string Ext;  // extensions separated by "|", the first preferred
  std::string MimeType;
  TImageSizeProbe GetImageSize = nullptr;
};

// Indexes of the built-in types, registered in this order before anything else.
inline constexpr int32_t imgPNG = 0;
inline constexpr int32_t imgJPEG = 1;
inline constexpr int32_t imgTIFF = 2;
inline constexpr int32_t imgBMP = 3;
inline constexpr int32_t imgGIF = 4;
inline constexpr int32_t imgSVG = 5;
inline constexpr int32_t imgWMF = 6;
inline constexpr int32_t imgEMF = 7;
inline constexpr int32_t imgPCX = 8;
inline constexpr int32_t imgPICT = 9;

int32_t RegisterImageType(const std::string& mimeType, const std::string& extensionList,
                          TImageSizeProbe probe);
int32_t GetImageTypeCount();
std::string GetImageMimeType(int32_t index);
// The first extension of the entry, without a dot; empty outside the registry.
std::string GetImageTypeExt(int32_t index);

// The registry index of the image type (typeHint's probe only when it is a valid index,
// otherwise every probe in registry order), or -1.
int32_t GetImageInfo(std::span<const uint8_t> data, int32_t& width, int32_t& height,
                     double& dpiX, double& dpiY, int32_t typeHint = -1);
// The same with the size in inches. A missing or zero resolution counts as 96 dpi.
int32_t GetImageSizeInches(std::span<const uint8_t> data, double& width, double& height,
                           int32_t typeHint = -1);

// The same on a stream, read from its start (the position is restored).
int32_t GetImageInfo(TStream& stream, int32_t& width, int32_t& height, double& dpiX,
                     double& dpiY, int32_t typeHint = -1);
int32_t GetImageSizeInches(TStream& stream, double& width, double& height,
                           int32_t typeHint = -1);

// An image embedded in the workbook: its bytes, type and size in inches.
class TsEmbeddedObj {
 public:
  // Replaces the bytes by size bytes of the stream from its current position (size -1: the
  // whole stream from its start); then CheckStream. The name is stored on success only.
  bool LoadFromStream(TStream& stream, const std::string& name, int64_t size = -1);
  // Probes the bytes; true when the type is known.
  bool CheckStream(int32_t typeHint = -1);

  std::span<const uint8_t> Bytes() const {
    return {reinterpret_cast<const uint8_t*>(Stream.Memory()),
            static_cast<size_t>(Stream.DataString().size())};
  }

  std::string FileName;
  TMemoryStream Stream;  // the image file's bytes
  int32_t ImageType = -1;
  double ImageWidth = 0.0;   // inches
  double ImageHeight = 0.0;  // inches
};

namespace image_probes {
bool PNG(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool JPEG(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool TIFF(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool BMP(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool GIF(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool SVG(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool WMF(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool EMF(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool PCX(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
bool PICT(std::span<const uint8_t>, int32_t&, int32_t&, double&, double&);
}  // namespace image_probes

}  // namespace orla
