// Fuzzes the preset reader and the --set / --unset readers against the module's description,
// checked and unchecked. Every edit names a writable parameter with a value of its type (in
// range when checked); a refusal carries a reason; a preset written back reads the same, its
// materials too.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/catalogue.h"
#include "app/core/materials_section.h"
#include "app/core/preset.h"
#include "fuzz/check.h"
#include "host/resources.h"

namespace {

// The catalogue holds a pointer to the description, so both are statics, with the description made
// first. They are built on the first input and shared by all later ones.
const app::Catalogue& TheCatalogue() {
  static const host::Description description = [] {
    host::ResourceResult<host::Description> read =
        host::LoadDescription(SYLVEK_RESOURCE_DIR "/description/Osylvek.json",
                              SYLVEK_RESOURCE_DIR "/strings_en-US/description/Osylvek.json");
    // Stops at the first input if the module's own files cannot be read, since no edit could be
    // checked without them.
    FUZZ_CHECK(read, read.error.message.c_str());
    return std::move(*read.value);
  }();
  static const app::Catalogue catalogue{&description};
  return catalogue;
}

// Gives an int32 or a double as a double, which holds every int32 exactly. Any other kind of value
// gives nullopt, and CheckEdit then skips the range check.
std::optional<double> NumberOf(const host::Value& value) {
  if (auto* i = std::get_if<int32_t>(&value)) return *i;
  if (auto* d = std::get_if<double>(&value)) return *d;
  return std::nullopt;
}

void CheckEdit(const app::ParameterEdit& edit, const app::PresetRules& rules) {
  const host::ParameterDescription* p = rules.catalogue->FindById(edit.id);
  FUZZ_CHECK(p, "an edit of an id the description lacks");
  FUZZ_CHECK(p->identifier == edit.identifier, edit.identifier.c_str());
  FUZZ_CHECK(!p->readOnly, "an edit of a parameter the build writes");
  // An edit without a value is an unset: its parameter must exist and be writable, but there is no
  // type or range to check.
  if (!edit.value) return;
  FUZZ_CHECK(host::TypeOf(*edit.value) == p->type, "a value of another type");
  // Unchecked rules lift only the range; the type check above holds for them as well.
  if (const std::optional<double> number = NumberOf(*edit.value); number && !rules.unchecked) {
    FUZZ_CHECK(app::RangeProblem(*p, *number).empty(), "a value out of range was accepted");
  }
}

// Equal values, a NaN equal to any NaN.
bool SameValue(const host::Value& a, const host::Value& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
  if (x && y) return std::memcmp(x, y, sizeof *x) == 0;  // tells 0 from -0
  // Reached when at least one side is not a double. Values of different types compare unequal
  // here, so int32 1 is not the same as double 1.0.
  return a == b;
}

// Looks up the ids of a in b only. With equal sizes and unique ids, that leaves no room for an
// extra id in b.
bool SameContainers(const host::ParameterContainer& a, const host::ParameterContainer& b) {
  if (a.Values().size() != b.Values().size()) return false;
  for (const auto& [id, value] : a.Values()) {
    const host::Value* other = b.Find(id);
    if (!other || !SameValue(value, *other)) return false;
  }
  return true;
}

// Compares the values the edits leave in an empty container, not the edit lists, because
// PresetJson writes from the container and need not reproduce the list.
void RoundTrip(const app::Preset& preset, const app::PresetRules& rules) {
  host::ParameterContainer container;
  app::ApplyEdits(preset.edits, container);
  const std::string text =
      app::PresetJson(container, *rules.catalogue, preset.leaves, preset.output);
  app::Preset again;
  std::string error;
  // Reads back under the same rules: a value out of range that unchecked rules accepted could be
  // refused by checked ones.
  FUZZ_CHECK(app::ParsePreset(text, "written.json", rules, &again, &error), error.c_str());
  host::ParameterContainer reread;
  app::ApplyEdits(again.edits, reread);
  FUZZ_CHECK(SameContainers(container, reread), "the values changed on a round trip");
  FUZZ_CHECK(again.leaves == preset.leaves, "the leaves changed on a round trip");
  // Compares the materials by their JSON text. No other part of the output is compared here.
  FUZZ_CHECK(
      app::MaterialsJson(again.output.materials) == app::MaterialsJson(preset.output.materials),
      "the materials changed on a round trip");
}

void FuzzLine(std::string_view line, const app::PresetRules& rules) {
  // An unknown name costs an edit distance to every identifier; a long line only slows the run.
  if (line.size() > 80) return;
  app::ParameterEdit edit;
  std::string error;
  if (app::ParseSetting(line, rules, &edit, &error)) {
    FUZZ_CHECK(edit.value, "--set without a value");
    CheckEdit(edit, rules);
  } else {
    FUZZ_CHECK(!error.empty(), "--set refused without a reason");
  }
  // Clears what a refused --set left, so that the check below sees a reason given by ParseUnset
  // itself.
  error.clear();
  if (app::ParseUnset(line, rules, &edit, &error)) {
    // `edit` may still hold the value ParseSetting stored, so this also checks that a successful
    // --unset clears it.
    FUZZ_CHECK(!edit.value, "--unset with a value");
    CheckEdit(edit, rules);
  } else {
    FUZZ_CHECK(!error.empty(), "--unset refused without a reason");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Runs the whole input under both sets of rules, and in each pass as a preset and as setting
  // lines, whether or not the preset was accepted.
  for (bool unchecked : {false, true}) {
    const app::PresetRules rules{&TheCatalogue(), unchecked};
    app::Preset preset;
    std::string error;
    if (app::ParsePreset(text, "fuzz.json", rules, &preset, &error)) {
      FUZZ_CHECK(preset.leaves.size() <= 2, "more than two leaf sources");
      for (const app::ParameterEdit& edit : preset.edits) CheckEdit(edit, rules);
      RoundTrip(preset, rules);
    } else {
      // "fuzz.json:" has 10 characters, so a size above 12 asks for at least three more after the
      // colon.
      FUZZ_CHECK(error.starts_with("fuzz.json:") && error.size() > 12, error.c_str());
    }
    // A few lines are enough to reach every branch of the readers.
    for (size_t start = 0, lines = 0; start <= text.size() && lines < 8; ++lines) {
      size_t end = text.find('\n', start);
      // The last line needs no newline. "a\nb" gives "a", then "b" with end at 3, and start
      // becomes 4, past the size, which ends the loop. An empty input still gives one empty line.
      if (end == std::string_view::npos) end = text.size();
      FuzzLine(text.substr(start, end - start), rules);
      start = end + 1;
    }
  }
  return 0;
}
