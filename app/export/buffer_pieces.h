// The binary buffer of a glTF file as pieces written in order, some of them made only while
// the file is written: their sizes are known when the JSON is, their bytes need not be.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace app {

struct BufferPiece {
  const void* data = nullptr;  // `size` bytes, once made
  size_t size = 0;
  // Makes the piece: returns its `size` bytes, kept until the file is written. Empty when
  // `data` is ready.
  std::function<const void*()> make;
};

// Makes every piece not yet made, in order, on the calling thread.
void MakePieces(std::vector<BufferPiece>& pieces);

// Makes the pieces in order on a thread of its own from its construction on, so that what is
// written meanwhile (the JSON, the pieces before) hides the making; Write then writes them as
// they come. Without a thread to start, Write makes them itself; a few bytes to make are made
// at once. The pieces must outlive it. An exception of a maker made at once goes on from here.
class PieceMaker {
 public:
  explicit PieceMaker(std::vector<BufferPiece>& pieces);
  // Stops after the piece being made.
  ~PieceMaker();
  PieceMaker(const PieceMaker&) = delete;
  PieceMaker& operator=(const PieceMaker&) = delete;

  // Writes every piece to `out` in order. False once the stream fails; an exception a maker
  // threw is rethrown here.
  bool Write(std::ostream& out);

 private:
  void Run();
  // Waits until piece `i` is made; rethrows a maker's exception.
  void WaitFor(size_t i);

  std::vector<BufferPiece>& pieces_;
  std::mutex mutex_;
  std::condition_variable madeOne_;
  size_t made_ = 0;  // pieces [0, made_) are made
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace app
