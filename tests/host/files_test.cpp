// Tests of the file reader and the atomic writer: contents read back byte for byte, every failed
// or cancelled write leaves the old file as it was and no temporary file beside it, the files of
// a set replace theirs together or not at all, and temporaries left by ended processes go.
#include "host/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and removes
// it at the end. The process id in the name keeps test processes that run at the same time out of
// each other's folder.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : folder_(fs::temp_directory_path() / ("sylvek-files-" + std::to_string(getpid()))) {
    // An earlier process with the same id may have left its folder behind, and the names in it
    // would upset the exact comparisons with Names().
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~FilesTest() override { fs::remove_all(folder_); }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    // Hidden files are listed too, which is how a leftover temporary is noticed. Only the top
    // level is read: for "taken/inside" the list holds just "taken".
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Read whole, and mapped: the same bytes.
  std::string Read(const fs::path& path) const {
    // The checks are EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used
    // in a function that returns a string.
    std::string bytes, error;
    EXPECT_TRUE(ReadFile(path, &bytes, &error)) << error;
    MappedFile mapped;
    EXPECT_TRUE(mapped.Open(path, &error)) << error;
    EXPECT_EQ(mapped.bytes(), bytes) << path;
    return bytes;
  }

  fs::path folder_;
};

// Contents of every size around the writer's buffer, written in one piece and a byte at a
// time, with every byte value.
TEST_F(FilesTest, WrittenBytesReadBackAndReplaceTheOldFile) {
  const fs::path path = folder_ / "file.bin";
  // The sizes cover an empty file, a single byte, one byte either side of 65536 and that size
  // itself, and 3 MiB, which takes many buffers.
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20}) {
    std::string bytes(size, '\0');
    // 131 is odd, so the pattern runs through all 256 values before it repeats: 0, 131, 6, 137 and
    // so on. Lost, doubled or swapped bytes therefore change the contents, which a run of one
    // letter would hide.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 256);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, bytes, &error)) << error;
    // Comparing inside EXPECT_TRUE keeps a mismatch here from printing both strings, up to 3 MiB
    // each.
    EXPECT_TRUE(Read(path) == bytes) << size << " bytes in one piece";
    const auto byteByByte = [&](std::ostream& out, std::string*) {
      for (const char c : bytes) out.put(c);
      return true;
    };
    // This write replaces the file just made by the one above, so the old file is present for
    // every size.
    ASSERT_TRUE(WriteFileAtomically(path, byteByByte, &error)) << error;
    EXPECT_TRUE(Read(path) == bytes) << size << " bytes one at a time";
  }
  // Twelve writes, two for each of six sizes, leave one name and no temporary.
  EXPECT_EQ(Names(), std::vector<std::string>{"file.bin"});
}

