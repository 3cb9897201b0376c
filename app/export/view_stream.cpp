// The editor's view stream: the writer's .glb quantized and packed with meshoptimizer.
#include "app/export/view_stream.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/gltf_enums.h"
#include "app/export/leaf_copies.h"
#include "app/export/merged_leaves.h"
#include "app/export/wind.h"
#include "host/thread_pool.h"

namespace app {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* MESHOPT = "EXT_meshopt_compression";
constexpr const char* QUANTIZATION = "KHR_mesh_quantization";
constexpr const char* GPU_INSTANCING = "EXT_mesh_gpu_instancing";
// The greatest magnitude of a quantized position: positions span -QMAX..QMAX on the longest axis.
constexpr float QMAX = 8191.0f;
// Mantissa bits (sign included) of the floats sent through the exponential filter: positions in
// the quantized space keep a quantization step, the wind's level, along and phase need less.
constexpr int POSITION_BITS = 16;
constexpr int TEXCOORD_BITS = 12;
constexpr int WIND_BITS = 8;

uint32_t GetU32(const char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

void PutU32(std::string& out, uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), 4);
}

// An accessor's values as they will be written: raw bytes of `count` elements of `stride`.
struct Packed {
  std::vector<uint8_t> bytes;
  size_t count = 0;
  size_t stride = 0;
  // The EXT_meshopt_compression filter the decoder undoes, null for none.
  const char* filter = nullptr;
};

// The source .glb: its JSON and its binary chunk.
struct Source {
  Json gltf;
  std::string_view bin;

  // The floats of accessor `a`, tightly packed as the glTF writer writes them.
  std::vector<float> Floats(const Json& a, int components) const {
    const Json& view = gltf["bufferViews"][a["bufferView"].get<size_t>()];
    const size_t offset = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
    std::vector<float> values(a["count"].get<size_t>() * components);
    std::memcpy(values.data(), bin.data() + offset, values.size() * sizeof(float));
    return values;
  }
  std::string_view Bytes(const Json& a, size_t size) const {
    const Json& view = gltf["bufferViews"][a["bufferView"].get<size_t>()];
    const size_t offset = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
    return bin.substr(offset, size);
  }
};

bool ParseGlb(std::string_view glb, Source* source, std::string* error) {
  if (glb.size() < 20 || GetU32(glb.data()) != GLB_MAGIC || GetU32(glb.data() + 16) != GLB_JSON) {
    *error = "not a .glb: its header is missing";
    return false;
  }
  const size_t jsonSize = GetU32(glb.data() + 12);
  if (jsonSize > glb.size() - 20) {
    *error = "not a .glb: its JSON chunk is longer than the file";
    return false;
  }
  source->gltf = Json::parse(glb.substr(20, jsonSize), nullptr, false);
  if (source->gltf.is_discarded()) {
    *error = "not a .glb: its JSON does not parse";
    return false;
  }
  const size_t binAt = 20 + jsonSize;
  if (binAt + 8 <= glb.size() && GetU32(glb.data() + binAt + 4) == GLB_BIN) {
    const size_t binSize = GetU32(glb.data() + binAt);
    if (binSize > glb.size() - binAt - 8) {
      *error = "not a .glb: its binary chunk is longer than the file";
      return false;
    }
    source->bin = glb.substr(binAt + 8, binSize);
  }
  return true;
}

template <typename T>
Packed PackedOf(const std::vector<T>& values, size_t count, size_t stride) {
  Packed packed{std::vector<uint8_t>(count * stride), count, stride};
  std::memcpy(packed.bytes.data(), values.data(),
              std::min(packed.bytes.size(), values.size() * sizeof(T)));
  return packed;
}

// Vertices a thread packs at a time: a large tree's attributes are packed on all threads.
constexpr size_t ELEMENT_PIECE = size_t{1} << 15;

// The elements of `packed` as values of T.
template <typename T>
T* ElementsOf(Packed& packed) {
  return reinterpret_cast<T*>(packed.bytes.data());
}

// Floats in meshopt's exponential filter as fixed point: one exponent for each component over the
// whole accessor, chosen so its largest magnitude takes `bits` of mantissa. A shared exponent packs
// like quantized integers (meshoptimizer 0.18's encoder shares one only within a vector); the
// decoder gives back floats, so readers need no scale.
Packed Exponential(const std::vector<float>& values, int components, int bits,
                   unsigned threads = 1) {
  const size_t count = values.size() / components;
  Packed packed{std::vector<uint8_t>(values.size() * sizeof(int32_t)), count,
                sizeof(float) * components, "EXPONENTIAL"};
  int32_t* out = ElementsOf<int32_t>(packed);
  for (int k = 0; k < components; ++k) {
    float largest = 0;
    for (size_t i = 0; i < count; ++i)
      largest = std::max(largest, std::fabs(values[i * components + k]));
    int exponent = 0;
    std::frexp(largest, &exponent);
    exponent = std::clamp(exponent - (bits - 1), -100, 100);
    host::ParallelPieces(count, ELEMENT_PIECE, threads, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        // In the filter's layout: a 24-bit signed mantissa below an 8-bit signed exponent.
        const long mantissa = std::lround(std::ldexp(values[i * components + k], -exponent));
        out[i * components + k] = static_cast<int32_t>(
            (static_cast<uint32_t>(exponent) << 24) | (static_cast<uint32_t>(mantissa) & 0xFFFFFF));
      }
    });
  }
  return packed;
}

// Where a mesh's positions go: q = (p - centre) / step, rounded, and back by the node's scale.
struct Quantization {
  std::array<float, 3> centre{0, 0, 0};
  float step = 1;
};

// Unit vectors (the first three of each `components`) in meshopt's 8-bit octahedral filter: two
// angles pack better than three bytes, and the decoder gives back normalized bytes.
Packed Octahedral(const std::vector<float>& values, int components, unsigned threads = 1) {
  const size_t count = values.size() / components;
  Packed packed{std::vector<uint8_t>(4 * count), count, 4, "OCTAHEDRAL"};
  host::ParallelPieces(count, ELEMENT_PIECE, threads, [&](size_t begin, size_t end) {
    std::vector<float> vectors(4 * (end - begin), 0.0f);
    for (size_t i = begin; i < end; ++i) {
      for (int k = 0; k < std::min(components, 4); ++k)
        vectors[4 * (i - begin) + k] = values[i * components + k];
    }
    meshopt_encodeFilterOct(&packed.bytes[4 * begin], end - begin, 4, 7, vectors.data());
  });
  return packed;
}

// The bounds of quantized positions (x, y, z and padding as 16-bit integers), in their accessor.
void SetQuantizedBounds(const Packed& positions, Json& accessor) {
  std::array<int, 3> min{32767, 32767, 32767}, max{-32767, -32767, -32767};
  for (size_t i = 0; i < positions.count; ++i) {
    int16_t v[3];
    std::memcpy(v, &positions.bytes[i * positions.stride], sizeof(v));
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min<int>(min[k], v[k]);
      max[k] = std::max<int>(max[k], v[k]);
    }
  }
  accessor["min"] = min;
  accessor["max"] = max;
}

