// A suite of builds through the loaded module: one session for the suite, and edits read as
// `--set` reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/install_paths.h"
#include "app/core/preset.h"
#include "app/core/session.h"

namespace app::testing {

// `Base` is the gtest fixture kind: a plain test, or a test with parameters.
template <typename Base = ::testing::Test>
class BuildSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    session_ = Session::Open(DefaultPluginsFolder(), &error).release();
    ASSERT_NE(session_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }

  // "NAME=VALUE" settings as edits, checked against the ranges unless `unchecked`.
  static std::vector<ParameterEdit> Edits(const std::vector<std::string>& settings,
                                          bool unchecked = true) {
    const PresetRules rules{&session_->catalogue(), unchecked};
    std::vector<ParameterEdit> edits;
    for (const std::string& setting : settings) {
      ParameterEdit edit;
      std::string error;
      EXPECT_TRUE(ParseSetting(setting, rules, &edit, &error)) << error;
      edits.push_back(edit);
    }
    return edits;
  }

  static inline Session* session_ = nullptr;
};

using BuildFixture = BuildSuite<>;

}  // namespace app::testing