// Every case runs against the same old file and the same folder "taken", and after each one both
// must be as they were, even where the target was another path.
TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  fs::create_directories(folder_ / "taken" / "inside");
  const fs::path path = folder_ / "file.txt";
  const std::string old = "the old contents\n";
  const std::string big(size_t{1} << 20, 'x');
  // A process may write no file beyond this size; the write past it fails with EFBIG.
  constexpr rlim_t LIMIT = 100000;
  // One way to fail: where to write, what the writer does, how large a file may grow meanwhile,
  // and the exact message expected.
  struct Case {
    const char* name;
    fs::path target;
    std::function<bool(std::ostream&, std::string*)> write;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
    std::string error;
  };
  const Case cases[] = {
      {"the writer refuses with a reason", path,
       [](std::ostream& out, std::string* why) {
         // Some output comes before the refusal, so there is something to discard.
         out << "half";
         *why = "the tree has no mesh";
         return false;
       },
       RLIM_INFINITY, "the tree has no mesh"},
      {"the writer refuses without one", path,
       [](std::ostream& out, std::string*) {
         out << "half";
         return false;
       },
       RLIM_INFINITY, "writing failed"},
      {"the file may not grow", path,
       [&](std::ostream& out, std::string*) {
         out << big;
         // The writer reports failure here but gives no reason. The expected message is the
         // system's error, not the plain "writing failed" of the case above.
         return static_cast<bool>(out);
       },
       LIMIT, "cannot write: File too large"},
      {"the file may not grow, the writer goes on", path,
       [&](std::ostream& out, std::string*) {
         // Four pieces make 160000 bytes, and the third passes the limit of 100000 on its way from
         // 80000 to 120000. The writer ignores this and returns true, so WriteFileAtomically has
         // to notice the failed stream itself.
         for (int i = 0; i < 4; ++i) out.write(big.data(), 40000);
         return true;
       },
       LIMIT, "cannot write: File too large"},
      {"a folder is in the way", folder_ / "taken",
       [](std::ostream& out, std::string*) {
         // Writing the new contents can succeed here; it is putting them in the folder's place
         // that fails.
         out << "new";
         return true;
       },
       RLIM_INFINITY, "cannot replace the file: Is a directory"},
      {"no such folder", folder_ / "absent" / "file.txt",
       [](std::ostream& out, std::string*) {
         // The parent folder is missing, so not even a temporary can be made beside the target.
         out << "new";
         return true;
       },
       RLIM_INFINITY, "cannot write: No such file or directory"},
  };
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, old, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // The soft limit may not exceed the hard one. For RLIM_INFINITY the smaller value is the hard
    // limit, so such a case runs as unlimited as the process is allowed to be.
    limited.rlim_cur = std::min(c.sizeLimit, before.rlim_max);
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);  // else the write past it ends us
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // A message left from the case before could otherwise pass for this one's.
    error.clear();
    const bool written = WriteFileAtomically(c.target, c.write, &error);
    // The limit and the signal handling belong to the whole process, so both are put back before
    // any check that could fail and print to a file.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signal);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file.txt", "taken"}));
    EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
  }
}

TEST_F(FilesTest, AWriterThatThrowsLeavesTheOldFileAndNoTemporary) {
  const fs::path path = folder_ / "file.txt";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "old", &error)) << error;
  const auto throwing = [](std::ostream& out, std::string*) -> bool {
    out << std::string(size_t{1} << 17, 'x');  // some of it on the disk already
    throw std::runtime_error("out of ideas");
  };
  // The exception must reach the caller unchanged, and the temporary must be gone by the time it
  // does.
  EXPECT_THROW(WriteFileAtomically(path, throwing, &error), std::runtime_error);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"file.txt"});
}

// A writer of `text`.
FileWriter Text(std::string text) {
  // The string is moved into the closure, so the writer owns its text and can outlive the argument
  // it was made from.
  return [text = std::move(text)](std::ostream& out, std::string*) {
    out << text;
    return true;
  };
}

