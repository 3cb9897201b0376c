// CQuorvelPlugin, the generator object: initialise, persistence, messages, queries and the
// build output that grows the tree and assembles the output hierarchy.
#pragma once

#include <cstdint>
#include <string>

#include "host/node_data.h"
#include "host/object.h"
#include "source/plugin/module_ids.h"

namespace sylvek {

// The phong angle a new generator gets from the host's menu message (85.94°).
constexpr double NEW_OBJECT_PHONG_ANGLE = 1.5;

class CQuorvelPlugin : public host::ObjectData {
 public:
  // The registered allocator: host memory, cleared, the object constructed in it; null when
  // the host has no memory.
  static host::ObjectData* Allocate();

  ~CQuorvelPlugin() override = default;
  bool Initialise(host::BaseObject* object) override;
  bool Read(host::BaseObject* object, host::FileStream* stream, int32_t level) override;
  bool Write(host::BaseObject* object, host::FileStream* stream) override;
  bool Message(host::BaseObject* object, int32_t id, void* data) override;
  bool IsEnabled(host::BaseObject* object, const host::DescId& id) override;
  void Dimension(host::BaseObject* object, host::Vector* centre, host::Vector* halfSize) override;
  host::BaseObject* BuildOutput(host::BaseObject* object, host::HierarchyHelp* help) override;

  const std::string& StoredString() const { return storedString; }
  void SetStoredString(std::string text) { storedString = std::move(text); }

 private:
  std::string storedString;
};

}  // namespace sylvek
