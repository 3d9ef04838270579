/*
 * Keeps one record per entity class in a list searched from the front by the address of the
 * class's type, and adds a zeroed record when a class is asked for the first time.
 */
#include "core/EntityTimes.h"

std::vector<EntityFrameTimeRef> EntityFrameTimes;
int32_t CollectEntityFrameTimes = 0;

RF_REGISTER(TEntityFrameTime) {
  t.Field("RenderTime", &TEntityFrameTime::RenderTime);
  t.Field("UpdateTime", &TEntityFrameTime::UpdateTime);
  t.Field("RenderInstances", &TEntityFrameTime::RenderInstances);
  t.Field("UpdateInstances", &TEntityFrameTime::UpdateInstances);
}

EntityFrameTimeRef EntityFrameTimeOf(const TTypeId& type) {
  for (const auto& r : EntityFrameTimes) {
    if (r->EntityType == &type) return r;
  }
  auto r = NewObject<TEntityFrameTime>();
  r->EntityType = &type;
  EntityFrameTimes.push_back(r);
  return r;
}
