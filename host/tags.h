// Tags on objects: the UVW variable tag and the phong tag.
#pragma once

#include <cstdint>
#include <vector>

#include "host/container.h"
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
  explicit UVWTag(int32_t count) : BaseTag(TAG_UVW), entries_(static_cast<size_t>(count)) {}

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  UVWHandle WriteHandle() { return {entries_.data(), Count()}; }
  const UVWStruct& Entry(int32_t index) const { return entries_[static_cast<size_t>(index)]; }

 private:
  std::vector<UVWStruct> entries_;
};

// Stores the UVWs of polygon `index`.
inline void SetUVW(UVWHandle handle, int32_t index, const UVWStruct& uvw) {
  if (index >= 0 && index < handle.count) handle.entries[index] = uvw;
}

}  // namespace host
