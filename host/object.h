// Scene objects: name, hierarchy, tags, container, transform, dirty state, cache, plug-in data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/block_pool.h"
#include "host/container.h"
#include "host/ids.h"
#include "host/node_data.h"
#include "host/tags.h"
#include "host/types.h"

namespace host {

// A generator's last word on its output: whether its last build failed, how, and why.
struct OutputStatus {
  enum class Failure {
    None,       // all is well
    Refused,    // the generator declines its settings (capacities, limits, work budget)
    Cancelled,  // the cancel flag of the build was set
    Internal,   // the host could not allocate what the output needs, or a module fault
  };
  Failure failure = Failure::None;
  std::string reason;  // ready to show; empty when all is well
};

// An object of the scene. An object owns its children, its tags, its cached output and its
// plug-in data; an object without a parent is owned by whoever holds it.
class BaseObject {
 public:
  explicit BaseObject(int32_t type);
  virtual ~BaseObject();
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  // Objects come from the block pool: a tree makes its leaf instances by the million.
  static void* operator new(std::size_t bytes) {
    void* block = AllocateBlock(bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return AllocateBlock(bytes);
  }
  static void operator delete(void* block, std::size_t bytes) noexcept { FreeBlock(block, bytes); }

  int32_t Type() const { return type_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  ParameterContainer& Data() { return data_; }
  const ParameterContainer& Data() const { return data_; }

  // Hierarchy.
  BaseObject* Parent() const { return parent_; }
  BaseObject* FirstChild() const { return firstChild_; }
  BaseObject* Next() const { return next_; }
  // Appends this object as the last child of `parent`, which takes ownership. An object that
  // already has a parent is moved.
  void InsertUnder(BaseObject* parent);
  // Detaches the object from its parent; the caller owns it afterwards.
  void Remove();

  // Tags.
  BaseTag* FindTag(int32_t type, int index = 0) const;
  BaseTag* AttachTag(std::unique_ptr<BaseTag> tag);
  void RemoveTags(int32_t type);

  // Transform: the axes as set, a position and a per-axis scale. The effective local matrix
  // has the position as offset and each axis multiplied by its scale.
  void SetMatrix(const Matrix& matrix);
  void SetPosition(const Vector& position);
  void SetScale(const Vector& scale);
  const Matrix& Axes() const { return axes_; }
  const Vector& Position() const { return position_; }
  const Vector& Scale() const { return scale_; }
  Matrix LocalMatrix() const;

  // Dirty state: a change since the host last touched the object. Container writes count as
  // DIRTY_DATA on their own.
  void SetDirty(int32_t flags) { dirty_ |= static_cast<uint32_t>(flags); }
  bool IsDirty(int32_t flags) const;
  void Touch();

  // Instances: the object they reference (not owned).
  BaseObject* ReferenceObject() const { return reference_; }
  void SetReferenceObject(BaseObject* source) { reference_ = source; }

  // The plug-in data of a module's object type, or null.
  ObjectData* NodeData() const { return node_; }
  void SetNodeData(ObjectData* node) { node_ = node; }

  // The host's cached output of a generator.
  BaseObject* Cache() const;
  void SetCache(std::unique_ptr<BaseObject> cache);
  std::unique_ptr<BaseObject> TakeCache();

  // A generator's last word on its build, e.g. why it gave no output.
  const OutputStatus& Status() const;
  void SetStatus(OutputStatus status);

  // Wall times of a generator's last build by phase, in seconds, for the user to read.
  using PhaseTimes = std::vector<std::pair<std::string, double>>;
  const PhaseTimes& BuildTimes() const;
  void SetBuildTimes(PhaseTimes times);

  // Messages received, by id, for the host's own bookkeeping.
  int32_t UpdateMessages() const;
  void CountUpdateMessage();

 private:
  struct GeneratorRecord;

  void DeleteChildren();
  GeneratorRecord& Generator();

  int32_t type_;
  std::string name_;
  ParameterContainer data_;
  BaseObject* parent_ = nullptr;
  BaseObject* firstChild_ = nullptr;
  BaseObject* lastChild_ = nullptr;
  BaseObject* next_ = nullptr;
  BaseObject* prev_ = nullptr;
  std::vector<std::unique_ptr<BaseTag>> tags_;
  Matrix axes_;
  Vector position_;
  Vector scale_{1, 1, 1};
  uint32_t dirty_ = static_cast<uint32_t>(DIRTY_ALL);
  uint64_t seenChanges_ = 0;
  BaseObject* reference_ = nullptr;
  ObjectData* node_ = nullptr;
  // Made when first set: a tree's leaf instances, by the million, have none, and each byte of
  // theirs is one more to fault in and write.
  std::unique_ptr<GeneratorRecord> generator_;
};

}  // namespace host
