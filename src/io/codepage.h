// Code-page conversion between UTF-8 and the encodings named by the CSV, HTML and BIFF formats,
// and a guess of the encoding of a text sample.
//
// Names understood (case-insensitive): "utf8", "cp437", "cp850", "cp852", "cp866", "cp874",
// "cp1250".."cp1258", "koi8", "ucs2le", "ucs2be" (both UTF-16, so surrogate pairs survive),
// "cpiso88592", "cpiso885915", "mactintosh", the Mac code pages by their Windows numbers
// ("cp10000" Roman .. "cp10082" Croatian; Greek, Romanian, Icelandic, Turkish and Croatian from tables of
// their own, the others through the system converter); any other name the system converter knows
// ("WINDOWS-1251", "ISO-8859-5", ...) is passed to it unchanged. "", "ascii" and "us-ascii" mean
// UTF-8. A byte sequence that is invalid in the source encoding, or a character the target
// cannot hold, is substituted (U+FFFD into UTF-8, "?" otherwise); conversion never fails. An
// encoding name nobody knows leaves the text unchanged.
#pragma once

#include <string>
#include <string_view>

namespace orla {

// True when the name denotes UTF-8 (including "", "ascii").
bool IsUTF8Encoding(std::string_view name);
// True when the name denotes UTF-16 in either byte order.
bool IsUTF16Encoding(std::string_view name);
// True when the name is UTF-8 or the converter can open it.
bool IsKnownEncoding(std::string_view name);

// Converts text in the named encoding to UTF-8. Invalid UTF-8 input with a UTF-8 name has its
// bad bytes substituted, so the result is always valid UTF-8 unless the name is unknown.
// *replaced (when given) tells whether a character was substituted. ASCII text between two
// ASCII-superset encodings is copied without a converter.
std::string ConvertEncodingToUTF8(std::string_view text, std::string_view encoding,
                                  bool* replaced = nullptr);
// Converts UTF-8 text to the named encoding.
std::string ConvertUTF8ToEncoding(std::string_view utf8, std::string_view encoding,
                                  bool* replaced = nullptr);
// Converts between two named encodings.
std::string ConvertEncoding(std::string_view text, std::string_view from, std::string_view to,
                            bool* replaced = nullptr);

// Length of a byte-order mark at the start of the data (UTF-8, UTF-16 LE/BE), 0 without one;
// the encoding it announces goes to *encoding when given.
size_t DetectBOM(std::string_view data, std::string* encoding = nullptr);

// True when the data is valid UTF-8; an incomplete sequence cut off at the very end counts as
// valid when allow_truncated_end is set (the data is a sample of something longer).
bool IsValidUTF8(std::string_view data, bool allow_truncated_end = false);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string SanitizeUTF8(std::string_view data);

// Guesses the encoding of a sample: a byte-order mark, then strict UTF-8, then the statistical
// detector. Returns one of the names above, "" when nothing can be said.
std::string GuessEncoding(std::string_view sample);

// Decodes a whole text document to UTF-8: the byte-order mark that matches the encoding is
// dropped (with an empty encoding the mark, else a guess from the first 1000 bytes, decides).
std::string DecodeTextToUTF8(std::string_view data, std::string_view encoding);
// The same for a document the caller gives up: text that is UTF-8 already keeps its buffer.
std::string DecodeOwnedTextToUTF8(std::string&& data, std::string_view encoding);
// The same without a copy where none is needed: text that is UTF-8 already comes back as a
// view into data; other text is decoded into storage, which the result then views. *replaced
// (when given) tells whether a character could not be decoded and became U+FFFD.
std::string_view DecodeTextToUTF8View(std::string_view data, std::string_view encoding,
                                      std::string& storage, bool* replaced = nullptr);

}  // namespace orla
