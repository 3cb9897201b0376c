// `sylvek build` writes all its outputs whole or none of them: a failed write (a full disk, a
// folder in the way), memory running out, Ctrl-C or SIGTERM at any point of the export leave
// every old file as it was, no new file and no temporary; a temporary left by a killed run is
// removed by the next.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

// A tree whose every export takes a good part of a second, long enough to be interrupted.
const std::string BIG_TREE =
    "--leaf builtin --set BRANCH_LEVELS=6 --set BRANCH_CHILDREN=5 --set BRANCH_SIDES=32 "
    "--set LEAF_SEGMENTS=1 --set LEAF_COUNT=2";

// Files in the out folder before the run, by name, and what they hold (a folder holds "").
using Files = std::map<std::string, std::string>;

void WriteOld(const Scratch& s, const Files& files) {
  for (const auto& [name, text] : files) std::ofstream(s.out(name), std::ios::binary) << text;
}

// Every file in the out folder is an old one, as it was (a folder may have taken the place of
// one), and no other is there.
void ExpectOnlyOld(const Scratch& s, const Files& old) {
  std::vector<std::string> names;
  for (const auto& [name, text] : old) {
    names.push_back(name);
    if (fs::is_regular_file(s.out(name))) {
      EXPECT_EQ(ReadBytes(s.out(name)), text) << name;
    }
  }
  EXPECT_EQ(s.OutFiles(), names);
}

const Files OLD_FILES = {{"first.png", "old first"}, {"tree.glb", "old glb"},
                         {"tree.gltf", "old gltf"},  {"tree.json", "old json"},
                         {"tree.mtl", "old mtl"},    {"tree.obj", "old obj"},
                         {"tree.png", "old png"}};

struct FailureCase {
  const char* name;
  std::string before;  // shell text run before the command, in the out folder
  std::string args;    // after `build`
  std::string line;    // the whole of stderr
};

// "ulimit -f" caps the size of a file the command may write (in blocks of 512 bytes or more);
// the write past it fails with EFBIG, as one onto a full disk fails with ENOSPC. Where two
// outputs are made, the first is whole before the second fails; neither replaces its old file.
const std::string FULL_DISK = "trap '' XFSZ; ulimit -f 200";
const FailureCase FAILURE_CASES[] = {
    {"glb on a full disk", FULL_DISK, "--leaf builtin -o first.png --size 16 -o tree.glb",
     "sylvek: tree.glb: cannot write: File too large"},
    {"gltf on a full disk", FULL_DISK, "--leaf builtin --no-textures -o tree.gltf",
     "sylvek: tree.gltf: cannot write: File too large"},
    {"obj on a full disk: its materials fit, but are not written without it", FULL_DISK,
     "--leaf builtin --no-textures -o tree.obj", "sylvek: tree.obj: cannot write: File too large"},
    {"a gltf's image on a full disk", FULL_DISK, "--leaf builtin -o tree.gltf",
     "sylvek: tree.gltf: tree_bark_color.png: cannot write: File too large"},
    {"an obj's image on a full disk", FULL_DISK, "--leaf builtin -o tree.obj",
     "sylvek: tree.obj: tree_bark_color.png: cannot write: File too large"},
    {"png on a full disk", FULL_DISK, "--leaf builtin -o tree.png",
     "sylvek: tree.png: cannot write: File too large"},
    {"dump on a full disk", FULL_DISK, "--leaf builtin -o tree.json",
     "sylvek: tree.json: cannot write: File too large"},
    {"the obj's materials cannot replace a folder", "rm tree.mtl && mkdir tree.mtl",
     "--leaf builtin -o first.png --size 16 -o tree.obj",
     "sylvek: tree.obj: tree.mtl: cannot replace the file: Is a directory"},
};

TEST(CommandOutputs, AFailedWriteLeavesEveryOldFileAndNoNewOne) {
  for (const FailureCase& c : FAILURE_CASES) {
    SCOPED_TRACE(c.name);
    Scratch s;
    WriteOld(s, OLD_FILES);
    const RunResult run = s.RunWith(c.before, "build " + c.args);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err, c.line + "\n");
    ExpectOnlyOld(s, OLD_FILES);
  }
}

// Old outputs are replaced by whole new ones and leave nothing behind under another name,
// whether or not the run syncs them to the disk.
TEST(CommandOutputs, OldFilesAreReplacedWholeSyncedOrNot) {
  for (const char* sync : {"", " --sync"}) {
    SCOPED_TRACE(sync);
    Scratch s;
    WriteOld(s, {{"tree.glb", "old glb"}, {"tree.mtl", "old mtl"}, {"tree.obj", "old obj"}});
    const RunResult run =
        s.Run("build --leaf builtin --no-textures -o tree.glb -o tree.obj" + std::string(sync));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadBytes(s.out("tree.glb")).starts_with("glTF"));
    EXPECT_TRUE(ReadBytes(s.out("tree.obj")).starts_with("# "));
    EXPECT_NE(ReadBytes(s.out("tree.mtl")), "old mtl");
    EXPECT_EQ(s.OutFiles(), (std::vector<std::string>{"tree.glb", "tree.mtl", "tree.obj"}));
  }
}

