// The meshoptimizer calls the view stream and the levels of detail make, forwarded to the
// library loaded on the first call: a command that makes neither (a plain build) never maps it
// at its start. Without the library a call throws, saying so.
#include <meshoptimizer.h>

#include <stdexcept>
#include <string>

#include "host/lazy_library.h"

namespace {

// The library, loaded on the first call.
const host::LazyLibrary& Meshopt() {
  // A function-local static is built when control first passes here, so nothing is constructed at
  // program start. If several threads arrive together, one builds it while the others wait, and
  // every forwarder below then shares that one object. It is destroyed at exit, so a static object
  // that outlives it must not call a forwarder from its destructor.
  static const host::LazyLibrary library(MESHOPT_SONAME);
  return library;
}

}  // namespace

// Fixes what all the forwarders have in common: where the library comes from and what happens
// without it. Throwing means the functions returning size_t need no reserved failure value, so a 0
// from meshopt_encodeIndexBuffer is the library's own answer (the buffer was too small). The name
// is wrapped in std::string because two character arrays cannot be joined with +. Parameters and
// arguments each come in parentheses, which keeps their commas inside a single macro argument.
#define SYLVEK_FORWARD(Result, name, parameters, arguments)                                        \
  SYLVEK_LAZY_FORWARD(Meshopt, Result,                                                             \
                      throw std::runtime_error(std::string(MESHOPT_SONAME) + " cannot be loaded"), \
                      name, parameters, arguments)

// Result and parameter types must agree with the declaration in meshoptimizer.h, and the arguments
// must repeat the parameters in the same order. The compiler cannot catch a swap of two alike,
// such as vertex_count and vertex_size here, both size_t.
SYLVEK_FORWARD(void, meshopt_remapVertexBuffer,
               (void* destination, const void* vertices, size_t vertex_count, size_t vertex_size,
                const unsigned int* remap),
               (destination, vertices, vertex_count, vertex_size, remap))
SYLVEK_FORWARD(void, meshopt_remapIndexBuffer,
               (unsigned int* destination, const unsigned int* indices, size_t index_count,
                const unsigned int* remap),
               (destination, indices, index_count, remap))
SYLVEK_FORWARD(void, meshopt_optimizeVertexCache,
               (unsigned int* destination, const unsigned int* indices, size_t index_count,
                size_t vertex_count),
               (destination, indices, index_count, vertex_count))
SYLVEK_FORWARD(size_t, meshopt_optimizeVertexFetchRemap,
               (unsigned int* destination, const unsigned int* indices, size_t index_count,
                size_t vertex_count),
               (destination, indices, index_count, vertex_count))
SYLVEK_FORWARD(size_t, meshopt_encodeIndexBuffer,
               (unsigned char* buffer, size_t buffer_size, const unsigned int* indices,
                size_t index_count),
               (buffer, buffer_size, indices, index_count))
SYLVEK_FORWARD(size_t, meshopt_encodeIndexBufferBound, (size_t index_count, size_t vertex_count),
               (index_count, vertex_count))
SYLVEK_FORWARD(size_t, meshopt_encodeVertexBuffer,
               (unsigned char* buffer, size_t buffer_size, const void* vertices,
                size_t vertex_count, size_t vertex_size),
               (buffer, buffer_size, vertices, vertex_count, vertex_size))
SYLVEK_FORWARD(size_t, meshopt_encodeVertexBufferBound, (size_t vertex_count, size_t vertex_size),
               (vertex_count, vertex_size))
SYLVEK_FORWARD(void, meshopt_encodeFilterOct,
               (void* destination, size_t count, size_t stride, int bits, const float* data),
               (destination, count, stride, bits, data))
SYLVEK_FORWARD(size_t, meshopt_simplify,
               (unsigned int* destination, const unsigned int* indices, size_t index_count,
                const float* vertex_positions, size_t vertex_count, size_t vertex_positions_stride,
                size_t target_index_count, float target_error, unsigned int options,
                float* result_error),
               (destination, indices, index_count, vertex_positions, vertex_count,
                vertex_positions_stride, target_index_count, target_error, options, result_error))
