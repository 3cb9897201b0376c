// The Embree calls the preview and the impostor make, forwarded to the library loaded on the
// first call: a command that draws no picture never loads Embree and TBB, which cost every run
// a millisecond or two at its start. Without the library a device cannot be made and every
// other call does nothing, so a picture fails with the ray tracer's error.
#include <embree3/rtcore.h>

#include "host/lazy_library.h"

namespace {

// The library, loaded on the first call.
const host::LazyLibrary& Embree() {
  static const host::LazyLibrary library(EMBREE_SONAME);
  return library;
}

}  // namespace

// Each forwarder answers as the library does, or with `fallback` when it is not there.
#define FORWARD(Result, fallback, name, parameters, arguments) \
  SYLVEK_LAZY_FORWARD(Embree, Result, return fallback, name, parameters, arguments)

FORWARD(RTCDevice, nullptr, rtcNewDevice, (const char* config), (config))
FORWARD(RTCError, RTC_ERROR_UNKNOWN, rtcGetDeviceError, (RTCDevice device), (device))
FORWARD(void, , rtcSetDeviceErrorFunction, (RTCDevice device, RTCErrorFunction error, void* user),
        (device, error, user))
FORWARD(void, , rtcReleaseDevice, (RTCDevice device), (device))
FORWARD(void, , rtcRetainDevice, (RTCDevice device), (device))
FORWARD(RTCScene, nullptr, rtcNewScene, (RTCDevice device), (device))
FORWARD(void, , rtcCommitScene, (RTCScene scene), (scene))
FORWARD(void, , rtcReleaseScene, (RTCScene scene), (scene))
FORWARD(void, , rtcSetSceneFlags, (RTCScene scene, RTCSceneFlags flags), (scene, flags))
FORWARD(void, , rtcGetSceneBounds, (RTCScene scene, RTCBounds* bounds), (scene, bounds))
FORWARD(RTCGeometry, nullptr, rtcNewGeometry, (RTCDevice device, RTCGeometryType type),
        (device, type))
FORWARD(void, , rtcCommitGeometry, (RTCGeometry geometry), (geometry))
FORWARD(void, , rtcReleaseGeometry, (RTCGeometry geometry), (geometry))
FORWARD(unsigned, RTC_INVALID_GEOMETRY_ID, rtcAttachGeometry,
        (RTCScene scene, RTCGeometry geometry), (scene, geometry))
FORWARD(void, , rtcAttachGeometryByID, (RTCScene scene, RTCGeometry geometry, unsigned id),
        (scene, geometry, id))
FORWARD(void*, nullptr, rtcSetNewGeometryBuffer,
        (RTCGeometry geometry, RTCBufferType type, unsigned slot, RTCFormat format,
         size_t byteStride, size_t itemCount),
        (geometry, type, slot, format, byteStride, itemCount))
FORWARD(void, , rtcSetGeometryUserData, (RTCGeometry geometry, void* user), (geometry, user))
FORWARD(void, , rtcSetGeometryTransform,
        (RTCGeometry geometry, unsigned step, RTCFormat format, const void* transform),
        (geometry, step, format, transform))
FORWARD(void, , rtcSetGeometryTimeStepCount, (RTCGeometry geometry, unsigned count),
        (geometry, count))
FORWARD(void, , rtcSetGeometryIntersectFilterFunction,
        (RTCGeometry geometry, RTCFilterFunctionN filter), (geometry, filter))
FORWARD(void, , rtcSetGeometryOccludedFilterFunction,
        (RTCGeometry geometry, RTCFilterFunctionN filter), (geometry, filter))
FORWARD(void, , rtcSetGeometryInstancedScene, (RTCGeometry geometry, RTCScene scene),
        (geometry, scene))
FORWARD(void, , rtcIntersect1, (RTCScene scene, RTCIntersectContext* context, RTCRayHit* hit),
        (scene, context, hit))
FORWARD(void, , rtcOccluded1, (RTCScene scene, RTCIntersectContext* context, RTCRay* ray),
        (scene, context, ray))

#undef FORWARD
