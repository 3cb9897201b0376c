// The generator's parameters as the module's description and string resources offer them.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace app
