// Lengths in files: the host's scene unit is the centimetre; files are written, and leaf files
// read, in a unit of the user's choice.
#pragma once

#include <optional>
#include <string_view>

namespace app {

enum class LengthUnit { Centimetre, Metre, Millimetre, Inch, Foot };

// The host's own unit, and how many metres it is.
constexpr LengthUnit HOST_UNIT = LengthUnit::Centimetre;
constexpr double HOST_UNIT_METRES = 0.01;

// The unit files are written in unless the user chooses another: glTF's own.
constexpr LengthUnit DEFAULT_FILE_UNIT = LengthUnit::Metre;

// "cm", "m", "mm", "in", "ft"; none for anything else (matched exactly, lower case).
std::optional<LengthUnit> ParseLengthUnit(std::string_view name);
std::string_view LengthUnitName(LengthUnit unit);
// The names ParseLengthUnit takes, for an error or a help text: "cm, m, mm, in, ft".
std::string_view LengthUnitChoices();
double MetresPer(LengthUnit unit);
// The factor that turns a host length into one in `unit` (0.01 for metres).
double FileUnitsPerHostUnit(LengthUnit unit);
// The factor that turns a length in `unit` into host units (100 for metres).
double HostUnitsPerFileUnit(LengthUnit unit);

}  // namespace app
