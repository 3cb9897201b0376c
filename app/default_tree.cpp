// Loads the plug-in modules, builds the default tree through a generator object as the host
// would, and prints its counts and bounds: the main job until the full command-line tool exists.
#include <chrono>
#include <cstdio>

#include "host/evaluate.h"
#include "host/ids.h"
#include "host/loader.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "host/registry.h"

namespace {
constexpr int32_t GENERATOR_TYPE = 1059523;
}

int main() {
  host::Loader loader;
  // Load failures are printed but do not stop the run; it goes on as long as the generator can
  // still be made.
  for (const host::LoadFailure& failure : loader.LoadFolder(SYLVEK_PLUGINS_DIR)) {
    std::fprintf(stderr, "sylvek-default-tree: %s: %s\n", failure.path.c_str(),
                 failure.reason.c_str());
  }
  host::BaseObject* generator = host::CreatePluginObject(GENERATOR_TYPE);
  if (!generator) {
    std::fprintf(stderr, "sylvek-default-tree: the host could not make a generator object\n");
    return 1;
  }
  // Creating the object alone does not do this step: the message gives the generator its phong
  // tag, so it is sent before the build.
  host::SendMessage(generator, host::MSG_MENU_PREPARE, nullptr);
  // One leaf source: a single quadrangle.
  host::PolygonObject* leaf = host::AllocatePolygonObject(4, 1);
  leaf->SetName("Leaf");
  // The generator takes its leaf sources from its children, so the leaf must be in place before
  // the evaluation. From here on it belongs to the generator and is not freed separately.
  leaf->InsertUnder(generator);

  // A steady clock is not moved by changes to the system time, and only the evaluation lies
  // between the two readings.
  const auto start = std::chrono::steady_clock::now();
  host::BaseObject* output = host::EvaluateOutput(generator);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!output) {
    std::fprintf(stderr, "sylvek-default-tree: no output: %s\n", generator->Status().c_str());
    return 1;
  }
  int instances = 0;
  const host::PolygonObject* mesh = nullptr;
  // Only direct children of the output are counted. Were there several polygon objects, the last
  // one would be reported.
  for (host::BaseObject* child = output->FirstChild(); child; child = child->Next()) {
    if (child->Type() == host::OBJECT_POLYGON) mesh = static_cast<host::PolygonObject*>(child);
    if (child->Type() == host::OBJECT_INSTANCE) ++instances;
  }
  // These are read after the evaluation because the build writes the bounds into the generator's
  // own container.
  const host::Vector min = generator->Data().GetVector(3000);
  const host::Vector max = generator->Data().GetVector(3001);
  // The mesh may be absent from the output; its counts then print as 0.
  std::printf("points %d, quadrangles %d, leaf instances %d\n", mesh ? mesh->PointCount() : 0,
              mesh ? mesh->PolygonCount() : 0, instances);
  std::printf("bounds (%.4f, %.4f, %.4f) to (%.4f, %.4f, %.4f)\n", min.x, min.y, min.z, max.x,
              max.y, max.z);
  std::printf("build %.3f ms\n", ms);
  // Comes last because the output and its mesh go with the generator.
  host::FreeObject(generator);
  return 0;
}
