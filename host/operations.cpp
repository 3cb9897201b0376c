// The host operations a module calls.
#include "host/operations.h"

#include <new>

#include "host/ids.h"
#include "host/memory.h"

namespace host {

// Checks arguments and then makes, frees, fills or queries host objects on behalf of a module. The
// allocating calls ask AllocationFails about their own kind before doing any work, and give null
// on failure. Objects come back as raw pointers that the caller owns until they are inserted under
// a parent, whereas an attached tag belongs to its object and the returned pointer is only
// borrowed.
BaseObject* AllocateObject(int32_t type) {
  if (AllocationFails(Allocation::Object)) return nullptr;
  return new (std::nothrow) BaseObject(type);
}

PolygonObject* AllocatePolygonObject(int32_t points, int32_t polygons, Pages pages) {
  if (points < 0 || polygons < 0 || AllocationFails(Allocation::PolygonObject)) return nullptr;
  auto pointArray = FixedArray<Vector>::Unfilled(points, pages);
  auto polygonArray = FixedArray<Polygon>::Unfilled(polygons, pages);
  // A size other than the one asked for means the array was not obtained; zero counts pass, since
  // 0 equals 0.
  if (pointArray.size() != points || polygonArray.size() != polygons) return nullptr;
  return new (std::nothrow) PolygonObject(std::move(pointArray), std::move(polygonArray));
}

BaseObject* AllocateInstanceObject() {
  if (AllocationFails(Allocation::Instance)) return nullptr;
  return new (std::nothrow) BaseObject(OBJECT_INSTANCE);
}

void FreeObject(BaseObject* object) {
  delete object;
}

BaseTag* AttachVariableTag(BaseObject* object, int32_t type, int32_t count, Pages pages) {
  if (!object || type != TAG_UVW || count < 0 || AllocationFails(Allocation::Tag)) return nullptr;
  auto tag = std::make_unique<UVWTag>(count, pages);
  // Checked before attaching, so a tag with the wrong count is dropped here and the object stays
  // unchanged.
  if (tag->Count() != count) return nullptr;
  return object->AttachTag(std::move(tag));
}

void* DataArray(BaseObject* object, int32_t dataType) {
  if (!object || object->Type() != OBJECT_POLYGON) return nullptr;
  auto* mesh = static_cast<PolygonObject*>(object);
  if (dataType == DATA_POINTS) return mesh->Points();
  if (dataType == DATA_POLYGONS) return mesh->Polygons();
  return nullptr;
}

UVWHandle UVWWriteHandle(BaseTag* tag) {
  if (!tag || tag->Type() != TAG_UVW) return {};
  return static_cast<UVWTag*>(tag)->WriteHandle();
}

void SetPhong(BaseObject* object, bool on, bool angleLimit, double angle) {
  if (!object) return;
  // Removing first means repeated calls leave a single phong tag, and switching off needs nothing
  // more.
  object->RemoveTags(TAG_PHONG);
  if (!on) return;
  auto tag = std::make_unique<BaseTag>(TAG_PHONG);
  tag->Data().SetBool(PHONG_ANGLE_LIMIT, angleLimit);
  tag->Data().SetFloat(PHONG_ANGLE, angle);
  object->AttachTag(std::move(tag));
}

double ReadTagParameter(const BaseTag* tag, int32_t id) {
  return tag ? tag->Data().GetFloat(id) : 0;
}

void SendMessage(BaseObject* object, int32_t id, void* data) {
  if (!object) return;
  // Counted before forwarding, so objects without plug-in data are counted too.
  if (id == MSG_UPDATE) object->CountUpdateMessage();
  if (ObjectData* node = object->NodeData()) node->Message(object, id, data);
}

bool CacheMustBeRebuilt(const BaseObject* object, const HierarchyHelp* help) {
  // Without a cache the answer is yes whatever help says; a null help only means no forced
  // rebuild.
  return !object->Cache() || (help && help->rebuild);
}

BaseObject* CachedOutput(const BaseObject* object, const HierarchyHelp*) {
  return object->Cache();
}

}  // namespace host
