// Tests of writing a buffer's pieces while the later ones are made: order, failures, streams.
#include "app/export/buffer_pieces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace app {
namespace {

// Pieces "a", then one of b made on demand, then "c", then one of d made on demand; `order`
// records the makings. Large ones are made on the maker's thread, small ones at once.
struct Fixture {
  std::string deferred[2];
  std::atomic<int> made{0};
  std::vector<int> order;
  std::vector<BufferPiece> pieces;

  explicit Fixture(size_t bytes = size_t{1} << 20)
      : deferred{std::string(bytes, 'b'), std::string(2 * bytes, 'd')} {
    pieces.push_back({"a", 1, nullptr});
    for (int k = 0; k < 2; ++k) {
      pieces.push_back({nullptr, deferred[k].size(), [this, k] {
                          order.push_back(k);
                          ++made;
                          return static_cast<const void*>(deferred[k].data());
                        }});
      if (k == 0) pieces.push_back({"c", 1, nullptr});
    }
  }
};

TEST(BufferPieces, WritesEveryPieceInOrderMakingEachOnce) {
  for (const size_t bytes : {size_t{2}, size_t{1} << 20}) {
    SCOPED_TRACE(bytes);
    Fixture f(bytes);
    std::ostringstream out;
    {
      PieceMaker maker(f.pieces);
      EXPECT_TRUE(maker.Write(out));
    }
    EXPECT_EQ(out.str(), "a" + f.deferred[0] + "c" + f.deferred[1]);
    EXPECT_EQ(f.order, (std::vector<int>{0, 1}));
    // Made pieces stay made: writing again (a .gltf after a .glb) makes nothing.
    MakePieces(f.pieces);
    EXPECT_EQ(f.made, 2);
  }
}

TEST(BufferPieces, MakePiecesMakesThoseLeftInOrder) {
  Fixture f;
  MakePieces(f.pieces);
  EXPECT_EQ(f.order, (std::vector<int>{0, 1}));
  for (const BufferPiece& piece : f.pieces) EXPECT_NE(piece.data, nullptr);
}

TEST(BufferPieces, AMakersExceptionReachesTheWriter) {
  Fixture f;
  f.pieces[1].make = []() -> const void* { throw std::bad_alloc(); };
  std::ostringstream out;
  PieceMaker maker(f.pieces);
  EXPECT_THROW(maker.Write(out), std::bad_alloc);
  // The piece before it went out, nothing after.
  EXPECT_EQ(out.str(), "a");
  EXPECT_EQ(f.made, 0);
}

TEST(BufferPieces, AMakersExceptionWhenMadeAtOnceReachesTheCaller) {
  Fixture f(2);
  f.pieces[1].make = []() -> const void* { throw std::bad_alloc(); };
  EXPECT_THROW(PieceMaker maker(f.pieces), std::bad_alloc);
}

TEST(BufferPieces, AFailedStreamStopsTheWriting) {
  Fixture f;
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  PieceMaker maker(f.pieces);
  EXPECT_FALSE(maker.Write(out));
}

}  // namespace
}  // namespace app