Packed QuantizedPositions(const std::vector<float>& values, const Quantization& q, Json& accessor,
                          unsigned threads) {
  const size_t count = values.size() / 3;
  Packed packed{std::vector<uint8_t>(8 * count, 0), count, 8};
  int16_t* out = ElementsOf<int16_t>(packed);
  host::ParallelPieces(count, ELEMENT_PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      for (int k = 0; k < 3; ++k) {
        const float scaled = (values[3 * i + k] - q.centre[k]) / q.step;
        out[4 * i + k] = static_cast<int16_t>(std::clamp(std::lround(scaled), -32767L, 32767L));
      }
    }
  });
  SetQuantizedBounds(packed, accessor);
  return packed;
}

// A wind position moved into the quantized space, still floats, to a quantization step; a fourth
// component (the leaf's flutter weight) is kept.
Packed MovedPositions(std::vector<float> values, int components, const Quantization& q,
                      unsigned threads) {
  const size_t count = values.size() / components;
  host::ParallelPieces(count, ELEMENT_PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      for (int k = 0; k < 3; ++k) {
        float& v = values[i * components + k];
        v = (v - q.centre[k]) / q.step;
      }
    }
  });
  return Exponential(values, components, POSITION_BITS, threads);
}

// Texture coordinates in 0..1 as normalized 16-bit; others (bark repeats along its branch) as
// floats to 1/65536 of their size.
Packed TexCoords(const std::vector<float>& values, Json& accessor, unsigned threads = 1) {
  const size_t count = values.size() / 2;
  const bool unit =
      std::all_of(values.begin(), values.end(), [](float v) { return v >= 0 && v <= 1; });
  if (!unit) return Exponential(values, 2, TEXCOORD_BITS, threads);
  Packed packed{std::vector<uint8_t>(4 * count), count, 4};
  uint16_t* out = ElementsOf<uint16_t>(packed);
  host::ParallelPieces(values.size(), ELEMENT_PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      out[i] = static_cast<uint16_t>(std::lround(values[i] * 65535.0f));
  });
  accessor["componentType"] = GL_UNSIGNED_SHORT;
  accessor["normalized"] = true;
  return packed;
}

int ComponentsOf(const std::string& type) {
  static const std::map<std::string, int> components = {
      {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
  const auto it = components.find(type);
  return it == components.end() ? 0 : it->second;
}

size_t ComponentSize(int type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    default:
      return 4;
  }
}

// The accessor's values as they are, each element padded to 4 bytes.
Packed Unchanged(const Source& source, const Json& accessor) {
  const size_t count = accessor["count"].get<size_t>();
  const size_t size = ComponentsOf(accessor["type"]) * ComponentSize(accessor["componentType"]);
  const size_t stride = (size + 3) / 4 * 4;
  const std::string_view bytes = source.Bytes(accessor, count * size);
  Packed packed{std::vector<uint8_t>(count * stride, 0), count, stride};
  for (size_t i = 0; i < count; ++i)
    std::memcpy(&packed.bytes[i * stride], bytes.data() + i * size, size);
  return packed;
}

// The vertex attribute `name` of a mesh quantized by `q` (null: positions stay floats), packed
// on `threads`.
Packed VertexAttribute(const Source& source, const std::string& name, Json& accessor,
                       const Quantization* q, unsigned threads) {
  const bool floats = accessor["componentType"] == GL_FLOAT;
  const int components = ComponentsOf(accessor["type"]);
  if (!floats) return Unchanged(source, accessor);
  const std::vector<float> values = source.Floats(accessor, components);
  if (name == "POSITION" && q) {
    accessor["componentType"] = GL_SHORT;
    return QuantizedPositions(values, *q, accessor, threads);
  }
  if (name == "NORMAL" || name == WIND_DIRECTION) {
    accessor["componentType"] = GL_BYTE;
    accessor["normalized"] = true;
    return Octahedral(values, components, threads);
  }
  if (name == WIND_LEVEL_ALONG_PHASE) return Exponential(values, components, WIND_BITS, threads);
  if ((name == WIND_PIVOT || name == WIND_LEAF) && q) {
    return MovedPositions(values, components, *q, threads);
  }
  if (name == "TEXCOORD_0") return TexCoords(values, accessor, threads);
  return Unchanged(source, accessor);
}

// The mesh's quantization from the bounds of its positions.
Quantization QuantizationOf(const Json& gltf, const Json& mesh) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::array<float, 3> min{INF, INF, INF}, max{-INF, -INF, -INF};
  for (const Json& primitive : mesh["primitives"]) {
    const Json& a = gltf["accessors"][primitive["attributes"]["POSITION"].get<size_t>()];
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], a["min"][k].get<float>());
      max[k] = std::max(max[k], a["max"][k].get<float>());
    }
  }
  Quantization q;
  float half = 0;
  for (int k = 0; k < 3; ++k) {
    q.centre[k] = 0.5f * (min[k] + max[k]);
    half = std::max(half, 0.5f * (max[k] - min[k]));
  }
  q.step = half > 0 ? half / QMAX : 1.0f;
  return q;
}

// A view's bytes packed by meshoptimizer's codec, with what its bufferView says of them.
struct Encoded {
  std::vector<uint8_t> bytes;
  size_t count = 0;
  size_t stride = 0;
  const char* mode = "ATTRIBUTES";
  const char* filter = nullptr;
  int target = 0;
  bool vertex = false;
};

// The stream being written: the compressed bytes (buffer 0) and the size of the decoded views
// (the fallback buffer 1).
struct Output {
  std::string bin;
  size_t fallbackSize = 0;
  Json views = Json::array();

  void Align() { bin.resize((bin.size() + 3) / 4 * 4, '\0'); }

  size_t View(const Encoded& encoded) {
    Align();
    const size_t count = encoded.count, stride = encoded.stride;
    Json compression = {
        {"buffer", 0},          {"byteOffset", bin.size()}, {"byteLength", encoded.bytes.size()},
        {"byteStride", stride}, {"count", count},           {"mode", encoded.mode}};
    if (encoded.filter) compression["filter"] = encoded.filter;
    bin.append(reinterpret_cast<const char*>(encoded.bytes.data()), encoded.bytes.size());
    Json view = {{"buffer", 1}, {"byteOffset", fallbackSize}, {"byteLength", count * stride}};
    if (encoded.vertex) view["byteStride"] = stride;
    if (encoded.target) view["target"] = encoded.target;
    view["extensions"] = {{MESHOPT, std::move(compression)}};
    fallbackSize += (count * stride + 3) / 4 * 4;
    views.push_back(std::move(view));
    return views.size() - 1;
  }

  size_t Plain(std::string_view bytes) {
    Align();
    views.push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
    bin.append(bytes);
    return views.size() - 1;
  }
};

