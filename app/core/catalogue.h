// The generator's parameters as the module's description and string resources offer them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/container.h"
#include "host/resources.h"

namespace app {

// A view of one loaded description; it lives as long as the module that loaded it.
struct Catalogue {
  const host::Description* description = nullptr;

  const host::ParameterDescription* FindByIdentifier(std::string_view identifier) const;
  const host::ParameterDescription* FindById(int32_t id) const;
  // The known identifier nearest to `identifier` (edit distance, case ignored).
  std::string ClosestIdentifier(std::string_view identifier) const;
};

// "BRANCH_LEVELS is 50; the range is 0 to 40" (degrees shown beside radians for angles), or
// empty when `value` lies within the parameter's range.
std::string RangeProblem(const host::ParameterDescription& parameter, double value);

// What a build reads for a parameter its container lacks: a value of the parameter's type, or,
// where the default is the value the previous build left (BRANCH_LEVELS), that rule in words;
// neither for a value the build writes itself. From the module's parameter table, built into
// this program with the module it loads.
struct ReadingDefault {
  std::optional<host::Value> value;
  std::string rule;  // "the levels of the previous build"
};
ReadingDefault ReadingDefaultOf(const host::ParameterDescription& parameter);

}  // namespace app