TEST_F(FilesTest, ASetReplacesItsFilesOnlyWhenCommitted) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(folder_ / "a.txt", "old a", &error)) << error;
  {
    // The inner scope ends the set's life before the final look at the folder, so the names
    // checked there include whatever its destructor does.
    AtomicFiles files;
    ASSERT_TRUE(files.Add(folder_ / "a.txt", Text("new a"), &error)) << error;
    ASSERT_TRUE(files.Add(folder_ / "b.txt", Text("new b"), &error)) << error;
    // Add has run both writers by now, yet the targets still show their old state; the new bytes
    // wait in temporaries until Commit.
    EXPECT_EQ(Read(folder_ / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(folder_ / "b.txt"));
    const std::vector<std::string> staged = Names();
    // A dot sorts before letters, so the two temporaries come first and a.txt is third. Each
    // temporary is named after its target, then the process id, then a part that is not checked
    // here.
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_TRUE(staged[0].starts_with(".a.txt.sylvek-tmp-" + std::to_string(getpid()) + "-"));
    EXPECT_TRUE(staged[1].starts_with(".b.txt.sylvek-tmp-" + std::to_string(getpid()) + "-"));
    fs::path failed;
    ASSERT_TRUE(files.Commit(&failed, &error)) << failed << ": " << error;
  }
  EXPECT_EQ(Read(folder_ / "a.txt"), "new a");
  EXPECT_EQ(Read(folder_ / "b.txt"), "new b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A measured set counts what each writer makes, around the counter's buffer and a byte at a
// time, and touches no file, even at commit; a set in memory also keeps the bytes; a failing or
// cancelled writer says why.
TEST_F(FilesTest, AMeasuredOrInMemorySetCountsEveryFileAndWritesNone) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(folder_ / "a.txt", "old a", &error)) << error;
  const std::string large(size_t{3} << 20, 'x');
  // Both modes go through the same steps and differ only in whether contents is filled.
  for (const AtomicFiles::Mode mode : {AtomicFiles::Mode::Measure, AtomicFiles::Mode::Memory}) {
    const bool memory = mode == AtomicFiles::Mode::Memory;
    SCOPED_TRACE(memory ? "memory" : "measure");
    // The null pointer means that this set has no cancel flag.
    AtomicFiles files(nullptr, mode);
    ASSERT_TRUE(files.Add(folder_ / "a.txt", Text(large), &error)) << error;
    const auto byteByByte = [](std::ostream& out, std::string*) {
      // 4097 single bytes are one more than 4096, so a count kept per full block would miss the
      // last one.
      for (int i = 0; i < 4097; ++i) out.put('y');
      return true;
    };
    ASSERT_TRUE(files.Add(folder_ / "b.txt", byteByByte, &error)) << error;
    ASSERT_TRUE(files.Add(folder_ / "c.txt", Text(""), &error)) << error;
    fs::path failed;
    ASSERT_TRUE(files.Commit(&failed, &error)) << error;
    // The entries stand in the order of the Add calls, and the empty file has one as well.
    ASSERT_EQ(files.measured().size(), 3u);
    EXPECT_EQ(files.measured()[0].path, folder_ / "a.txt");
    EXPECT_EQ(files.measured()[0].bytes, large.size());
    EXPECT_EQ(files.measured()[1].bytes, 4097u);
    EXPECT_EQ(files.measured()[2].bytes, 0u);
    EXPECT_EQ(files.measured()[0].contents, memory ? large : "");
    EXPECT_EQ(files.measured()[1].contents, memory ? std::string(4097, 'y') : "");
    // The old a.txt survives a successful Commit, and b.txt and c.txt never appear.
    EXPECT_EQ(Read(folder_ / "a.txt"), "old a");
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});

    AtomicFiles failing(nullptr, mode);
    EXPECT_FALSE(failing.Add(
        folder_ / "d.txt",
        [](std::ostream&, std::string* why) {
          *why = "no tree";
          return false;
        },
        &error));
    EXPECT_EQ(error, "no tree");
    std::atomic<bool> cancel{false};
    AtomicFiles cancelled(&cancel, mode);
    const auto cancelling = [&](std::ostream& out, std::string*) {
      out << large.substr(0, 10);
      // The writer sets the flag itself, which makes the moment of cancelling exact without a
      // second thread. It then returns true, so the "interrupted" must come from the set and not
      // from the writer.
      cancel = true;
      out << large;
      return true;
    };
    EXPECT_FALSE(cancelled.Add(folder_ / "e.txt", cancelling, &error));
    EXPECT_EQ(error, "interrupted");
    EXPECT_TRUE(cancelled.Cancelled());
    EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
  }
}