Encoded EncodedAttributes(const Packed& packed, int target) {
  Encoded encoded{
      std::vector<uint8_t>(meshopt_encodeVertexBufferBound(packed.count, packed.stride)),
      packed.count,
      packed.stride,
      "ATTRIBUTES",
      packed.filter,
      target,
      target != 0};
  encoded.bytes.resize(meshopt_encodeVertexBuffer(encoded.bytes.data(), encoded.bytes.size(),
                                                  packed.bytes.data(), packed.count,
                                                  packed.stride));
  return encoded;
}

std::vector<uint32_t> IndicesOf(const Source& source, const Json& accessor) {
  const size_t count = accessor["count"].get<size_t>();
  std::vector<uint32_t> indices(count);
  const size_t size = ComponentSize(accessor["componentType"]);
  const std::string_view bytes = source.Bytes(accessor, count * size);
  for (size_t i = 0; i < count; ++i) {
    if (size == 4) {
      std::memcpy(&indices[i], bytes.data() + 4 * i, 4);
    } else if (size == 2) {
      uint16_t v;
      std::memcpy(&v, bytes.data() + 2 * i, 2);
      indices[i] = v;
    } else {
      indices[i] = static_cast<uint8_t>(bytes[i]);
    }
  }
  return indices;
}

// Triangle indices into the accessor `accessor`, 16-bit when every index fits.
Encoded EncodedTriangles(const std::vector<uint32_t>& indices, Json& accessor) {
  const size_t count = indices.size();
  accessor["count"] = count;
  const uint32_t largest = indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
  const size_t stride = largest <= 0xFFFF ? 2 : 4;
  accessor["componentType"] = stride == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  Encoded encoded{std::vector<uint8_t>(meshopt_encodeIndexBufferBound(count, size_t{largest} + 1)),
                  count,
                  stride,
                  "TRIANGLES",
                  nullptr,
                  GL_ELEMENT_ARRAY_BUFFER,
                  false};
  encoded.bytes.resize(
      meshopt_encodeIndexBuffer(encoded.bytes.data(), encoded.bytes.size(), indices.data(), count));
  return encoded;
}

// The branch level of each vertex (the first of its wind's level, along and phase); empty without.
std::vector<float> LevelsOf(const Source& source, const std::optional<size_t>& accessor) {
  if (!accessor) return {};
  const Json& a = source.gltf["accessors"][*accessor];
  if (a["componentType"] != GL_FLOAT || ComponentsOf(a["type"]) != 3) return {};
  const std::vector<float> values = source.Floats(a, 3);
  std::vector<float> levels(values.size() / 3);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = values[3 * i];
  return levels;
}

// Triangles stably sorted by their level (the highest of their corners', roots below the trunk),
// with [level, triangles] for each level in ascending order: the first levels are one range.
Json SortByLevel(std::vector<uint32_t>& indices, const std::vector<float>& levels) {
  const size_t triangles = indices.size() / 3;
  std::vector<float> level(triangles);
  // A tree has a dozen levels: triangles counted by level, then each put after the levels below.
  std::map<float, size_t> counts;
  for (size_t t = 0; t < triangles; ++t) {
    level[t] =
        std::max({levels[indices[3 * t]], levels[indices[3 * t + 1]], levels[indices[3 * t + 2]]});
    ++counts[level[t]];
  }
  std::map<float, size_t> next;
  size_t start = 0;
  for (const auto& [value, count] : counts) {
    next[value] = start;
    start += count;
  }
  std::vector<uint32_t> sorted(indices.size());
  for (size_t t = 0; t < triangles; ++t)
    std::copy_n(&indices[3 * t], 3, &sorted[3 * next[level[t]]++]);
  indices = std::move(sorted);
  Json written = Json::array();
  for (const auto& [value, count] : counts) written.push_back({value, count});
  return written;
}

// The vertex cache's order a piece of triangles at a time, the pieces side by side: one pass
// over a large tree's mesh took a third of its stream's time. A cache holds a few dozen
// vertices, so pieces this large lose nothing to their seams; their size is fixed, so the
// order never depends on the threads. A piece is given only the span of vertex numbers it uses
// (narrow: the mesh is made tube by tube), or the whole mesh goes in one pass when the pieces'
// spans would add up to more than twice it.
constexpr size_t CACHE_PIECE_TRIANGLES = size_t{1} << 14;

void OptimizeVertexCache(std::vector<uint32_t>& indices, size_t vertices, unsigned threads) {
  const size_t piece = 3 * CACHE_PIECE_TRIANGLES;
  const size_t pieces = (indices.size() + piece - 1) / piece;
  std::vector<std::pair<uint32_t, uint32_t>> spans(pieces);
  size_t spanned = 0;
  for (size_t p = 0; p < pieces; ++p) {
    const auto begin = indices.begin() + static_cast<std::ptrdiff_t>(p * piece);
    const auto end = p + 1 == pieces ? indices.end() : begin + static_cast<std::ptrdiff_t>(piece);
    const auto [low, high] = std::minmax_element(begin, end);
    spans[p] = {*low, *high};
    spanned += size_t{*high} - *low + 1;
  }
  if (pieces <= 1 || spanned > 2 * vertices) {
    meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), vertices);
    return;
  }
  host::ParallelFor(pieces, threads, [&](size_t p) {
    uint32_t* begin = indices.data() + p * piece;
    const size_t count = std::min(piece, indices.size() - p * piece);
    const auto [first, last] = spans[p];
    std::vector<uint32_t> local(begin, begin + count);
    for (uint32_t& i : local) i -= first;
    meshopt_optimizeVertexCache(begin, local.data(), count, size_t{last} - first + 1);
    for (size_t i = 0; i < count; ++i) begin[i] += first;
  });
}

// Old vertex to new for a mesh of `vertices` and triangles `indices` (put in the vertex cache's
// order, by level when `levels` has each vertex's, and renumbered here); empty when `indices` are
// no triangles. Triangles that revisit recent vertices, and vertices in the order they are first
// used, pack into far fewer bytes: the same surface. `levelTriangles` gets SortByLevel's counts.
std::vector<uint32_t> FetchOrder(std::vector<uint32_t>& indices, size_t vertices,
                                 const std::vector<float>& levels, unsigned threads,
                                 Json* levelTriangles) {
  if (indices.empty() || indices.size() % 3 != 0) return {};
  OptimizeVertexCache(indices, vertices, threads);
  if (levels.size() == vertices) *levelTriangles = SortByLevel(indices, levels);
  std::vector<uint32_t> remap(vertices);
  size_t next =
      meshopt_optimizeVertexFetchRemap(remap.data(), indices.data(), indices.size(), vertices);
  // Vertices no triangle uses (a tube's unused ends) go last, so the accessors keep their count
  // and bounds.
  for (uint32_t& to : remap) {
    if (to == ~0u) to = static_cast<uint32_t>(next++);
  }
  meshopt_remapIndexBuffer(indices.data(), indices.data(), indices.size(), remap.data());
  return remap;
}

// The most vertices a chunk of a mesh holds: its indices fit in 16 bits, and its views are
// packed (and unpacked by the page) beside the other chunks'.
constexpr size_t CHUNK_VERTICES = size_t{1} << 16;

