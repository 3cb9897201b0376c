// The built module loaded from its folder: declaration, life-cycle events, registration.
#include "host/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/evaluate.h"
#include "host/module.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "host/registry.h"
#include "source/plugin/module_ids.h"

namespace fs = std::filesystem;

namespace {

using sylvek::PLUGIN_ID;

// Loads the built module through the host's loader and checks what it registers, how it answers
// events and what happens when its files are damaged. Registered plugins are looked up through
// free functions, not through the loader, so the tests see one registry shared by the process.
// Tests that need a broken module damage a copy, because the built folder is used by the others.
// The last test goes on to make a generator and evaluate its output.
fs::path ModuleFolder() {
  return SYLVEK_MODULE_DIR;
}

// A copy of the module folder that a test may damage.
fs::path CopyOfModuleFolder(const std::string& name) {
  // The name is fixed, so a copy left by an earlier run is removed first; fs::copy fails on files
  // that already exist. Each caller passes its own name.
  fs::path copy = fs::temp_directory_path() / ("sylvek_module_test_" + name);
  fs::remove_all(copy);
  fs::copy(ModuleFolder(), copy, fs::copy_options::recursive);
  return copy;
}

TEST(Loader, RegistersExactlyTheGeneratorWithNameAndIcon) {
  host::Loader loader;
  // An empty string means the module loaded; otherwise the text gives the reason.
  EXPECT_EQ(loader.LoadModule(ModuleFolder() / "sylvek.so"), "");
  ASSERT_EQ(host::ObjectPlugins().size(), 1u);
  const host::ObjectPlugin* plugin = host::FindObjectPlugin(PLUGIN_ID);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->flags, host::PLUGIN_GENERATOR);
  EXPECT_EQ(plugin->name, "Sylvek");
  EXPECT_EQ(plugin->description, "Osylvek");
  EXPECT_EQ(plugin->diskLevel, 0);
  ASSERT_NE(plugin->icon, nullptr);
  EXPECT_GT(plugin->icon->width, 0);
  const auto& declaration = *loader.Modules().front()->declaration;
  EXPECT_EQ(declaration.frameworkCount, 13);
  // The plugin and the declaration are read above this call, since unloading empties the registry.
  loader.UnloadAll();
  EXPECT_TRUE(host::ObjectPlugins().empty());
}

TEST(Loader, AnswersHostVersionsBelowTheMinimumWithMinusThree) {
  // The loader presents itself as host version 25107. The module's refusal must reach the error
  // text and leave nothing registered.
  host::Loader old(25107);
  EXPECT_NE(old.LoadModule(ModuleFolder() / "sylvek.so").find("answer -3"), std::string::npos);
  EXPECT_TRUE(host::ObjectPlugins().empty());
}

TEST(Loader, MessagesOtherThanResourcesAnswerFalseAndChangeNothing) {
  host::Loader loader;
  ASSERT_EQ(loader.LoadModule(ModuleFolder() / "sylvek.so"), "");
  host::LoadedModule& module = *loader.Modules().front();
  for (int32_t id : {0, 2, 5, 22, 1000, -1}) {
    EXPECT_EQ(host::Loader::Call(module, host::EVENT_MESSAGE, id), -1) << id;
  }
  EXPECT_EQ(host::ObjectPlugins().size(), 1u);
  EXPECT_EQ(host::Loader::Call(module, host::EVENT_MESSAGE, host::MODULE_MSG_INIT_RESOURCES), 1);
}

TEST(Loader, MissingIconRegistersWithoutIcon) {
  const fs::path folder = CopyOfModuleFolder("no_icon");
  // Only the icon may be missing without failing the load; the tests of missing strings and a
  // cut-off description below expect a failure.
  fs::remove(folder / "res" / "Quorvel_small.tif");
  host::Loader loader;
  ASSERT_EQ(loader.LoadModule(folder / "sylvek.so"), "");
  const host::ObjectPlugin* plugin = host::FindObjectPlugin(PLUGIN_ID);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->icon, nullptr);
}