// Under a cap on its address space the command builds the tree, and an export that then runs
// out of memory ends the command with one line and code 1, never an abort, and no file. Which
// caps let the build through depends on the machine, so the caps run from where the build
// fails to where the exports fit, and each answer must be one of the orderly ones. (Not the
// preview: the ray tracer's thread library aborts on a thread it cannot start.)
TEST(CommandOutputs, RunningOutOfMemoryEndsWithOneLineAndNoFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap leaves";
#endif
  const std::string tree =
      "--leaf builtin --set BRANCH_LEVELS=7 --set BRANCH_CHILDREN=5 --set BRANCH_SIDES=32 "
      "--set LEAF_SEGMENTS=1 --set LEAF_COUNT=2";
  int outOfMemory = 0;
  for (const char* output : {"tree.glb", "tree.gltf", "tree.obj"}) {
    for (const int megabytes : {450, 600, 750}) {
      SCOPED_TRACE(std::string(output) + " in " + std::to_string(megabytes) + " MB");
      Scratch s;
      // Small thread stacks and one malloc arena, so that threads do not take the memory.
      const RunResult run = s.RunWith("export MALLOC_ARENA_MAX=1; ulimit -s 1024; ulimit -v " +
                                          std::to_string(megabytes * 1000),
                                      "build " + tree + " -o " + output);
      if (run.exitCode == 0) {
        // A .glb holds its images; a .gltf has its four beside it, an .obj its .mtl too.
        const std::string name = output;
        EXPECT_EQ(s.OutFiles().size(), name == "tree.glb" ? 1u : name == "tree.gltf" ? 5u : 6u);
        continue;
      }
      EXPECT_EQ(s.OutFiles(), std::vector<std::string>{});
      ASSERT_EQ(run.ErrorLines().size(), 1u) << run.err;
      const std::string line = run.ErrorLines()[0];
      if (line == "sylvek: " + std::string(output) + ": out of memory") {
        EXPECT_EQ(run.exitCode, 1);
        ++outOfMemory;
      } else {
        EXPECT_EQ(run.exitCode, 4) << line;  // the module could not make the tree
      }
    }
  }
  EXPECT_GT(outOfMemory, 0) << "no cap made an export run out of memory";
}

struct SignalCase {
  const char* name;
  std::string args;     // after `build`
  std::string waitFor;  // the output whose temporary shows its export is under way
  int signal;
};

// Each signal comes while an output is being made, some after another output is whole.
const SignalCase SIGNAL_CASES[] = {
    {"Ctrl-C while the dump is written", BIG_TREE + " -o tree.json", "tree.json", SIGINT},
    {"SIGTERM while the obj is written, its materials whole", BIG_TREE + " -o tree.obj", "tree.obj",
     SIGTERM},
    {"SIGTERM while the second output is written", BIG_TREE + " -o tree.glb -o tree.json",
     "tree.json", SIGTERM},
    {"Ctrl-C while the preview renders, the glb whole",
     BIG_TREE + " -o tree.glb -o tree.png --size 2048", "tree.png", SIGINT},
};

TEST(CommandOutputs, AnInterruptedExportWritesNothing) {
  for (const SignalCase& c : SIGNAL_CASES) {
    SCOPED_TRACE(c.name);
    Scratch s;
    WriteOld(s, OLD_FILES);
    Running build(s, "build " + c.args);
    ASSERT_TRUE(build.AwaitFile(s.out(), "." + c.waitFor + ".sylvek-tmp-"))
        << "the export ended before it could be interrupted";
    build.Signal(c.signal);
    const RunResult run = build.Wait();
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(run.err, "sylvek: " + c.waitFor + ": interrupted; no output written\n");
    ExpectOnlyOld(s, OLD_FILES);
  }
}

// A run killed outright leaves its temporary; the next write of the file removes it, and the
// temporaries of running processes and files that only look like temporaries stay.
TEST(CommandOutputs, AKilledRunsTemporaryIsRemovedByTheNextWrite) {
  Scratch s;
  Running build(s, "build " + BIG_TREE + " -o tree.json");
  const std::string prefix = ".tree.json.sylvek-tmp-";
  ASSERT_TRUE(build.AwaitFile(s.out(), prefix)) << "the export ended before it could be killed";
  build.Signal(SIGKILL);
  EXPECT_EQ(build.Wait().exitCode, -1);
  const std::vector<std::string> left = s.OutFiles();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(prefix)) << left[0];

  const std::string running = prefix + std::to_string(getpid()) + "-0";  // this test's
  const std::string lookalike = prefix + "notes";
  WriteOld(s, {{running, "in use"}, {lookalike, "mine"}});
  MustBuild(s, "-o tree.json");
  EXPECT_EQ(s.OutFiles(), (std::vector<std::string>{running, lookalike, "tree.json"}));
}

}  // namespace
}  // namespace command::testing
