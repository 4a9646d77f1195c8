/*
 * Walks a buffer by following the offsets stored in it. FbRoot follows the one at position 0 to
 * the root table; a table looks its fields up in its vtable, and offset fields lead on to further
 * tables, vectors and strings. Position 0 doubles as the mark of an absent field, which the
 * accessors turn into a default or an empty view.
 */
#include "tools/flatbuffer_view.h"

#include <stdexcept>

namespace fxtool {

namespace {

[[noreturn]] void Malformed(const char* what) {
  throw std::runtime_error(std::string("malformed flatbuffer: ") + what);
}

// Flipping the sign bit and subtracting it again carries the sign upwards: for one byte, 0xFF
// becomes 0x7F, and less 0x80 that is -1. Eight bytes need no widening.
int64_t SignExtend(uint64_t v, int bytes) {
  if (bytes >= 8) return static_cast<int64_t>(v);
  const uint64_t sign = uint64_t{1} << (bytes * 8 - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

// An offset field (uoffset_t) at `pos`, resolved to the position it points to.
size_t Follow(FbBytes buf, size_t pos) {
  const uint64_t target = pos + FbReadU(buf, pos, 4);
  if (target >= buf.size) Malformed("offset past the end");
  return static_cast<size_t>(target);
}

}  // namespace

uint64_t FbReadU(FbBytes buf, size_t pos, int bytes) {
  // pos is compared first so that the subtraction cannot wrap below zero.
  if (bytes < 1 || bytes > 8 || pos > buf.size || buf.size - pos < static_cast<size_t>(bytes)) {
    Malformed("read past the end");
  }
  uint64_t v = 0;
  // Starts at the last byte, the most significant one: 0x34 0x12 gives 0x12, then 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | buf.data[pos + i];
  return v;
}

FbTable::FbTable(FbBytes buf, size_t pos) : buf_(buf), pos_(pos) {
  // The stored distance is signed and subtracted, so a vtable may lie on either side of its table:
  // at pos 20, a stored 8 gives 12 and a stored -8 gives 28.
  const int64_t vtable = static_cast<int64_t>(pos) - SignExtend(FbReadU(buf, pos, 4), 4);
  if (vtable < 0 || static_cast<uint64_t>(vtable) >= buf.size) Malformed("vtable outside the buffer");
  vtable_ = static_cast<size_t>(vtable);
  vtableSize_ = FbReadU(buf, vtable_, 2);
  // Two 2-byte entries, the vtable's size and the table's size, precede the field entries, hence
  // the minimum of 4.
  if (vtableSize_ < 4 || vtableSize_ % 2 != 0) Malformed("bad vtable size");
  FbReadU(buf, vtable_ + vtableSize_ - 2, 2);  // the whole vtable lies inside
}

size_t FbTable::FieldPos(int field) const {
  if (!valid() || field < 0) return 0;
  const size_t entry = 4 + 2 * static_cast<size_t>(field);
  // A vtable may be shorter than the schema: with size 8 it holds fields 0 and 1, and field 2
  // (entry 8) reads as absent.
  if (entry + 2 > vtableSize_) return 0;
  const uint64_t offset = FbReadU(buf_, vtable_ + entry, 2);
  return offset == 0 ? 0 : pos_ + static_cast<size_t>(offset);
}

size_t FbTable::Target(int field) const {
  const size_t pos = FieldPos(field);
  return pos == 0 ? 0 : Follow(buf_, pos);
}

int64_t FbTable::Int(int field, int bytes, int64_t absent) const {
  const size_t pos = FieldPos(field);
  return pos == 0 ? absent : SignExtend(FbReadU(buf_, pos, bytes), bytes);
}

uint64_t FbTable::Uint(int field, int bytes, uint64_t absent) const {
  const size_t pos = FieldPos(field);
  return pos == 0 ? absent : FbReadU(buf_, pos, bytes);
}

FbTable FbTable::Table(int field) const {
  const size_t pos = Target(field);
  return pos == 0 ? FbTable() : FbTable(buf_, pos);
}

FbVector FbTable::Vector(int field, size_t elementSize) const {
  const size_t pos = Target(field);
  return pos == 0 ? FbVector() : FbVector(buf_, pos, elementSize);
}

std::string FbTable::String(int field) const {
  const FbBytes chars = Vector(field).Bytes();
  return std::string(reinterpret_cast<const char*>(chars.data), chars.size);
}

FbVector::FbVector(FbBytes buf, size_t pos, size_t elementSize)
    : buf_(buf), first_(pos + 4), count_(FbReadU(buf, pos, 4)), elementSize_(elementSize) {
  // Reading count_ has already shown that first_ is within the buffer, so the subtraction cannot
  // wrap. Dividing avoids the overflow that count_ times elementSize_ could give; elementSize must
  // not be 0.
  if (count_ > (buf.size - first_) / elementSize_) Malformed("vector past the end");
}

int64_t FbVector::Int(size_t i) const { return SignExtend(Uint(i), static_cast<int>(elementSize_)); }

uint64_t FbVector::Uint(size_t i) const {
  if (i >= count_) Malformed("vector index out of range");
  return FbReadU(buf_, first_ + i * elementSize_, static_cast<int>(elementSize_));
}

FbTable FbVector::Table(size_t i) const {
  if (i >= count_ || elementSize_ != 4) Malformed("vector index out of range");
  // Each element is an offset counted from its own slot, not from the start of the vector.
  return FbTable(buf_, Follow(buf_, first_ + i * 4));
}

FbBytes FbVector::Bytes() const { return FbBytes{count_ ? buf_.data + first_ : nullptr, count_ * elementSize_}; }

FbTable FbRoot(FbBytes buf) { return FbTable(buf, Follow(buf, 0)); }

}  // namespace fxtool
