// Raw key codes and qualifiers of the toolkit, made from Qt key events. Keys the program
// switches on have fixed codes (65 Backspace, 66 Tab, 67 Enter, 68 Return, 69 Escape, 70 Del,
// 76-79 cursor up, down, right, left, 96/97 Shift, 122/123 wheel up/down); letters, digits and
// the rest take the positions of a US keyboard.
#pragma once

#include <Qt>

#include <cstdint>

class QKeyEvent;

namespace orla::tk {

constexpr uint16_t IEQUALIFIER_LSHIFT = 0x1;
constexpr uint16_t IEQUALIFIER_RSHIFT = 0x2;
constexpr uint16_t IEQUALIFIER_CONTROL = 0x8;
constexpr uint16_t IEQUALIFIER_LALT = 0x10;
constexpr uint16_t IEQUALIFIER_RALT = 0x20;
constexpr uint16_t IEQUALIFIER_LCOMMAND = 0x40;
constexpr uint16_t IEQUALIFIER_RCOMMAND = 0x80;
constexpr uint16_t IECODE_UP_PREFIX = 0x80;
constexpr uint16_t RAWKEY_WHEEL_UP = 122;
constexpr uint16_t RAWKEY_WHEEL_DOWN = 123;

struct RawKey {
  uint16_t code = 0;       // without the key-up bit
  uint16_t qualifier = 0;
  char32_t character = 0;  // the key's character, for MapRawKey
};

// False for keys without a raw code (modifier-only events other than Shift, media keys ...).
bool RawKeyFromQt(int qtKey, Qt::KeyboardModifiers mods, char32_t text, RawKey* out);
bool RawKeyFromEvent(const QKeyEvent* ev, RawKey* out);
uint16_t QualifierFromQt(Qt::KeyboardModifiers mods);

// The character of a key: the code point the key produced (UTF-8 system code page), else the
// unshifted character of its position; 0 when it has none.
char32_t MapRawKey(const RawKey& key);

}  // namespace orla::tk