// A piece of a primitive's triangles, in their order: the primitive's vertices it uses, in the
// order it first uses them, and its triangles' corners numbered among them.
struct Chunk {
  std::vector<uint32_t> vertices;
  std::vector<uint32_t> corners;
};

// The triangles `indices` (of `vertices`) in chunks of at most `limit` vertices, each chunk
// taking triangles until the next would not fit. A vertex on a seam is in both chunks.
std::vector<Chunk> Chunked(const std::vector<uint32_t>& indices, size_t vertices, size_t limit) {
  constexpr uint32_t NONE = ~0u;
  std::vector<uint32_t> owner(vertices, NONE), local(vertices);
  std::vector<Chunk> chunks(1);
  for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
    size_t fresh = 0;
    for (size_t k = 0; k < 3; ++k) fresh += owner[indices[t + k]] != chunks.size() - 1;
    if (chunks.back().vertices.size() + fresh > limit) chunks.emplace_back();
    Chunk& chunk = chunks.back();
    const auto current = static_cast<uint32_t>(chunks.size() - 1);
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t v = indices[t + k];
      if (owner[v] != current) {
        owner[v] = current;
        local[v] = static_cast<uint32_t>(chunk.vertices.size());
        chunk.vertices.push_back(v);
      }
      chunk.corners.push_back(local[v]);
    }
  }
  return chunks;
}

// The elements `vertices` of `whole`, in that order.
Packed Gathered(const Packed& whole, const std::vector<uint32_t>& vertices) {
  Packed part{std::vector<uint8_t>(vertices.size() * whole.stride), vertices.size(), whole.stride,
              whole.filter};
  for (size_t i = 0; i < vertices.size(); ++i) {
    std::memcpy(&part.bytes[i * whole.stride], &whole.bytes[size_t{vertices[i]} * whole.stride],
                whole.stride);
  }
  return part;
}

void Reorder(Packed& packed, const std::vector<uint32_t>& remap) {
  if (remap.empty()) return;
  std::vector<uint8_t> moved(packed.bytes.size());
  meshopt_remapVertexBuffer(moved.data(), packed.bytes.data(), packed.count, packed.stride,
                            remap.data());
  packed.bytes = std::move(moved);
}

// The meshes each node places, and whether any of them is placed by instances or a skin.
struct MeshUse {
  std::vector<size_t> nodes;
  bool sharedPlacement = false;
};

std::vector<MeshUse> MeshUses(const Json& gltf) {
  std::vector<MeshUse> uses(gltf.value("meshes", Json::array()).size());
  const Json& nodes = gltf["nodes"];
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (!nodes[n].contains("mesh")) continue;
    MeshUse& use = uses[nodes[n]["mesh"].get<size_t>()];
    use.nodes.push_back(n);
    const bool instanced =
        nodes[n].contains("extensions") && nodes[n]["extensions"].contains(GPU_INSTANCING);
    use.sharedPlacement = use.sharedPlacement || instanced || nodes[n].contains("skin");
  }
  return uses;
}

// Moves mesh `mesh` from its node to a new child that scales the quantized positions back.
void AddDequantizingNode(Json& gltf, size_t node, size_t mesh, const Quantization& q) {
  Json& parent = gltf["nodes"][node];
  Json child = {{"name", parent.value("name", std::string("mesh")) + "_quantized"},
                {"mesh", mesh},
                {"translation", q.centre},
                {"scale", {q.step, q.step, q.step}}};
  parent.erase("mesh");
  parent["children"].push_back(gltf["nodes"].size());
  gltf["nodes"].push_back(std::move(child));
}

// Removes the accessors `dropped` (no longer named) and renumbers the references to the rest.
void RemoveAccessors(Json& gltf, const std::vector<size_t>& dropped) {
  if (dropped.empty()) return;
  std::vector<size_t> renumbered(gltf["accessors"].size());
  Json kept = Json::array();
  for (size_t a = 0; a < renumbered.size(); ++a) {
    if (std::find(dropped.begin(), dropped.end(), a) != dropped.end()) continue;
    renumbered[a] = kept.size();
    kept.push_back(std::move(gltf["accessors"][a]));
  }
  gltf["accessors"] = std::move(kept);
  auto renumber = [&](Json& reference) { reference = renumbered[reference.get<size_t>()]; };
  for (Json& mesh : gltf["meshes"]) {
    for (Json& primitive : mesh["primitives"]) {
      for (auto& [name, value] : primitive["attributes"].items()) renumber(value);
      if (primitive.contains("indices")) renumber(primitive["indices"]);
    }
  }
  for (Json& node : gltf["nodes"]) {
    if (!node.contains("extensions") || !node["extensions"].contains(GPU_INSTANCING)) continue;
    for (auto& [name, value] : node["extensions"][GPU_INSTANCING]["attributes"].items())
      renumber(value);
  }
  if (gltf.contains("skins")) {
    for (Json& skin : gltf["skins"]) {
      if (skin.contains("inverseBindMatrices")) renumber(skin["inverseBindMatrices"]);
    }
  }
}

// Keeps the entries of `list` that `used` marks and renumbers the references `each` visits.
template <typename Visit>
void Prune(Json& gltf, const char* list, const std::vector<bool>& used, Visit each) {
  std::vector<size_t> renumbered(used.size());
  Json kept = Json::array();
  for (size_t i = 0; i < used.size(); ++i) {
    renumbered[i] = kept.size();
    if (used[i]) kept.push_back(std::move(gltf[list][i]));
  }
  gltf[list] = std::move(kept);
  each([&](Json& reference) { reference = renumbered[reference.get<size_t>()]; });
}

// The texture references of the materials.
template <typename Visit>
void MaterialTextures(Json& gltf, Visit visit) {
  for (Json& material : gltf["materials"]) {
    for (auto& [key, value] : material.items()) {
      if (value.is_object() && value.contains("index")) visit(value["index"]);
    }
    if (material.contains("pbrMetallicRoughness")) {
      for (auto& [key, value] : material["pbrMetallicRoughness"].items()) {
        if (value.is_object() && value.contains("index")) visit(value["index"]);
      }
    }
  }
}

// The materials the view draws as leaves, with their own texture: those of meshes placed by
// instances or by more than one node, of merged leaves, or named for a leaf. The view draws
// every other mesh with its own bark.
std::vector<bool> LeafMaterials(const Json& gltf) {
  std::vector<bool> leaf(gltf["materials"].size(), false);
  const std::vector<MeshUse> uses = MeshUses(gltf);
  for (size_t m = 0; m < uses.size(); ++m) {
    const Json& mesh = gltf["meshes"][m];
    const bool leaves = uses[m].nodes.size() > 1 || uses[m].sharedPlacement ||
                        mesh.value("extras", Json::object()).contains("sylvekLeafVertices");
    for (const Json& primitive : mesh["primitives"]) {
      if (!primitive.contains("material")) continue;
      const size_t material = primitive["material"].get<size_t>();
      if (material >= leaf.size()) continue;
      std::string name = gltf["materials"][material].value("name", std::string());
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      leaf[material] = leaf[material] || leaves || name.find("leaf") != std::string::npos;
    }
  }
  return leaf;
}

