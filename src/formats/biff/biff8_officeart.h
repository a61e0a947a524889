// OfficeArt records, the drawing layer of a BIFF8 workbook: the workbook's drawing group (shape
// id clusters per drawing) in MSODRAWINGGROUP, and per sheet a drawing whose shapes span the
// MSODRAWING records between the sheet's OBJ records. Every shape a writer makes goes through
// these helpers, so that the group's counts agree with what the sheets hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orla/formats/biff/common/biff_records.h"

namespace orla {

inline constexpr uint16_t INT_EXCEL_ID_MSODRAWINGGROUP = 0x00EB;
inline constexpr uint16_t INT_EXCEL_ID_MSODRAWING = 0x00EC;
inline constexpr uint16_t INT_EXCEL_ID_OBJ = 0x005D;
inline constexpr uint16_t INT_EXCEL_ID_TXO = 0x01B6;

// Record types of the OfficeArt stream.
enum : uint16_t {
  kOADggContainer = 0xF000,
  kOADgContainer = 0xF002,
  kOASpgrContainer = 0xF003,
  kOASpContainer = 0xF004,
  kOAFDGG = 0xF006,
  kOAFDG = 0xF008,
  kOAFSPGR = 0xF009,
  kOAFSP = 0xF00A,
  kOAFOPT = 0xF00B,
  kOAClientTextbox = 0xF00D,
  kOAClientAnchor = 0xF010,
  kOAClientData = 0xF011,
};

// Shape ids come in clusters of 1024; cluster c holds ids c * 1024 to c * 1024 + 1023.
inline constexpr uint32_t kOAShapesPerCluster = 1024;

// An OfficeArt record header: version and instance, type, length of what follows.
inline void AppendOfficeArtHeader(TBIFFBuffer& out, uint16_t version, uint16_t instance,
                                  uint16_t type, uint32_t length) {
  out.U16(static_cast<uint16_t>((version & 0x0F) | (instance << 4)));
  out.U16(type);
  out.U32(length);
}

// One sheet's drawing as the drawing group counts it: its id and shapes (the group shape
// first), their ids consecutive from the first of its clusters.
struct TOfficeArtDrawing {
  uint32_t DrawingId = 0;
  uint32_t Shapes = 0;
  uint32_t FirstCluster = 0;

  uint32_t Clusters() const { return (Shapes + kOAShapesPerCluster - 1) / kOAShapesPerCluster; }
  uint32_t ShapeId(uint32_t k) const { return FirstCluster * kOAShapesPerCluster + k; }
};


// ---------------------------------------------------------------------------------------------
// Reading pictures

// A picture of the drawing group's blip store made a file of its own: PNG, JPEG, TIFF and PICT
// as stored, a device-independent bitmap as a BMP file, metafiles inflated (WMF with its
// placeable header). Empty bytes: the entry was unusable (the log says why).
struct TOfficeArtBlip {
  std::string Bytes;
  const char* Kind = "";  // "PNG", "EMF", ... for log lines
};

// The blip store of the drawing group's data (MSODRAWINGGROUP and its CONTINUE records joined);
// entry k is the picture shapes call k + 1. Each problem is one line in log.
std::vector<TOfficeArtBlip> ReadOfficeArtBlipStore(std::string_view dgg,
                                                   std::vector<std::string>& log);

// A picture shape of a sheet's drawing: its blip, the client anchor (columns in 1/1024 and rows
// in 1/256 of the cell), crop as fractions and its texts.
struct TOfficeArtPicture {
  uint32_t Blip = 0;  // 1-based index into the blip store
  uint16_t Col1 = 0, Dx1 = 0, Row1 = 0, Dy1 = 0, Col2 = 0, Dx2 = 0, Row2 = 0, Dy2 = 0;
  double CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
  std::string Name, AltText;
};

// The picture shapes of a sheet's drawing (its MSODRAWING records joined, in order); shapes
// without a blip (notes, charts, controls) are passed over.
std::vector<TOfficeArtPicture> ReadOfficeArtPictures(std::string_view dg,
                                                     std::vector<std::string>& log);

// ---------------------------------------------------------------------------------------------
// Writing pictures

// A picture of the drawing group's blip store as it is written: the bytes a blip record holds
// after its header (a view into the image file, or packed here for a metafile) and its id.
struct TOfficeArtBlipOut {
  uint16_t RecType = 0;   // the blip record's type, 0xF01A (EMF) to 0xF029 (TIFF)
  uint16_t Instance = 0;  // the record's instance: its kind with one id
  uint8_t StoreType = 0;  // the kind as the store entry names it
  bool Metafile = false;  // EMF, WMF, PICT: a metafile header and deflated bytes
  std::string_view Source;  // the picture as the blip holds it, before packing
  std::string Packed;       // metafiles: Source deflated
  int32_t Width = 0, Height = 0;  // metafiles: the size in EMU
  uint8_t Uid[16] = {};           // the MD4 digest of Source
  uint32_t Refs = 0;              // shapes that show it

  std::string_view Stored() const { return Metafile ? std::string_view(Packed) : Source; }
  // The blip record's length with its header.
  uint64_t RecordSize() const { return 8 + 16 + (Metafile ? 34 : 1) + uint64_t{Stored().size()}; }
};

// The blip of an image file of the kind named ("PNG", "JPEG", "TIFF", "BMP", "EMF", "WMF",
// "PICT"), shown widthEmu x heightEmu; false with the reason in why when the file cannot be one.
// The blip refers to file, which must outlive it.
bool MakeOfficeArtBlip(std::string_view file, std::string_view kind, int32_t widthEmu,
                       int32_t heightEmu, TOfficeArtBlipOut& blip, std::string& why);

// The MD4 digest of data, the ids of the blip store's pictures.
void OfficeArtMD4(std::string_view data, uint8_t digest[16]);

// The drawing group of the workbook (a DggContainer with the blip store) as MSODRAWINGGROUP,
// with CONTINUE records when it is longer than one record holds. Nothing is written without
// drawings.
void WriteOfficeArtDrawingGroup(TBIFFBuffer& out, const std::vector<TOfficeArtDrawing>& drawings,
                                const std::vector<TOfficeArtBlipOut>& blips = {});

// A picture shape's container (shape, properties with the blip, crop and description, client
// anchor, client data) with the shape id given; the OBJ record follows it.
std::string OfficeArtPictureShape(const TOfficeArtPicture& picture, uint32_t shapeId);

// The data of an OBJ record of a picture with the object id given.
std::string OfficeArtPictureObj(uint16_t objId);

// Appends a record whose data is longer than one record holds as it and CONTINUE records.
void AppendSplitRecord(TBIFFBuffer& out, uint16_t id, std::string_view data);

}  // namespace orla
