// Tests of the view's export and stream: the export spares what the stream drops, so the stream
// made from it is the stream made from the full export, byte for byte, on one thread or many.
#include "app/export/view_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/install_paths.h"
#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/core/tree_builder.h"
#include "app/export/gltf.h"
#include "host/files.h"
#include "tests/export/export_fixtures.h"

namespace app {
namespace {

using testing::TestFolder;

// The .glb `options` write of `tree`, and the view stream made from it with `wind`.
struct Written {
  std::string glb;
  std::string stream;
};

Written WriteAndStream(const TreeOutput& tree, const ExportOptions& options, bool wind,
                       unsigned threads, const TestFolder& folder) {
  Written written;
  std::string error;
  const auto file = folder / (options.view != ViewExport::Full ? "view.glb" : "full.glb");
  EXPECT_TRUE(WriteGltf(tree, file, options, &error)) << error;
  EXPECT_TRUE(host::ReadFile(file, &written.glb, &error)) << error;
  ViewStreamOptions view;
  view.wind = wind;
  view.threads = threads;
  EXPECT_TRUE(ViewStreamOf(written.glb, view, &written.stream, &error)) << error;
  return written;
}

// The tree of `setting` with the built-in leaf, built with its skeleton as the editor does.
void BuildTree(const Session& session, const std::string& setting, TreeBuild* build) {
  std::string error;
  std::vector<ParameterEdit> edits(1);
  const PresetRules rules{&session.catalogue(), false};
  ASSERT_TRUE(ParseSetting(setting, rules, &edits[0], &error)) << error;
  BuildError failure;
  ASSERT_TRUE(build->Prepare(session, edits, {{"builtin", "builtin"}}, &failure)) << failure.reason;
  build->RecordSkeleton(true);
  ASSERT_TRUE(build->Evaluate({}, &failure)) << failure.reason;
}

TEST(ViewStream, TheViewsExportOnManyThreadsGivesTheFullExportsStreamOnOne) {
  std::string error;
  const std::unique_ptr<Session> session = Session::Open(DefaultPluginsFolder(), &error);
  ASSERT_TRUE(session) << error;
  // Enough leaves for several threads' pieces of them; at 7 levels the trunk comes in chunks.
  for (const char* setting : {"BRANCH_LEVELS=6", "BRANCH_LEVELS=7"}) {
    SCOPED_TRACE(setting);
    TreeBuild build;
    BuildTree(*session, setting, &build);
    ASSERT_GT(BuildStats(build)["instances"].get<int64_t>(), 3 * 256);
    const TestFolder folder("view-stream");
    for (const bool wind : {false, true}) {
      SCOPED_TRACE(wind ? "wind" : "still");
      ExportOptions full;
      full.wind = true;
      ExportOptions view = full;
      view.view = wind ? ViewExport::Swaying : ViewExport::Still;
      const Written a = WriteAndStream(build.tree(), full, wind, 1, folder);
      const Written b = WriteAndStream(build.tree(), view, wind, 0, folder);
      EXPECT_LT(b.glb.size(), a.glb.size());
      EXPECT_EQ(b.stream, a.stream);
    }
  }
}

}  // namespace
}  // namespace app