// The view draws no normal map (without one no reader asks for the tangents left out), and its
// own bark: of the bark's textures only the colour stays, the one that makes its UVs used for a
// reader (and keeps its texture transform used). The textures, samplers and images nothing uses
// any more go too.
void DropUnreadTextures(Json& gltf) {
  if (!gltf.contains("materials") || !gltf.contains("textures")) return;
  const std::vector<bool> leaf = LeafMaterials(gltf);
  for (size_t m = 0; m < leaf.size(); ++m) {
    Json& material = gltf["materials"][m];
    material.erase("normalTexture");
    if (leaf[m]) continue;
    for (const char* name : {"occlusionTexture", "emissiveTexture"}) material.erase(name);
    if (material.contains("pbrMetallicRoughness"))
      material["pbrMetallicRoughness"].erase("metallicRoughnessTexture");
  }
  std::vector<bool> usedTextures(gltf["textures"].size(), false);
  MaterialTextures(gltf, [&](Json& r) { usedTextures[r.get<size_t>()] = true; });
  Prune(gltf, "textures", usedTextures, [&](auto renumber) { MaterialTextures(gltf, renumber); });
  const auto prunedFrom = [&](const char* list, const char* key) {
    if (!gltf.contains(list)) return;
    std::vector<bool> used(gltf[list].size(), false);
    for (Json& texture : gltf["textures"]) {
      if (texture.contains(key)) used[texture[key].get<size_t>()] = true;
    }
    Prune(gltf, list, used, [&](auto renumber) {
      for (Json& texture : gltf["textures"]) {
        if (texture.contains(key)) renumber(texture[key]);
      }
    });
  };
  prunedFrom("images", "source");
  prunedFrom("samplers", "sampler");
  for (const char* list : {"textures", "images", "samplers"}) {
    if (gltf.contains(list) && gltf[list].empty()) gltf.erase(list);
  }
}

// `instanced`: the stream draws leaves by instances the source did not have.
void AddExtensions(Json& gltf, bool instanced) {
  Json used = gltf.value("extensionsUsed", Json::array());
  Json required = gltf.value("extensionsRequired", Json::array());
  std::vector<const char*> names = {MESHOPT, QUANTIZATION};
  if (instanced) names.push_back(GPU_INSTANCING);
  for (const char* name : names) {
    if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
    if (std::find(required.begin(), required.end(), name) == required.end())
      required.push_back(name);
  }
  gltf["extensionsUsed"] = std::move(used);
  gltf["extensionsRequired"] = std::move(required);
}

// The wind attributes every vertex of a leaf shares: they become the leaf instance's.
constexpr std::array<const char*, 3> BRANCH_WIND = {WIND_LEVEL_ALONG_PHASE, WIND_PIVOT,
                                                    WIND_DIRECTION};

// The values of `values` (`components` each) of every leaf's first vertex; empty unless all
// `leafVertices` of each leaf carry the same.
std::vector<float> PerLeaf(const std::vector<float>& values, int components, size_t leafVertices) {
  const size_t stride = components * leafVertices;
  std::vector<float> first;
  for (size_t at = 0; at < values.size(); at += stride) {
    for (size_t i = at; i < at + stride; ++i) {
      if (values[i] != values[at + (i - at) % components]) return {};
    }
    first.insert(first.end(), values.begin() + at, values.begin() + at + components);
  }
  return first;
}

// Whether leaf `leaf`'s `values` are the first leaf's, placed by `placement` (points), turned
// by it (`turned`: unit vectors) or as they are; within `tolerance`.
bool CopyOfFirst(const std::vector<float>& values, int components, size_t leafVertices,
                 LeafPlacement placement, size_t leaf, const std::vector<float>& firstPoints,
                 bool turned, float tolerance) {
  if (turned) placement = {{0, 0, 0}, placement.rotation, 1};
  for (size_t v = 0; v < leafVertices; ++v) {
    const float* value = &values[(leaf * leafVertices + v) * components];
    const std::array<float, 3> expected =
        firstPoints.empty()
            ? std::array<float, 3>{values[v * components], values[v * components + 1],
                                   values[v * components + 2]}
            : Placed(placement, &firstPoints[3 * v]);
    for (int k = 0; k < std::min(components, 3); ++k) {
      if (!(std::fabs(value[k] - expected[k]) <= tolerance)) return false;
    }
    if (components == 4 && value[3] != values[v * components + 3]) return false;
  }
  return true;
}

// The same for every leaf, checked on `threads` threads.
bool CopiesOfFirst(const std::vector<float>& values, int components, size_t leafVertices,
                   const LeafCopies& copies, const std::vector<float>& firstPoints, bool turned,
                   float tolerance, unsigned threads) {
  return host::ParallelAll(copies.placements.size(), LEAF_PIECE, threads, [&](size_t leaf) {
    return CopyOfFirst(values, components, leafVertices, copies.placements[leaf], leaf, firstPoints,
                       turned, tolerance);
  });
}

// The first leaf's `values`, points moved by `centre` (null: as they are).
std::vector<float> FirstLeaf(const std::vector<float>& values, int components, size_t leafVertices,
                             const std::array<float, 3>* centre) {
  std::vector<float> first(values.begin(), values.begin() + components * leafVertices);
  if (centre) {
    for (size_t v = 0; v < leafVertices; ++v) {
      for (int k = 0; k < 3; ++k) first[v * components + k] -= (*centre)[k];
    }
  }
  return first;
}

// The leaf placements' translations, rotations and scales as rows of 3, 4 and 3 floats.
std::array<std::vector<float>, 3> PlacementColumns(const std::vector<LeafPlacement>& placements) {
  std::array<std::vector<float>, 3> columns;
  for (const LeafPlacement& p : placements) {
    columns[0].insert(columns[0].end(), p.translation.begin(), p.translation.end());
    columns[1].insert(columns[1].end(), p.rotation.begin(), p.rotation.end());
    columns[2].insert(columns[2].end(), {p.scale, p.scale, p.scale});
  }
  return columns;
}

// What the stream writes for the merged leaves: the accessors made and the ones they replace.
struct LeafRewrite {
  Json attributes = Json::object();
  Json instances = Json::object();
  struct Made {
    Json accessor;
    Encoded encoded;
  };
  std::vector<Made> accessors;
  Json indexAccessor = {{"type", "SCALAR"}};
  Encoded indices;
};