// Whatever stops a set, its files whole so far replace nothing and leave no temporary.
TEST_F(FilesTest, ASetThatIsNotCommittedLeavesEveryOldFile) {
  // The writers in the table set this flag through a reference, and the sets in the loop below
  // watch it.
  std::atomic<bool> cancel{false};
  const std::string big(size_t{1} << 20, 'x');
  struct Case {
    const char* name;
    // In every case a.txt has been added successfully before this writer runs, so there is always
    // a finished temporary to drop.
    FileWriter second;  // the first file is whole before it
    std::string error;  // of the second, empty: it is whole too
  };
  const Case cases[] = {
      {"dropped", Text("new b"), ""},
      {"the second writer fails",
       [](std::ostream& out, std::string* why) {
         out << "half";
         *why = "no more";
         return false;
       },
       "no more"},
      {"cancelled midway: what follows is not written",
       [&](std::ostream& out, std::string*) {
         // The first 1 MiB goes out before the flag is set, so this cancel meets a file that is
         // partly written.
         out << big;
         cancel = true;
         out << big << big;
         return true;
       },
       "interrupted"},
      {"cancelled with the bytes in one call",
       [&](std::ostream& out, std::string*) {
         // Here the flag is set before the first byte, and everything follows in a single call.
         // The set has to notice without getting a second call to check in.
         cancel = true;
         out.write(big.data(), static_cast<std::streamsize>(big.size()));
         return true;
       },
       "interrupted"},
  };
  std::string error;
  for (const char* name : {"a.txt", "b.txt"}) {
    ASSERT_TRUE(WriteFileAtomically(folder_ / name, std::string("old ") + name, &error)) << error;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cancelling cases leave the flag set, and a new set given a raised flag would refuse its
    // first file.
    cancel = false;
    {
      AtomicFiles files(&cancel);
      ASSERT_TRUE(files.Add(folder_ / "a.txt", Text("new a"), &error)) << error;
      // Add must leave the string empty when it succeeds, which the comparison below checks for
      // the "dropped" case.
      error.clear();
      // Add is expected to return true exactly when the case names no error.
      EXPECT_EQ(files.Add(folder_ / "b.txt", c.second, &error), c.error.empty());
      EXPECT_EQ(error, c.error);
      // A writer that fails by itself does not count as a cancel.
      EXPECT_EQ(files.Cancelled(), c.error == "interrupted");
    }
    EXPECT_EQ(Read(folder_ / "a.txt"), "old a.txt");
    EXPECT_EQ(Read(folder_ / "b.txt"), "old b.txt");
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
  // Once cancelled, a set makes no temporary and calls no writer.
  AtomicFiles files(&cancel);
  // The flag is still set because the last case in the table cancels. A case added after it that
  // does not cancel would break what follows.
  bool called = false;
  EXPECT_FALSE(files.Add(
      folder_ / "c.txt", [&](std::ostream&, std::string*) { return called = true; }, &error));
  EXPECT_EQ(error, "interrupted");
  EXPECT_FALSE(called);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A folder put in the way of one file after it was written is found before any is replaced.
TEST_F(FilesTest, ACommitThatCannotReplaceOneFileReplacesNone) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(folder_ / "a.txt", "old a", &error)) << error;
  AtomicFiles files;
  ASSERT_TRUE(files.Add(folder_ / "a.txt", Text("new a"), &error)) << error;
  ASSERT_TRUE(files.Add(folder_ / "b.txt", Text("new b"), &error)) << error;
  // The folder appears between Add and Commit, so Add could not have seen it. b.txt was added
  // second: a commit that simply replaced one file after the other would already have changed
  // a.txt before failing.
  fs::create_directories(folder_ / "b.txt" / "inside");
  fs::path failed;
  EXPECT_FALSE(files.Commit(&failed, &error));
  EXPECT_EQ(failed, folder_ / "b.txt");
  EXPECT_EQ(error, "cannot replace the file: Is a directory");
  EXPECT_EQ(Read(folder_ / "a.txt"), "old a");
  EXPECT_TRUE(fs::is_directory(folder_ / "b.txt" / "inside"));
}

// A replaced file is only unnamed: its other names and its open readers keep the old bytes, and
// a link is replaced, not what it points to; the same when synced to the disk.
TEST_F(FilesTest, AReplacedFileKeepsItsOtherNamesAndReaders) {
  for (const bool sync : {false, true}) {
    // The second pass needs the plain files and links afresh, since the first has replaced them.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The stream is a temporary object, closed at the end of the statement, so the bytes are in
    // the file before the links and the reader are made.
    std::ofstream(folder_ / "file.txt") << "old";
    std::ofstream(folder_ / "target.txt") << "target";
    // A hard link is a second name for the same file, so writing into the old file in place would
    // show through other.txt.
    fs::create_hard_link(folder_ / "file.txt", folder_ / "other.txt");
    // A relative link target is looked up from the link's own folder, so this points to the
    // target.txt beside it.
    fs::create_symlink("target.txt", folder_ / "link.txt");
    // Opened before the commit but read only after it, so it shows that the old file lives on for
    // those who hold it open.
    std::ifstream reader(folder_ / "file.txt");
    AtomicFiles files(nullptr, sync ? AtomicFiles::Mode::WriteAndSync : AtomicFiles::Mode::Write);
    std::string error;
    ASSERT_TRUE(files.Add(folder_ / "file.txt", Text("new"), &error)) << error;
    ASSERT_TRUE(files.Add(folder_ / "link.txt", Text("new link"), &error)) << error;
    fs::path failed;
    ASSERT_TRUE(files.Commit(&failed, &error)) << error;
    EXPECT_EQ(Read(folder_ / "file.txt"), "new") << sync;
    EXPECT_EQ(Read(folder_ / "other.txt"), "old") << sync;
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old") << sync;
    // is_symlink looks at the link itself, without following it. Had the write gone through the
    // link, target.txt would hold the new text instead.
    EXPECT_FALSE(fs::is_symlink(folder_ / "link.txt")) << sync;
    EXPECT_EQ(Read(folder_ / "link.txt"), "new link") << sync;
    EXPECT_EQ(Read(folder_ / "target.txt"), "target") << sync;
    const std::vector<std::string> names = {"file.txt", "link.txt", "other.txt", "target.txt"};
    EXPECT_EQ(Names(), names) << sync;
  }
}

