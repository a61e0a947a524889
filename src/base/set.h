// Sets of enumeration elements as bit masks.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace orla {

// Element N is bit N of the mask; the byte layout of the original record formats is a concern
// of the file formats only.
template <class E, class Storage = uint32_t>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> elems) {
    for (E e : elems) bits_ |= Bit(e);
  }
  static constexpr TSet FromBits(uint32_t b) {
    TSet s;
    s.bits_ = static_cast<Storage>(b);
    return s;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Include(E e) { bits_ = static_cast<Storage>(bits_ | Bit(e)); }
  constexpr void Exclude(E e) { bits_ = static_cast<Storage>(bits_ & ~Bit(e)); }
  constexpr void Set(E e, bool on) { on ? Include(e) : Exclude(e); }
  constexpr TSet operator|(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator&(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet& operator|=(TSet o) { return *this = *this | o; }
  constexpr TSet& operator&=(TSet o) { return *this = *this & o; }
  constexpr TSet& operator-=(TSet o) { return *this = *this - o; }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t{1} << static_cast<unsigned>(e); }
  Storage bits_ = 0;
};

}  // namespace orla
