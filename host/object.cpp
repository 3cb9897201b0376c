// Scene objects.
#include "host/object.h"

#include "host/memory.h"

namespace host {

// Keeps the scene tree as linked sibling lists, with InsertUnder and Remove relinking the parent,
// sibling and first or last child pointers together. Tree changes, attached tags and transform
// setters raise dirty bits that stay until Touch, while container writes are noticed by comparing
// change counts. Cache, status, build times and message count sit in a side record that setters
// create on demand and getters replace with defaults when absent. Plug-in data is torn down in two
// steps, destructor first and FreeMemory second, because it is not released with plain delete.
void DestroyObjectData(ObjectData* data) {
  if (!data) return;
  data->~ObjectData();
  FreeMemory(data);
}

// What only a generator's object carries.
struct BaseObject::GeneratorRecord {
  std::unique_ptr<BaseObject> cache;
  OutputStatus status;
  PhaseTimes buildTimes;
  int32_t updateMessages = 0;
};

BaseObject::BaseObject(int32_t type) : type_(type) {}

// Unlinking comes first so that the parent and siblings keep no pointer to a dying object. Plug-in
// data goes last, after the children and the cached output.
BaseObject::~BaseObject() {
  Remove();
  DeleteChildren();
  generator_.reset();
  DestroyObjectData(node_);
}

BaseObject::GeneratorRecord& BaseObject::Generator() {
  if (!generator_) generator_ = std::make_unique<GeneratorRecord>();
  return *generator_;
}

BaseObject* BaseObject::Cache() const {
  return generator_ ? generator_->cache.get() : nullptr;
}

void BaseObject::SetCache(std::unique_ptr<BaseObject> cache) {
  Generator().cache = std::move(cache);
}

std::unique_ptr<BaseObject> BaseObject::TakeCache() {
  // The moved-from pointer stays null in the record, so Cache() then reports no output.
  return generator_ ? std::move(generator_->cache) : nullptr;
}

const OutputStatus& BaseObject::Status() const {
  // Static because the getter returns a reference, which must outlive the call.
  static const OutputStatus none;
  return generator_ ? generator_->status : none;
}

void BaseObject::SetStatus(OutputStatus status) {
  Generator().status = std::move(status);
}

const BaseObject::PhaseTimes& BaseObject::BuildTimes() const {
  static const PhaseTimes none;
  return generator_ ? generator_->buildTimes : none;
}

void BaseObject::SetBuildTimes(PhaseTimes times) {
  Generator().buildTimes = std::move(times);
}

int32_t BaseObject::UpdateMessages() const {
  return generator_ ? generator_->updateMessages : 0;
}

void BaseObject::CountUpdateMessage() {
  ++Generator().updateMessages;
}

// Iterative, so that a long list of children does not nest destructor calls.
void BaseObject::DeleteChildren() {
  while (firstChild_) {
    BaseObject* child = firstChild_;
    child->Remove();
    delete child;
  }
}

void BaseObject::Remove() {
  if (!parent_) return;
  // With children A, B, C, removing B links A to C both ways and leaves the parent's ends alone;
  // removing an only child sets both ends to null.
  if (prev_)
    prev_->next_ = next_;
  else
    parent_->firstChild_ = next_;
  if (next_)
    next_->prev_ = prev_;
  else
    parent_->lastChild_ = prev_;
  parent_->SetDirty(DIRTY_CHILDREN);
  parent_ = nullptr;
  next_ = prev_ = nullptr;
}

void BaseObject::InsertUnder(BaseObject* parent) {
  if (!parent || parent == this) return;
  // Must precede the read of lastChild_: an object that is already the last child here would
  // otherwise become its own prev_.
  Remove();
  parent_ = parent;
  prev_ = parent->lastChild_;
  if (prev_)
    prev_->next_ = this;
  else
    parent->firstChild_ = this;
  parent->lastChild_ = this;
  parent->SetDirty(DIRTY_CHILDREN);
}

BaseTag* BaseObject::FindTag(int32_t type, int index) const {
  for (const auto& tag : tags_) {
    // The index drops only on a type match, so it counts tags of that type alone.
    if (tag->Type() == type && index-- == 0) return tag.get();
  }
  return nullptr;
}

BaseTag* BaseObject::AttachTag(std::unique_ptr<BaseTag> tag) {
  tags_.push_back(std::move(tag));
  SetDirty(DIRTY_DATA);
  return tags_.back().get();
}

void BaseObject::RemoveTags(int32_t type) {
  std::erase_if(tags_, [type](const auto& tag) { return tag->Type() == type; });
}

void BaseObject::SetMatrix(const Matrix& matrix) {
  axes_ = matrix;
  // The offset lives in position_ alone, so SetPosition can change it without touching the axes.
  axes_.offset = {};
  position_ = matrix.offset;
  SetDirty(DIRTY_MATRIX);
}

void BaseObject::SetPosition(const Vector& position) {
  position_ = position;
  SetDirty(DIRTY_MATRIX);
}

void BaseObject::SetScale(const Vector& scale) {
  scale_ = scale;
  SetDirty(DIRTY_MATRIX);
}

Matrix BaseObject::LocalMatrix() const {
  auto scaled = [](const Vector& v, double s) { return Vector{v.x * s, v.y * s, v.z * s}; };
  return {position_, scaled(axes_.v1, scale_.x), scaled(axes_.v2, scale_.y),
          scaled(axes_.v3, scale_.z)};
}

bool BaseObject::IsDirty(int32_t flags) const {
  uint32_t bits = dirty_;
  if (data_.ChangeCount() != seenChanges_) bits |= static_cast<uint32_t>(DIRTY_DATA);
  return (bits & static_cast<uint32_t>(flags)) != 0;
}

void BaseObject::Touch() {
  dirty_ = 0;
  seenChanges_ = data_.ChangeCount();
}

}  // namespace host