// A merged leaf mesh (the wind's, `sylvekLeafVertices` in its extras) as one leaf drawn by an
// EXT_mesh_gpu_instancing block: a few hundred bytes a leaf less and one leaf's vertices on the
// card. The branch's wind values go with each instance; the leaf's own pivot and flutter stay on
// the prototype's vertices. False, with nothing changed, when the leaves are not copies of one.
bool InstancedLeaves(const Source& source, const Json& gltf, const Json& primitive,
                     size_t leafVertices, unsigned threads, LeafRewrite* rewrite) {
  const Json& attributes = primitive["attributes"];
  if (!attributes.contains("POSITION") || !primitive.contains("indices")) return false;
  auto floats = [&](const std::string& name) {
    const Json& a = gltf["accessors"][attributes[name].get<size_t>()];
    return source.Floats(a, ComponentsOf(a["type"]));
  };
  for (auto& [name, value] : attributes.items()) {
    if (gltf["accessors"][value.get<size_t>()]["componentType"] != GL_FLOAT) return false;
  }
  const Quantization q = QuantizationOf(gltf, {{"primitives", {primitive}}});
  const float tolerance = q.step;
  const std::vector<float> positions = floats("POSITION");
  const LeafCopies copies = LeafCopiesOf(positions, leafVertices, tolerance, threads);
  if (copies.placements.empty()) return false;
  const size_t leaves = copies.placements.size();

  std::vector<uint32_t> indices =
      IndicesOf(source, gltf["accessors"][primitive["indices"].get<size_t>()]);
  if (indices.size() % leaves != 0) return false;
  const size_t perLeaf = indices.size() / leaves;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] != indices[i % perLeaf] + (i / perLeaf) * leafVertices) return false;
  }
  indices.resize(perLeaf);
  rewrite->indices = EncodedTriangles(indices, rewrite->indexAccessor);

  auto vertexAttribute = [&](const char* name, Packed packed, Json accessor) {
    accessor["count"] = leafVertices;
    rewrite->attributes[name] = rewrite->accessors.size();
    rewrite->accessors.push_back({std::move(accessor), EncodedAttributes(packed, GL_ARRAY_BUFFER)});
  };
  auto instanceAttribute = [&](const std::string& name, const std::vector<float>& values,
                               int components, int bits) {
    rewrite->instances[name] = rewrite->accessors.size();
    Json accessor = {{"componentType", GL_FLOAT},
                     {"count", leaves},
                     {"type", components == 4 ? "VEC4" : "VEC3"}};
    rewrite->accessors.push_back(
        {std::move(accessor), EncodedAttributes(Exponential(values, components, bits), 0)});
  };
  for (auto& [name, value] : attributes.items()) {
    const Json& a = gltf["accessors"][value.get<size_t>()];
    const int components = ComponentsOf(a["type"]);
    const std::vector<float> values = floats(name);
    Json accessor = {{"componentType", GL_FLOAT}, {"type", a["type"]}};
    if (name == "POSITION") {
      std::array<float, 3> min = {copies.prototype[0], copies.prototype[1], copies.prototype[2]};
      std::array<float, 3> max = min;
      for (size_t v = 0; v < leafVertices; ++v) {
        for (int k = 0; k < 3; ++k) {
          min[k] = std::min(min[k], copies.prototype[3 * v + k]);
          max[k] = std::max(max[k], copies.prototype[3 * v + k]);
        }
      }
      accessor["min"] = min;
      accessor["max"] = max;
      vertexAttribute("POSITION", PackedOf(copies.prototype, leafVertices, 12), accessor);
    } else if (name == "NORMAL") {
      const std::vector<float> first = FirstLeaf(values, 3, leafVertices, nullptr);
      if (!CopiesOfFirst(values, 3, leafVertices, copies, first, true, 0.02f, threads))
        return false;
      accessor["componentType"] = GL_BYTE;
      accessor["normalized"] = true;
      vertexAttribute("NORMAL", Octahedral(first, 3), accessor);
    } else if (name == "TEXCOORD_0") {
      if (!CopiesOfFirst(values, 2, leafVertices, copies, {}, false, 0, threads)) return false;
      const std::vector<float> first = FirstLeaf(values, 2, leafVertices, nullptr);
      Packed packed = TexCoords(first, accessor);  // sets the accessor's component type
      vertexAttribute("TEXCOORD_0", std::move(packed), accessor);
    } else if (name == WIND_LEAF && components == 4) {
      std::vector<float> first = FirstLeaf(values, 4, leafVertices, &copies.centre);
      std::vector<float> points;
      for (size_t v = 0; v < leafVertices; ++v)
        points.insert(points.end(), &first[4 * v], &first[4 * v + 3]);
      if (!CopiesOfFirst(values, 4, leafVertices, copies, points, false, tolerance, threads)) {
        return false;
      }
      vertexAttribute(WIND_LEAF, Exponential(first, 4, POSITION_BITS), accessor);
    } else if (std::find(BRANCH_WIND.begin(), BRANCH_WIND.end(), name) != BRANCH_WIND.end() &&
               components == 3) {
      const std::vector<float> each = PerLeaf(values, 3, leafVertices);
      if (each.empty()) return false;
      instanceAttribute(name, each, 3, name == WIND_PIVOT ? POSITION_BITS : WIND_BITS);
    } else {
      return false;
    }
  }
  const auto [translations, rotations, scales] = PlacementColumns(copies.placements);
  instanceAttribute("TRANSLATION", translations, 3, POSITION_BITS);
  instanceAttribute("ROTATION", rotations, 4, POSITION_BITS);
  instanceAttribute("SCALE", scales, 3, POSITION_BITS);
  return true;
}

// Writes `leaves` in place of the merged leaf mesh `mesh` that node `node` places.
void ApplyLeafRewrite(Json& gltf, Output& out, LeafRewrite& leaves, size_t mesh, size_t node,
                      std::vector<bool>& rewritten, std::vector<size_t>& dropped) {
  Json& primitive = gltf["meshes"][mesh]["primitives"][0];
  for (auto& [name, value] : primitive["attributes"].items())
    dropped.push_back(value.get<size_t>());
  dropped.push_back(primitive["indices"].get<size_t>());
  for (size_t a : dropped) rewritten[a] = true;
  const size_t first = gltf["accessors"].size();
  for (LeafRewrite::Made& made : leaves.accessors) {
    made.accessor["bufferView"] = out.View(made.encoded);
    gltf["accessors"].push_back(std::move(made.accessor));
    rewritten.push_back(true);
  }
  leaves.indexAccessor["bufferView"] = out.View(leaves.indices);
  primitive["indices"] = gltf["accessors"].size();
  gltf["accessors"].push_back(std::move(leaves.indexAccessor));
  rewritten.push_back(true);
  for (auto& [name, value] : leaves.attributes.items()) value = first + value.get<size_t>();
  for (auto& [name, value] : leaves.instances.items()) value = first + value.get<size_t>();
  primitive["attributes"] = std::move(leaves.attributes);
  gltf["nodes"][node]["extensions"][GPU_INSTANCING] = {{"attributes", std::move(leaves.instances)}};
  gltf["meshes"][mesh]["extras"].erase("sylvekLeafVertices");
}