// A process that no longer runs: a child that has ended and been waited for.
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit skips the exit handlers and the flushing of output buffers that the child has copied
  // from the test process.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child stays in the process table and its id still counts as
  // existing.
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(FilesTest, AWriteRemovesTheTemporariesOfEndedProcessesOnly) {
  const std::string ended = std::to_string(EndedProcess());
  const std::string self = std::to_string(getpid());
  // Two numbers, one of them with two digits, show that every leftover goes and not just the
  // first.
  const std::vector<std::string> stale = {".file.txt.sylvek-tmp-" + ended + "-0",
                                          ".file.txt.sylvek-tmp-" + ended + "-12"};
  // Each name misses being a stale temporary of file.txt in one respect, and all must survive.
  const std::vector<std::string> kept = {
      ".file.txt.sylvek-tmp-" + self + "-7",    // this process's own
      ".file.txt.sylvek-tmp-1-0",               // init's: a process that runs
      ".file.txt.sylvek-tmp-" + ended + "-x",   // not a temporary's name
      ".file.txt.sylvek-tmp-" + ended + "-",    // nor this
      ".file.txt.sylvek-tmp--1-0",              // nor this
      ".other.txt.sylvek-tmp-" + ended + "-0",  // another file's
      "file.txt.sylvek-tmp-" + ended + "-0",    // not hidden: not one
  };
  for (const std::string& name : stale) std::ofstream(folder_ / name) << "left behind";
  for (const std::string& name : kept) std::ofstream(folder_ / name) << "someone's";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(folder_ / "file.txt", "new", &error)) << error;
  // What should remain is everything in kept plus the file just written; the stale names are
  // simply absent.
  std::vector<std::string> expected = kept;
  expected.push_back("file.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(), expected);
}

TEST_F(FilesTest, AFileThatCannotBeReadSaysWhy) {
  fs::create_directories(folder_ / "folder");
  const struct {
    fs::path path;
    const char* error;
  } cases[] = {
      {folder_ / "absent", "cannot read: No such file or directory"},
      {folder_ / "folder", "cannot read: it is a folder"},
      {folder_ / "absent" / "file", "cannot read: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The old contents must survive a failed read, so a caller's string is not cleared or half
    // filled.
    std::string bytes = "untouched", error;
    EXPECT_FALSE(ReadFile(c.path, &bytes, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(bytes, "untouched") << c.path;
    MappedFile mapped;
    // Mapping a file gives the same messages as reading it, and the error string is reused without
    // clearing, so Open has to set it as well.
    EXPECT_FALSE(mapped.Open(c.path, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST(FileNames, ExtensionsMatchInAnyCaseOfAsciiLetters) {
  // The extension includes its dot, so "glb" matches nothing. A name that is only ".glb" counts as
  // a hidden file without an extension, while "tree" matches the empty one. The last row holds é
  // and É, which differ in case but are not ASCII and so do not match.
  const struct {
    const char* path;
    const char* extension;
    bool matches;
  } cases[] = {
      {"tree.glb", ".glb", true},
      {"tree.GLB", ".glb", true},
      {"a/b.c/tree.Glb", ".glb", true},
      {"tree.glb", ".GLB", true},
      {"tree.glb", "glb", false},
      {"tree.glbx", ".glb", false},
      {"tree.gl", ".glb", false},
      {".glb", ".glb", false},
      {"tree", "", true},
      {"tree.\xC3\xA9", ".\xC3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasExtension(c.path, c.extension), c.matches) << c.path << " " << c.extension;
  }
}

}  // namespace
}  // namespace host
