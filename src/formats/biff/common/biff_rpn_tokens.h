// The token byte of each formula-element kind, shared by the token-array reader and writer
// (reference class for references, value class for values, functions and constants).
#pragma once

#include <cstdint>

#include "orla/model/rpn.h"

namespace orla {

inline constexpr uint8_t kBiffTokenOfKind[fkParen + 1] = {
    0x44,  // fkCellValue
    0x24,  // fkCellRef
    0x25,  // fkCellRange
    0x4C,  // fkCellOffset
    0x5A,  // fkCellValue3D
    0x3A,  // fkCellRef3D
    0x3B,  // fkCellRange3D
    0x1F,  // fkNumber
    0x1E,  // fkInteger
    0x17,  // fkString
    0x1D,  // fkBool
    0x1C,  // fkError
    0x16,  // fkMissingArg
    0x03,  // fkAdd
    0x04,  // fkSub
    0x05,  // fkMul
    0x06,  // fkDiv
    0x14,  // fkPercent
    0x07,  // fkPower
    0x13,  // fkUMinus
    0x12,  // fkUPlus
    0x08,  // fkConcat
    0x0B,  // fkEqual
    0x0D,  // fkGreater
    0x0C,  // fkGreaterEqual
    0x09,  // fkLess
    0x0A,  // fkLessEqual
    0x0E,  // fkNotEqual
    0x10,  // fkList
    0x15,  // fkParen
};
inline constexpr uint8_t kBiffTokenFuncFixed = 0x41;
inline constexpr uint8_t kBiffTokenFuncVar = 0x42;

}  // namespace orla
