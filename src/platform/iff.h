// IFF-85 chunk files over bytes, with the clipboard as one of the streams: nested FORMs, pad
// bytes after odd sizes, sizes filled in when a chunk of unknown size is closed. Reading
// rejects chunks whose size runs past their container.
#pragma once

#include <cstdint>
#include <string>

namespace orla::tk {

constexpr int32_t IFFERR_EOF = -1;
constexpr int32_t IFFERR_EOC = -2;
constexpr int32_t IFFERR_NOSCOPE = -3;
constexpr int32_t IFFERR_NOMEM = -4;
constexpr int32_t IFFERR_READ = -5;
constexpr int32_t IFFERR_WRITE = -6;
constexpr int32_t IFFERR_MANGLED = -8;
constexpr int32_t IFFERR_SYNTAX = -9;
constexpr int32_t IFFERR_NOTIFF = -10;
constexpr int32_t IFFSIZE_UNKNOWN = -1;
constexpr int32_t IFFF_READ = 0;
constexpr int32_t IFFF_WRITE = 1;
constexpr int32_t IFFPARSE_SCAN = 0;

// Four characters, the first in the top byte; 0 for a text shorter than four characters.
uint32_t MakeID(const char* text);
std::string IDText(uint32_t id);
extern const uint32_t ID_FORM, ID_LIST, ID_CAT, ID_PROP, ID_FTXT, ID_CHRS;

struct ContextNode {
  uint32_t cn_ID = 0;
  uint32_t cn_Type = 0;
  int32_t cn_Size = 0;
  int32_t cn_Scan = 0;  // bytes read or written so far
};

struct IFFHandle;
struct ClipboardHandle;

IFFHandle* AllocIFF();
void FreeIFF(IFFHandle* iff);
// The stream is a byte buffer owned by the caller: read from it, or written into it on close.
void InitIFFasBytes(IFFHandle* iff, std::string* bytes);
// Clipboard units: 0 is the system clipboard, others are kept in the process. Units above 255
// do not exist (nullptr).
ClipboardHandle* OpenClipboard(int32_t unit);
void CloseClipboard(ClipboardHandle* clip);
void InitIFFasClip(IFFHandle* iff, ClipboardHandle* clip);
int32_t OpenIFF(IFFHandle* iff, int32_t mode);
// Closes the open chunks (completing their sizes) and, when writing, hands the bytes over.
void CloseIFF(IFFHandle* iff);

int32_t PushChunk(IFFHandle* iff, uint32_t type, uint32_t id, int32_t size);
int32_t PopChunk(IFFHandle* iff);
int32_t WriteChunkBytes(IFFHandle* iff, const void* buf, int32_t size);

int32_t StopChunk(IFFHandle* iff, uint32_t type, uint32_t id);
// 0 at a stop chunk, IFFERR_EOF at the end, another error for bad data.
int32_t ParseIFF(IFFHandle* iff, int32_t mode);
ContextNode* CurrentChunk(IFFHandle* iff);
int32_t ReadChunkBytes(IFFHandle* iff, void* buf, int32_t size);

// The raw clipboard bytes of a unit (an IFF FORM); plain text on the system clipboard comes
// back as FORM FTXT with one CHRS chunk.
std::string ReadClipUnit(int32_t unit);
void WriteClipUnit(int32_t unit, const std::string& bytes);

}  // namespace orla::tk