// What a mesh becomes in the stream, made apart from the others: its views' bytes in the order
// they are written.
struct MeshRewrite {
  bool quantized = false;
  size_t leafVertices = 0;
  // The accessor of each primitive's wind levels, read before the wind is dropped.
  std::vector<std::optional<size_t>> levelAccessors;
  bool instanced = false;
  LeafRewrite leaves;
  Quantization q;
  // The accessors made for the chunks after a split primitive's first, appended after the rest.
  std::vector<Json> added;
  struct View {
    // An accessor of the source, or (`added`) one of `added`.
    size_t accessor = 0;
    bool added = false;
    Encoded encoded;
  };
  // The views in the order they go in the buffer.
  std::vector<View> views;
  // A primitive split into chunks: the first keeps the primitive's accessors; chunk c > 0 has
  // its attributes' (in `names` order) and then its indices' at added[firstAdded + (c - 1) *
  // (names.size() + 1)] onward.
  struct Split {
    size_t primitive = 0;
    size_t chunks = 0;
    size_t firstAdded = 0;
    std::vector<std::string> names;
  };
  std::vector<Split> splits;
  Json levelTriangles;
};

// Primitive `p` of a large mesh (`indices` in their drawn order, old vertex to new in `remap`)
// as chunks of CHUNK_VERTICES: its attributes are made whole once, then each chunk's gathered
// and packed, all chunks' side by side.
void RewriteChunked(const Source& source, Json& gltf, const Json& primitive, size_t p,
                    const std::vector<uint32_t>& indices, const std::vector<uint32_t>& remap,
                    size_t vertices, unsigned threads, MeshRewrite& made) {
  std::vector<Chunk> chunks = Chunked(indices, vertices, CHUNK_VERTICES);
  // The chunks gather the attributes in the source's order: no whole copy in the new one.
  std::vector<uint32_t> oldOf(vertices);
  for (size_t v = 0; v < vertices; ++v) oldOf[remap[v]] = static_cast<uint32_t>(v);
  host::ParallelFor(chunks.size(), threads, [&](size_t c) {
    for (uint32_t& v : chunks[c].vertices) v = oldOf[v];
  });
  MeshRewrite::Split split{p, chunks.size(), made.added.size(), {}};
  std::vector<size_t> accessors;
  for (auto& [name, value] : primitive["attributes"].items()) {
    split.names.push_back(name);
    accessors.push_back(value.get<size_t>());
  }
  accessors.push_back(primitive["indices"].get<size_t>());
  const size_t attributes = split.names.size();
  std::vector<Packed> whole(attributes);
  host::ParallelFor(attributes, threads, [&](size_t i) {
    Json& accessor = gltf.at("accessors").at(accessors[i]);
    whole[i] = VertexAttribute(source, split.names[i], accessor, &made.q, threads);
    // Only the positions' bounds are needed, and each chunk has its own.
    if (split.names[i] != "POSITION") {
      accessor.erase("min");
      accessor.erase("max");
    }
  });
  for (size_t c = 1; c < chunks.size(); ++c) {
    for (size_t a : accessors) made.added.push_back(gltf["accessors"][a]);
  }
  const size_t firstView = made.views.size();
  for (size_t c = 0; c < chunks.size(); ++c) {
    for (size_t i = 0; i <= attributes; ++i) {
      if (c == 0) {
        made.views.push_back({accessors[i], false, {}});
      } else {
        made.views.push_back({split.firstAdded + (c - 1) * (attributes + 1) + i, true, {}});
      }
    }
  }
  host::ParallelFor(made.views.size() - firstView, threads, [&](size_t k) {
    MeshRewrite::View& view = made.views[firstView + k];
    Json& accessor =
        view.added ? made.added[view.accessor] : gltf.at("accessors").at(view.accessor);
    const Chunk& chunk = chunks[k / (attributes + 1)];
    const size_t i = k % (attributes + 1);
    if (i == attributes) {
      view.encoded = EncodedTriangles(chunk.corners, accessor);
      return;
    }
    const Packed part = Gathered(whole[i], chunk.vertices);
    accessor["count"] = part.count;
    if (split.names[i] == "POSITION") SetQuantizedBounds(part, accessor);
    view.encoded = EncodedAttributes(part, GL_ARRAY_BUFFER);
  });
  made.splits.push_back(std::move(split));
}

// The mesh's primitives with each split one in its chunks, whose added accessors start at
// `base` in the file.
void SplitPrimitives(Json& mesh, const MeshRewrite& made, size_t base) {
  if (made.splits.empty()) return;
  Json primitives = Json::array();
  auto split = made.splits.begin();
  for (size_t p = 0; p < mesh["primitives"].size(); ++p) {
    Json& primitive = mesh["primitives"][p];
    if (split == made.splits.end() || split->primitive != p) {
      primitives.push_back(std::move(primitive));
      continue;
    }
    const Json first = primitive;
    primitives.push_back(std::move(primitive));
    for (size_t c = 1; c < split->chunks; ++c) {
      Json chunk = first;
      size_t at = base + split->firstAdded + (c - 1) * (split->names.size() + 1);
      for (const std::string& name : split->names) chunk["attributes"][name] = at++;
      chunk["indices"] = at;
      primitives.push_back(std::move(chunk));
    }
    ++split;
  }
  mesh["primitives"] = std::move(primitives);
}

// The heavy part of a mesh's rewrite: reads `source` and changes only the mesh's own accessors
// in `gltf`, so meshes can be made at the same time.
void RewriteMesh(const Source& source, Json& gltf, const Json& mesh, unsigned threads,
                 MeshRewrite& made) {
  const Json& accessors = std::as_const(gltf)["accessors"];
  if (made.quantized && made.leafVertices > 0 && mesh["primitives"].size() == 1 &&
      InstancedLeaves(source, gltf, mesh["primitives"][0], made.leafVertices, threads,
                      &made.leaves)) {
    made.instanced = true;
    return;
  }
  made.q = made.quantized ? QuantizationOf(gltf, mesh) : Quantization{};
  for (size_t p = 0; p < mesh["primitives"].size(); ++p) {
    const Json& primitive = mesh["primitives"][p];
    std::vector<uint32_t> indices, remap;
    if (primitive.contains("indices")) {
      indices = IndicesOf(source, accessors[primitive["indices"].get<size_t>()]);
      // Merged leaves keep their order: the view tints them leaf by leaf.
      const size_t vertices = accessors[primitive["attributes"]["POSITION"].get<size_t>()]["count"];
      if (made.leafVertices == 0) {
        remap = FetchOrder(indices, vertices, LevelsOf(source, made.levelAccessors[p]), threads,
                           &made.levelTriangles);
      }
      if (made.quantized && !remap.empty() && vertices > CHUNK_VERTICES) {
        RewriteChunked(source, gltf, primitive, p, indices, remap, vertices, threads, made);
        continue;
      }
    }
    const size_t first = made.views.size();
    std::vector<std::string> names;
    for (auto& [name, value] : primitive["attributes"].items()) {
      names.push_back(name);
      made.views.push_back({value.get<size_t>(), false, {}});
    }
    if (primitive.contains("indices"))
      made.views.push_back({primitive["indices"].get<size_t>(), false, {}});
    // Each attribute and the indices packed at once: none reads another's.
    host::ParallelFor(made.views.size() - first, threads, [&](size_t i) {
      Encoded& encoded = made.views[first + i].encoded;
      Json& accessor = gltf.at("accessors").at(made.views[first + i].accessor);
      if (i == names.size()) {
        encoded = EncodedTriangles(indices, accessor);
        return;
      }
      Packed packed =
          VertexAttribute(source, names[i], accessor, made.quantized ? &made.q : nullptr, threads);
      Reorder(packed, remap);
      encoded = EncodedAttributes(packed, GL_ARRAY_BUFFER);
    });
  }
}

}  // namespace

