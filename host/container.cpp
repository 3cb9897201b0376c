// The parameter container.
#include "host/container.h"

#include <cmath>
#include <limits>

namespace host {
namespace {

// Truncates toward zero and saturates; NaN gives 0, so no conversion is ever undefined.
int32_t SaturatingInt32(double value) {
  // NaN fails both comparisons below and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace

ValueType TypeOf(const Value& value) {
  // Relies on ValueType listing its names in the same order as the alternatives of Value; change
  // both together.
  return static_cast<ValueType>(value.index());
}

const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::Int32:
      return "int32";
    case ValueType::Float:
      return "float";
    case ValueType::Bool:
      return "bool";
    case ValueType::String:
      return "string";
    case ValueType::Vector:
      return "vector";
  }
  // Reached only by a number outside the enumerators.
  return "unknown";
}

// Replaces a value of whatever type the id held. The change is counted even when the new value
// equals the old one.
void ParameterContainer::Set(int32_t id, Value value) {
  values_[id] = std::move(value);
  ++changes_;
}

// The pointer leads into the map: it holds until the id is removed or the container cleared or
// destroyed, and a later Set of the same id changes the value it points to.
const Value* ParameterContainer::Find(int32_t id) const {
  auto it = values_.find(id);
  return it == values_.end() ? nullptr : &it->second;
}

void ParameterContainer::Remove(int32_t id) {
  // Removing an absent id is no change, whereas Clear counts one even on an empty container.
  if (values_.erase(id) > 0) ++changes_;
}

void ParameterContainer::Clear() {
  values_.clear();
  ++changes_;
}

// Tries the stored type first, then the other numeric ones: a stored -2.7 reads as -2 and true as
// 1.
int32_t ParameterContainer::GetInt32(int32_t id, int32_t fallback) const {
  const Value* value = Find(id);
  if (!value) return fallback;
  if (auto* i = std::get_if<int32_t>(value)) return *i;
  if (auto* d = std::get_if<double>(value)) return SaturatingInt32(*d);
  if (auto* b = std::get_if<bool>(value)) return *b ? 1 : 0;
  return fallback;
}

double ParameterContainer::GetFloat(int32_t id, double fallback) const {
  const Value* value = Find(id);
  if (!value) return fallback;
  if (auto* d = std::get_if<double>(value)) return *d;
  if (auto* i = std::get_if<int32_t>(value)) return *i;
  if (auto* b = std::get_if<bool>(value)) return *b ? 1.0 : 0.0;
  return fallback;
}

bool ParameterContainer::GetBool(int32_t id, bool fallback) const {
  const Value* value = Find(id);
  if (!value) return fallback;
  if (auto* b = std::get_if<bool>(value)) return *b;
  if (auto* i = std::get_if<int32_t>(value)) return *i != 0;
  // Tests the float itself, not its truncation: 0.5 is true here although GetInt32 reads it as 0.
  // NaN is true as well.
  if (auto* d = std::get_if<double>(value)) return *d != 0.0;
  return fallback;
}

std::string ParameterContainer::GetString(int32_t id, const std::string& fallback) const {
  const Value* value = Find(id);
  // A missing id and a value of another type both end in a null `s`; numbers are not turned into
  // text.
  if (auto* s = value ? std::get_if<std::string>(value) : nullptr) return *s;
  return fallback;
}

Vector ParameterContainer::GetVector(int32_t id, const Vector& fallback) const {
  const Value* value = Find(id);
  if (auto* v = value ? std::get_if<Vector>(value) : nullptr) return *v;
  return fallback;
}

}  // namespace host
