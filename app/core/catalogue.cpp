// The generator's parameters as the module's resources offer them.
#include "app/core/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "source/plugin/parameter_table.h"

namespace app {
namespace {

// Levenshtein distance with one row kept instead of the whole table: after pass i, row[j] is the
// cost of turning the first i characters of `a` into the first j of `b`. Case is ignored, so
// "LEVEL" and "levels" are 1 apart.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The previous pass's value, saved before it is overwritten because the next column needs it
      // as its diagonal.
      const size_t above = row[j];
      const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) ==
                        std::toupper(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Ten significant digits show any int32 in full, such as 2147483647.
std::string Number(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

}  // namespace

// Unlike ClosestIdentifier, this match is exact, case included. The result points into the
// description.
const host::ParameterDescription* Catalogue::FindByIdentifier(std::string_view identifier) const {
  if (!description) return nullptr;
  for (const auto& p : description->parameters) {
    if (p.identifier == identifier) return &p;
  }
  return nullptr;
}

const host::ParameterDescription* Catalogue::FindById(int32_t id) const {
  return description ? host::FindParameter(*description, id) : nullptr;
}

// There is no cutoff, so even a poor match is returned; on a tie the earlier parameter wins. Empty
// without a description or parameters.
std::string Catalogue::ClosestIdentifier(std::string_view identifier) const {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  if (!description) return best;
  for (const auto& p : description->parameters) {
    const size_t d = EditDistance(identifier, p.identifier);
    if (d < bestDistance) {
      bestDistance = d;
      best = p.identifier;
    }
  }
  return best;
}

std::string RangeProblem(const host::ParameterDescription& p, double value) {
  // Negated comparisons make NaN fail whichever bound exists; a plain value < min would let it
  // through.
  const bool below = p.min && !(value >= *p.min);
  const bool above = p.max && !(value <= *p.max);
  if (!below && !above) return {};
  std::string text = p.identifier + " is " + Number(value) + "; the range is ";
  text += (p.min ? Number(*p.min) : "-inf") + " to " + (p.max ? Number(*p.max) : "inf");
  if (p.unit == "degrees") {
    const double toDegrees = 180.0 / std::numbers::pi;
    // Bounds are stored in radians, so all three numbers are converted: a maximum of pi / 2 reads
    // "90deg".
    text += " (" + Number(value * toDegrees) + "deg; " +
            (p.min ? Number(*p.min * toDegrees) : "-inf") + "deg to " +
            (p.max ? Number(*p.max * toDegrees) : "inf") + "deg)";
  }
  return text;
}

ReadingDefault ReadingDefaultOf(const host::ParameterDescription& parameter) {
  const sylvek::Parameter* row = sylvek::FindParameter(parameter.id);
  // The table's row counts only if its type agrees with the description's; otherwise no default is
  // reported.
  if (!row || row->type != parameter.type) return {};
  const sylvek::Default& d = row->readingDefault;
  if (d.kind == sylvek::Default::Kind::PreviousBuild) return {std::nullopt, std::string(d.rule)};
  if (!d.IsNumber()) return {};
  return {sylvek::ValueOf(*row, d), {}};
}

}  // namespace app
