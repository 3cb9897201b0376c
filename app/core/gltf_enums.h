// glTF's enumerations, the numbers OpenGL gave them: component types, primitive modes, buffer
// targets and sampler settings, for the glTF reader of leaf sources and the glTF writer.
#pragma once

namespace app {

// The GLB container: magic "glTF", version, and the JSON and BIN chunk types.
constexpr unsigned GLB_MAGIC = 0x46546C67;
constexpr unsigned GLB_VERSION = 2;
constexpr unsigned GLB_JSON = 0x4E4F534A;
constexpr unsigned GLB_BIN = 0x004E4942;

// accessor.componentType
constexpr int GL_BYTE = 5120;
constexpr int GL_UNSIGNED_BYTE = 5121;
constexpr int GL_SHORT = 5122;
constexpr int GL_UNSIGNED_SHORT = 5123;
constexpr int GL_UNSIGNED_INT = 5125;
constexpr int GL_FLOAT = 5126;
// mesh.primitive.mode
constexpr int GL_TRIANGLES = 4;
// bufferView.target
constexpr int GL_ARRAY_BUFFER = 34962;
constexpr int GL_ELEMENT_ARRAY_BUFFER = 34963;
// sampler.magFilter, sampler.minFilter, sampler.wrapS and sampler.wrapT
constexpr int GL_LINEAR = 9729;
constexpr int GL_LINEAR_MIPMAP_LINEAR = 9987;
constexpr int GL_REPEAT = 10497;
constexpr int GL_CLAMP_TO_EDGE = 33071;

}  // namespace app