// A host that shows no icons (the command) has the module register without one, and the name
// and the rest as ever.
TEST(Loader, AHostWithoutIconsRegistersWithoutIcon) {
  host::SetModuleBitmapsWanted(false);
  host::Loader loader;
  const std::string error = loader.LoadModule(ModuleFolder() / "sylvek.so");
  // Restored before the ASSERT, which would return from the test on failure and leave icons
  // switched off for the tests that follow.
  host::SetModuleBitmapsWanted(true);
  ASSERT_EQ(error, "");
  const host::ObjectPlugin* plugin = host::FindObjectPlugin(PLUGIN_ID);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name, "Sylvek");
  EXPECT_EQ(plugin->icon, nullptr);
}

TEST(Loader, ReportsDamagedOrMissingResourcesAndGoesOnWithOthers) {
  const fs::path missing = CopyOfModuleFolder("missing_strings");
  fs::remove(missing / "res" / "strings_en-US" / "c4d_strings.json");
  const fs::path damaged = CopyOfModuleFolder("damaged_description");
  // Opening the stream empties the existing description, so the file is left holding JSON that
  // breaks off after a key.
  std::ofstream(damaged / "res" / "description" / "Osylvek.json") << "{\"format\": ";
  const fs::path plugins =
      fs::temp_directory_path() / ("sylvek_module_test_plugins-" + std::to_string(getpid()));
  fs::remove_all(plugins);
  fs::create_directories(plugins);
  // The copies move into one parent under names that fix the order: a and b fail, c is intact and
  // d.so is no library. The checks below index the failures in that order.
  fs::rename(missing, plugins / "a");
  fs::rename(damaged, plugins / "b");
  fs::copy(ModuleFolder(), plugins / "c", fs::copy_options::recursive);
  std::ofstream(plugins / "d.so") << "not a library";

  host::Loader loader;
  const auto failures = loader.LoadFolder(plugins);
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_NE(failures[0].reason.find("c4d_strings.json"), std::string::npos) << failures[0].reason;
  EXPECT_NE(failures[1].reason.find("Osylvek.json"), std::string::npos) << failures[1].reason;
  EXPECT_NE(failures[2].reason.find("does not open"), std::string::npos) << failures[2].reason;
  EXPECT_EQ(loader.Modules().size(), 1u);
  EXPECT_NE(host::FindObjectPlugin(PLUGIN_ID), nullptr);
}

TEST(Loader, GeneratorMadeThroughTheRegisteredAllocatorBuildsTheDefaultTree) {
  host::Loader loader;
  ASSERT_EQ(loader.LoadModule(ModuleFolder() / "sylvek.so"), "");
  host::BaseObject* generator = host::CreatePluginObject(PLUGIN_ID);
  ASSERT_NE(generator, nullptr);
  // The generator gets one child, a single four-cornered polygon, and its output is expected to
  // hold 64 instances beside the mesh.
  host::AllocatePolygonObject(4, 1)->InsertUnder(generator);
  host::BaseObject* output = host::EvaluateOutput(generator);
  ASSERT_NE(output, nullptr);
  const host::BaseObject* mesh = output->FirstChild();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->Name(), "Sylvek");
  // The concurrency test expects the same 4544 points and 64 instances, so a change to the default
  // tree has to be made in both places.
  EXPECT_EQ(static_cast<const host::PolygonObject*>(mesh)->PointCount(), 4544);
  EXPECT_EQ(static_cast<const host::PolygonObject*>(mesh)->PolygonCount(), 3904);
  int instances = 0;
  // The instances are siblings that follow the mesh under the output object, so the walk starts
  // after the mesh.
  for (const host::BaseObject* o = mesh->Next(); o; o = o->Next())
    instances += o->Name() == "Instance1";
  EXPECT_EQ(instances, 64);
  host::FreeObject(generator);  // before the module's code goes away
}

}  // namespace
