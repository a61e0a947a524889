/*
 * Translates Qt key events into the toolkit's raw codes, qualifier bits and characters. An event
 * is reduced to its key, modifiers and first code point, then looked up in a fixed table; a
 * printable character without an entry still gets through under a shared code. The character is
 * settled during this translation, so MapRawKey merely returns what was stored.
 */
#include "orla/platform/keys.h"

#include <QKeyEvent>

namespace orla::tk {

namespace {

// ch is the unshifted character, used when the event brings no printable text, and 0 for keys
// without one. Several Qt keys may share a code: Tab and Backtab both give 66, told apart by the
// Shift qualifier.
struct KeyEntry {
  int qt;
  uint16_t code;
  char32_t ch;
};

// Positions of a US keyboard.
constexpr KeyEntry kKeys[] = {
    {Qt::Key_QuoteLeft, 0x00, U'`'}, {Qt::Key_1, 0x01, U'1'}, {Qt::Key_2, 0x02, U'2'},
    {Qt::Key_3, 0x03, U'3'}, {Qt::Key_4, 0x04, U'4'}, {Qt::Key_5, 0x05, U'5'},
    {Qt::Key_6, 0x06, U'6'}, {Qt::Key_7, 0x07, U'7'}, {Qt::Key_8, 0x08, U'8'},
    {Qt::Key_9, 0x09, U'9'}, {Qt::Key_0, 0x0a, U'0'}, {Qt::Key_Minus, 0x0b, U'-'},
    {Qt::Key_Equal, 0x0c, U'='}, {Qt::Key_Backslash, 0x0d, U'\\'},
    {Qt::Key_Q, 0x10, U'q'}, {Qt::Key_W, 0x11, U'w'}, {Qt::Key_E, 0x12, U'e'}, {Qt::Key_R, 0x13, U'r'},
    {Qt::Key_T, 0x14, U't'}, {Qt::Key_Y, 0x15, U'y'}, {Qt::Key_U, 0x16, U'u'}, {Qt::Key_I, 0x17, U'i'},
    {Qt::Key_O, 0x18, U'o'}, {Qt::Key_P, 0x19, U'p'}, {Qt::Key_BracketLeft, 0x1a, U'['},
    {Qt::Key_BracketRight, 0x1b, U']'},
    {Qt::Key_A, 0x20, U'a'}, {Qt::Key_S, 0x21, U's'}, {Qt::Key_D, 0x22, U'd'}, {Qt::Key_F, 0x23, U'f'},
    {Qt::Key_G, 0x24, U'g'}, {Qt::Key_H, 0x25, U'h'}, {Qt::Key_J, 0x26, U'j'}, {Qt::Key_K, 0x27, U'k'},
    {Qt::Key_L, 0x28, U'l'}, {Qt::Key_Semicolon, 0x29, U';'}, {Qt::Key_Apostrophe, 0x2a, U'\''},
    {Qt::Key_Z, 0x31, U'z'}, {Qt::Key_X, 0x32, U'x'}, {Qt::Key_C, 0x33, U'c'}, {Qt::Key_V, 0x34, U'v'},
    {Qt::Key_B, 0x35, U'b'}, {Qt::Key_N, 0x36, U'n'}, {Qt::Key_M, 0x37, U'm'}, {Qt::Key_Comma, 0x38, U','},
    {Qt::Key_Period, 0x39, U'.'}, {Qt::Key_Slash, 0x3a, U'/'},
    {Qt::Key_Space, 0x40, U' '}, {Qt::Key_Backspace, 65, 8}, {Qt::Key_Tab, 66, 9}, {Qt::Key_Backtab, 66, 9},
    {Qt::Key_Enter, 67, 13}, {Qt::Key_Return, 68, 13}, {Qt::Key_Escape, 69, 27}, {Qt::Key_Delete, 70, 127},
    {Qt::Key_Insert, 71, 0}, {Qt::Key_PageUp, 72, 0}, {Qt::Key_PageDown, 73, 0},
    {Qt::Key_Up, 76, 0}, {Qt::Key_Down, 77, 0}, {Qt::Key_Right, 78, 0}, {Qt::Key_Left, 79, 0},
    {Qt::Key_F1, 80, 0}, {Qt::Key_F2, 81, 0}, {Qt::Key_F3, 82, 0}, {Qt::Key_F4, 83, 0}, {Qt::Key_F5, 84, 0},
    {Qt::Key_F6, 85, 0}, {Qt::Key_F7, 86, 0}, {Qt::Key_F8, 87, 0}, {Qt::Key_F9, 88, 0}, {Qt::Key_F10, 89, 0},
    {Qt::Key_Help, 95, 0}, {Qt::Key_Shift, 96, 0}, {Qt::Key_CapsLock, 98, 0}, {Qt::Key_Control, 99, 0},
    {Qt::Key_Alt, 100, 0}, {Qt::Key_AltGr, 101, 0}, {Qt::Key_Meta, 102, 0},
    {Qt::Key_Home, 112, 0}, {Qt::Key_End, 113, 0},
};

}  // namespace

// Qt's modifier flags do not tell left from right, so the left-hand bit stands for either side.
uint16_t QualifierFromQt(Qt::KeyboardModifiers mods) {
  uint16_t q = 0;
  if (mods & Qt::ShiftModifier) q |= IEQUALIFIER_LSHIFT;
  if (mods & Qt::ControlModifier) q |= IEQUALIFIER_CONTROL;
  if (mods & Qt::AltModifier) q |= IEQUALIFIER_LALT;
  if (mods & Qt::MetaModifier) q |= IEQUALIFIER_LCOMMAND;
  return q;
}

// The table decides the code, the text decides the character: Shift+A gives 0x20 with 'A', while
// Ctrl+A arrives as text 0x01 and falls back to 'a'. When the result is false, out is left
// untouched.
bool RawKeyFromQt(int qtKey, Qt::KeyboardModifiers mods, char32_t text, RawKey* out) {
  for (const auto& k : kKeys) {
    if (k.qt != qtKey) continue;
    out->code = k.code;
    out->qualifier = QualifierFromQt(mods);
    // Control characters of Ctrl+letter are not what the key means: keep the letter.
    out->character = (text >= 0x20 && text != 0x7f) ? text : k.ch;
    return true;
  }
  if (text >= 0x20 && text != 0x7f) {
    // A character of another layout: no position of its own, but its code point survives.
    out->code = 0x0e;
    out->qualifier = QualifierFromQt(mods);
    out->character = text;
    return true;
  }
  return false;
}

bool RawKeyFromEvent(const QKeyEvent* ev, RawKey* out) {
  QString t = ev->text();
  // toUcs4 joins surrogate pairs, so a character beyond U+FFFF stays whole. If the event carries
  // several characters, only the first is used.
  char32_t ch = t.isEmpty() ? 0 : t.toUcs4().value(0);
  return RawKeyFromQt(ev->key(), ev->modifiers(), ch, out);
}

char32_t MapRawKey(const RawKey& key) { return key.character; }

}  // namespace orla::tk
