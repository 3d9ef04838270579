// Update and draw times per entity class, for the console's statistics
// graphs: the map fills them while the graphs ask for them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Object.h"

// Per-class update and draw times summed over one frame.
class TEntityFrameTime : public TObject {
  RF_CLASS(TEntityFrameTime, TObject)
 public:
  const TTypeId* EntityType = nullptr;
  float RenderTime = 0, UpdateTime = 0;  // ms
  int32_t RenderInstances = 0, UpdateInstances = 0;
};
using EntityFrameTimeRef = std::shared_ptr<TEntityFrameTime>;

// Frame-time records per entity class, filled while CollectEntityFrameTimes is 1.
extern std::vector<EntityFrameTimeRef> EntityFrameTimes;
extern int32_t CollectEntityFrameTimes;
// The frame-time record of a class, made on its first use in a frame.
EntityFrameTimeRef EntityFrameTimeOf(const TTypeId& type);