bool ViewStreamOf(std::string_view glb, const ViewStreamOptions& options, std::string* stream,
                  std::string* error) {
  Source source;
  if (!ParseGlb(glb, &source, error)) return false;
  Json gltf = source.gltf;
  Output out;
  std::vector<bool> rewritten(gltf.value("accessors", Json::array()).size(), false);
  auto place = [&](size_t index, size_t view) {
    gltf["accessors"][index]["bufferView"] = view;
    gltf["accessors"][index].erase("byteOffset");
    rewritten[index] = true;
  };
  const std::vector<MeshUse> uses = MeshUses(gltf);
  std::vector<size_t> dropped;
  std::vector<MeshRewrite> meshes(uses.size());
  for (size_t m = 0; m < uses.size(); ++m) {
    Json& mesh = gltf["meshes"][m];
    MeshRewrite& made = meshes[m];
    made.quantized = uses[m].nodes.size() == 1 && !uses[m].sharedPlacement;
    made.leafVertices = mesh.value("extras", Json::object()).value("sylvekLeafVertices", size_t{0});
    for (Json& primitive : mesh["primitives"]) {
      const Json& attributes = primitive["attributes"];
      made.levelAccessors.push_back(
          attributes.contains(WIND_LEVEL_ALONG_PHASE)
              ? std::optional<size_t>(attributes[WIND_LEVEL_ALONG_PHASE].get<size_t>())
              : std::nullopt);
      // The view lights with its own materials, tints its own leaves and reads no normal map:
      // no tangents, no colours; a still view reads no wind.
      std::vector<std::string> unused = {"TANGENT", "COLOR_0"};
      if (!options.wind) {
        unused.insert(unused.end(),
                      {WIND_LEVEL_ALONG_PHASE, WIND_PIVOT, WIND_DIRECTION, WIND_LEAF});
      }
      for (const std::string& name : unused) {
        if (!primitive["attributes"].contains(name)) continue;
        dropped.push_back(primitive["attributes"][name].get<size_t>());
        rewritten[dropped.back()] = true;
        primitive["attributes"].erase(name);
      }
    }
  }
  // The meshes made at once (a tree's branches beside its leaves), then written in order; one
  // at a time should primitives share an accessor, which the writer never does.
  std::vector<int> readers(rewritten.size(), 0);
  bool shared = false;
  auto read = [&](const Json& reference) {
    const size_t a = reference.get<size_t>();
    if (a < readers.size()) shared = shared || ++readers[a] > 1;
  };
  for (size_t m = 0; m < meshes.size(); ++m) {
    for (const Json& primitive : std::as_const(gltf)["meshes"][m]["primitives"]) {
      for (const auto& [name, value] : primitive["attributes"].items()) read(value);
      if (primitive.contains("indices")) read(primitive["indices"]);
    }
  }
  const unsigned threads = shared ? 1 : host::ThreadCount(options.threads);
  host::ParallelFor(meshes.size(), threads, [&](size_t m) {
    RewriteMesh(source, gltf, std::as_const(gltf)["meshes"][m], threads, meshes[m]);
  });
  bool instanced = false;
  for (size_t m = 0; m < meshes.size(); ++m) {
    MeshRewrite& made = meshes[m];
    if (made.instanced) {
      ApplyLeafRewrite(gltf, out, made.leaves, m, uses[m].nodes.front(), rewritten, dropped);
      instanced = true;
      continue;
    }
    const size_t base = gltf["accessors"].size();
    for (Json& accessor : made.added) {
      gltf["accessors"].push_back(std::move(accessor));
      rewritten.push_back(true);
    }
    for (const MeshRewrite::View& view : made.views)
      place(view.added ? base + view.accessor : view.accessor, out.View(view.encoded));
    Json& mesh = gltf["meshes"][m];
    // The counts are of the one primitive's triangles, its chunks' in order.
    if (!made.levelTriangles.is_null() && mesh["primitives"].size() == 1)
      mesh["extras"]["sylvekLevelTriangles"] = std::move(made.levelTriangles);
    SplitPrimitives(mesh, made, base);
    if (made.quantized) AddDequantizingNode(gltf, uses[m].nodes.front(), m, made.q);
  }
  for (Json& node : gltf["nodes"]) {
    if (!node.contains("extensions") || !node["extensions"].contains(GPU_INSTANCING)) continue;
    for (auto& [name, value] : node["extensions"][GPU_INSTANCING]["attributes"].items()) {
      const size_t index = value.get<size_t>();
      if (rewritten[index]) continue;  // the leaves' placements, made above
      place(index, out.View(EncodedAttributes(Unchanged(source, gltf["accessors"][index]), 0)));
    }
  }
  DropUnreadTextures(gltf);
  // Everything else (images, bind matrices) as it was, each of its views once.
  std::map<size_t, size_t> plainViews;
  auto plain = [&](size_t view) {
    if (!plainViews.contains(view)) {
      const Json& v = source.gltf["bufferViews"][view];
      plainViews[view] = out.Plain(
          source.bin.substr(v.value("byteOffset", size_t{0}), v["byteLength"].get<size_t>()));
    }
    return plainViews[view];
  };
  for (size_t a = 0; a < rewritten.size(); ++a) {
    Json& accessor = gltf["accessors"][a];
    if (!rewritten[a] && accessor.contains("bufferView"))
      accessor["bufferView"] = plain(accessor["bufferView"]);
  }
  if (gltf.contains("images")) {
    for (Json& image : gltf["images"]) {
      if (image.contains("bufferView")) image["bufferView"] = plain(image["bufferView"]);
    }
  }
  RemoveAccessors(gltf, dropped);
  out.Align();
  gltf["bufferViews"] = std::move(out.views);
  gltf["buffers"] = {
      {{"byteLength", out.bin.size()}},
      {{"byteLength", out.fallbackSize}, {"extensions", {{MESHOPT, {{"fallback", true}}}}}}};
  AddExtensions(gltf, instanced);

  std::string json = gltf.dump(-1, ' ', false, Json::error_handler_t::replace);
  json.resize((json.size() + 3) / 4 * 4, ' ');
  stream->clear();
  PutU32(*stream, GLB_MAGIC);
  PutU32(*stream, GLB_VERSION);
  PutU32(*stream, static_cast<uint32_t>(12 + 8 + json.size() + 8 + out.bin.size()));
  PutU32(*stream, static_cast<uint32_t>(json.size()));
  PutU32(*stream, GLB_JSON);
  stream->append(json);
  PutU32(*stream, static_cast<uint32_t>(out.bin.size()));
  PutU32(*stream, GLB_BIN);
  stream->append(out.bin);
  return true;
}

}  // namespace app
