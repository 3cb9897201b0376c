/*
 * Converts lengths between the host's centimetres and the units of files, and maps units to and
 * from their short names. One constant table holds each unit's name and size in metres, and the
 * lookups scan it from the top. Both conversion factors are quotients of those sizes, with
 * centimetres handled apart so that they stay exact.
 */
#include "app/core/units.h"

#include <array>

namespace app {
namespace {

struct UnitRow {
  LengthUnit unit;
  std::string_view name;
  double metres;
};

constexpr std::array<UnitRow, 5> UNITS{{
    {LengthUnit::Centimetre, "cm", 0.01},
    {LengthUnit::Metre, "m", 1.0},
    {LengthUnit::Millimetre, "mm", 0.001},
    {LengthUnit::Inch, "in", 0.0254},
    {LengthUnit::Foot, "ft", 0.3048},
}};

const UnitRow& RowOf(LengthUnit unit) {
  for (const UnitRow& row : UNITS) {
    if (row.unit == unit) return row;
  }
  // A value outside the enum falls back to the centimetre row.
  return UNITS[0];
}

}  // namespace

std::optional<LengthUnit> ParseLengthUnit(std::string_view name) {
  for (const UnitRow& row : UNITS) {
    if (row.name == name) return row.unit;
  }
  return std::nullopt;
}

std::string_view LengthUnitName(LengthUnit unit) {
  return RowOf(unit).name;
}

// Written out by hand, so a unit added to the table must be added here too.
std::string_view LengthUnitChoices() {
  return "cm, m, mm, in, ft";
}

double MetresPer(LengthUnit unit) {
  return RowOf(unit).metres;
}

double FileUnitsPerHostUnit(LengthUnit unit) {
  // Centimetres are the host's own: exactly 1, not 0.01 / 0.01 rounded.
  return unit == LengthUnit::Centimetre ? 1.0 : HOST_UNIT_METRES / MetresPer(unit);
}

// For inches, 0.0254 / 0.01 gives about 2.54 host units.
double HostUnitsPerFileUnit(LengthUnit unit) {
  return unit == LengthUnit::Centimetre ? 1.0 : MetresPer(unit) / HOST_UNIT_METRES;
}

}  // namespace app
