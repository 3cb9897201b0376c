// The editor server started in the test process on 127.0.0.1 and a free port, a page folder to
// serve, and readers of what it answers.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "app/core/session.h"
#include "app/editor/server.h"

namespace serve::testing {

namespace fs = std::filesystem;

// One session for the whole binary: the module registers its object types once per process.
inline const app::Session& TheSession() {
  static const std::unique_ptr<app::Session> session = [] {
    std::string error;
    auto opened = app::Session::Open(app::DefaultPluginsFolder(), &error);
    if (!opened) ADD_FAILURE() << error;
    return opened;
  }();
  return *session;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of this test process, removed at its exit.
inline const fs::path& ScratchRoot() {
  struct Scratch {
    fs::path root = fs::temp_directory_path() / ("sylvek-serve-test-" + std::to_string(getpid()));
    Scratch() { fs::remove_all(root); }
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  };
  static const Scratch scratch;
  return scratch.root;
}

// A page folder with an index, a script and a link out of it, and a secret beside it.
inline fs::path PageFolder() {
  static const fs::path web = [] {
    const fs::path root = ScratchRoot();
    WriteFile(root / "web" / "index.html", "<!doctype html><title>Sylvek</title>");
    WriteFile(root / "web" / "assets" / "app.js", "export const sylvek = 1;\n");
    WriteFile(root / "secret.txt", "not for the page");
    fs::create_symlink(root / "secret.txt", root / "web" / "link.txt");
    return root / "web";
  }();
  return web;
}

// A server for one test, stopped at its end.
class Editor {
 public:
  explicit Editor(app::ServerOptions options = {}) {
    options.host = "127.0.0.1";
    options.port = 0;
    options.web = PageFolder();
    options.presets = fs::path(SYLVEK_SOURCE_DIR) / "presets";
    std::string error;
    server_ = app::StartServer(TheSession(), options, &error);
    if (!server_) ADD_FAILURE() << error;
  }
  httplib::Client Client() const { return httplib::Client("127.0.0.1", server_->port()); }
  app::Server& server() { return *server_; }

 private:
  std::unique_ptr<app::Server> server_;
};

// A build request's body.
inline std::string BuildBody(const nlohmann::json& preset, const std::string& client = "test",
                             int64_t sequence = 1) {
  return nlohmann::json{{"client", client}, {"sequence", sequence}, {"preset", preset}}.dump();
}

// A small tree, quick to build.
inline nlohmann::json SmallPreset(nlohmann::json parameters = nlohmann::json::object()) {
  parameters["BRANCH_LEVELS"] = 3;
  parameters["BRANCH_SEGMENTS"] = 3;
  return {{"parameters", parameters}, {"leaves", {"builtin"}}};
}

inline nlohmann::json ErrorOf(const httplib::Result& result) {
  return nlohmann::json::parse(result->body, nullptr, false).value("error", "");
}

// The JSON chunk of a .glb.
inline nlohmann::json GlbJson(const std::string& glb) {
  if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0) return nullptr;
  uint32_t length = 0;
  std::memcpy(&length, glb.data() + 12, 4);
  return nlohmann::json::parse(glb.substr(20, length), nullptr, false);
}

// The preset a glb carries.
inline nlohmann::json GlbPreset(const std::string& glb) {
  const nlohmann::json gltf = GlbJson(glb);
  return nlohmann::json::parse(gltf["asset"]["extras"]["sylvekPreset"].get<std::string>());
}

}  // namespace serve::testing
