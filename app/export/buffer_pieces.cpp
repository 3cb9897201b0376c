// Writing a glTF buffer's pieces while the later ones are still being made.
#include "app/export/buffer_pieces.h"

#include <cassert>
#include <system_error>
#include <utility>

namespace app {
namespace {

// Fewer bytes to make than this are made at once: a thread's start would cost more than it hides.
constexpr size_t THREAD_BYTES = size_t{1} << 20;

void MakePiece(BufferPiece& piece) {
  if (piece.make) piece.data = std::exchange(piece.make, nullptr)();
}

}  // namespace

void MakePieces(std::vector<BufferPiece>& pieces) {
  for (BufferPiece& piece : pieces) MakePiece(piece);
}

PieceMaker::PieceMaker(std::vector<BufferPiece>& pieces) : pieces_(pieces) {
  size_t deferred = 0;
  for (const BufferPiece& piece : pieces) deferred += piece.make ? piece.size : 0;
  if (deferred < THREAD_BYTES) {
    MakePieces(pieces);
    return;
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: Write makes each piece in turn.
  }
}

PieceMaker::~PieceMaker() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  thread_.join();
}

void PieceMaker::Run() {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    try {
      MakePiece(pieces_[i]);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      madeOne_.notify_one();
      return;
    }
    const std::lock_guard lock(mutex_);
    made_ = i + 1;
    madeOne_.notify_one();
  }
}

void PieceMaker::WaitFor(size_t i) {
  if (!thread_.joinable()) {
    MakePiece(pieces_[i]);
    return;
  }
  std::unique_lock lock(mutex_);
  madeOne_.wait(lock, [&] { return made_ > i || failure_; });
  if (made_ <= i) std::rethrow_exception(failure_);
}

bool PieceMaker::Write(std::ostream& out) {
  for (size_t i = 0; i < pieces_.size() && out; ++i) {
    WaitFor(i);
    const BufferPiece& piece = pieces_[i];
    assert(piece.data || piece.size == 0);
    out.write(static_cast<const char*>(piece.data), static_cast<std::streamsize>(piece.size));
  }
  return static_cast<bool>(out);
}

}  // namespace app
