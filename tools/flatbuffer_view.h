// Read-only views of a FlatBuffers buffer, enough to walk a TFLite model without the FlatBuffers library. Every
// offset is checked against the buffer: a malformed file throws std::runtime_error, it is never read out of bounds.
// A view points into the caller's bytes, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fxtool {

struct FbBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class FbVector;

// A table; a default-constructed view is the absent table, whose fields all read as absent.
class FbTable {
 public:
  FbTable() = default;
  FbTable(FbBytes buf, size_t pos);

  bool valid() const { return buf_.data != nullptr; }
  bool Has(int field) const { return FieldPos(field) != 0; }
  int64_t Int(int field, int bytes, int64_t absent) const;  // signed scalar of 1, 2, 4 or 8 bytes
  uint64_t Uint(int field, int bytes, uint64_t absent) const;
  FbTable Table(int field) const;
  FbVector Vector(int field, size_t elementSize = 1) const;  // elementSize 4 for tables and int32
  std::string String(int field) const;

 private:
  size_t FieldPos(int field) const;  // 0 when the field is absent
  size_t Target(int field) const;    // position an offset field points to, 0 when absent

  FbBytes buf_;
  size_t pos_ = 0;
  size_t vtable_ = 0;
  size_t vtableSize_ = 0;
};

// A vector of scalars or of tables; an absent vector has size 0.
class FbVector {
 public:
  FbVector() = default;
  FbVector(FbBytes buf, size_t pos, size_t elementSize);

  size_t size() const { return count_; }
  int64_t Int(size_t i) const;
  uint64_t Uint(size_t i) const;
  FbTable Table(size_t i) const;
  FbBytes Bytes() const;  // the raw elements

 private:
  FbBytes buf_;
  size_t first_ = 0;
  size_t count_ = 0;
  size_t elementSize_ = 1;
};

// Little-endian unsigned read of `bytes` bytes at `pos`, bounds-checked.
uint64_t FbReadU(FbBytes buf, size_t pos, int bytes);

// The root table of a finished buffer.
FbTable FbRoot(FbBytes buf);

}  // namespace fxtool
