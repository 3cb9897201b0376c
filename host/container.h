// The parameter container: values of five types under integer ids, read with a default.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "host/block_pool.h"
#include "host/types.h"

namespace host {

enum class ValueType { Int32, Float, Bool, String, Vector };

using Value = std::variant<int32_t, double, bool, std::string, Vector>;

// Values by id. The entries come from the block pool: every leaf instance has a container.
using ValueMap =
    std::map<int32_t, Value, std::less<int32_t>, BlockAllocator<std::pair<const int32_t, Value>>>;

ValueType TypeOf(const Value& value);
const char* TypeName(ValueType type);

// A parameter container. Numeric values (int32, float, bool) read across their types the way
// a script expects (a float read as int32 is truncated toward zero and saturated, NaN gives 0);
// a string or vector read as another type, or a missing id, gives the default.
class ParameterContainer {
 public:
  void SetInt32(int32_t id, int32_t value) { Set(id, value); }
  void SetFloat(int32_t id, double value) { Set(id, value); }
  void SetBool(int32_t id, bool value) { Set(id, value); }
  void SetString(int32_t id, std::string value) { Set(id, std::move(value)); }
  void SetVector(int32_t id, const Vector& value) { Set(id, value); }
  void Set(int32_t id, Value value);

  int32_t GetInt32(int32_t id, int32_t fallback = 0) const;
  double GetFloat(int32_t id, double fallback = 0.0) const;
  bool GetBool(int32_t id, bool fallback = false) const;
  std::string GetString(int32_t id, const std::string& fallback = {}) const;
  Vector GetVector(int32_t id, const Vector& fallback = {}) const;

  bool Has(int32_t id) const { return values_.contains(id); }
  const Value* Find(int32_t id) const;
  void Remove(int32_t id);
  void Clear();

  // Every stored value in ascending id order.
  const ValueMap& Values() const { return values_; }

  // Grows with every change; lets the owner tell whether its data changed since it last looked.
  uint64_t ChangeCount() const { return changes_; }

 private:
  ValueMap values_;
  uint64_t changes_ = 0;
};

}  // namespace host
