// Tags on objects: the UVW variable tag and the phong tag.
#pragma once

#include <cstdint>

#include "host/container.h"
#include "host/fixed_array.h"
#include "host/ids.h"
#include "host/types.h"

namespace host {

class BaseTag {
 public:
  explicit BaseTag(int32_t type) : type_(type) {}
  virtual ~BaseTag() = default;
  BaseTag(const BaseTag&) = delete;
  BaseTag& operator=(const BaseTag&) = delete;

  int32_t Type() const { return type_; }
  ParameterContainer& Data() { return data_; }
  const ParameterContainer& Data() const { return data_; }

 private:
  int32_t type_;
  ParameterContainer data_;
};

// Write access to a UVW tag's entries; indices outside the tag are ignored.
struct UVWHandle {
  UVWStruct* entries = nullptr;
  int32_t count = 0;
};

// A variable tag of type TAG_UVW with one entry per polygon.
class UVWTag : public BaseTag {
 public:
  // Check Count() afterwards: it is 0 when the memory could not be had. The entries are for
  // the owner to write.
  explicit UVWTag(int32_t count, Pages pages = Pages::Populated)
      : BaseTag(TAG_UVW), entries_(FixedArray<UVWStruct>::Unfilled(count, pages)) {}

  int32_t Count() const { return entries_.size(); }
  UVWHandle WriteHandle() { return {entries_.data(), Count()}; }
  const UVWStruct& Entry(int32_t index) const { return entries_[index]; }

 private:
  FixedArray<UVWStruct> entries_;
};

// Stores the UVWs of polygon `index`.
inline void SetUVW(UVWHandle handle, int32_t index, const UVWStruct& uvw) {
  if (index >= 0 && index < handle.count) handle.entries[index] = uvw;
}

}  // namespace host
