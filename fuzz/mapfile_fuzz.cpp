// Feeds arbitrary bytes to the map reader: Load must accept or reject them
// without crashing, and a rejected file must leave no entity behind.
// Seeds: the built maps (fuzz/seeds.py).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/Stream.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/Map.h"

namespace {
// No picture is read while fuzzing: an "image" property keeps its location.
ImageRef StandInImage(std::string_view location) {
  auto image = NewObject<TImage>();
  image->URL = location;
  return image;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetMapImageLoader(&StandInImage);
  auto map = NewObject<TMap>();
  TBankStream in(std::make_shared<TBank>(data, size));
  if (!map->Load(in) && EntityList.Count() != 0) std::abort();
  // What loads must also save.
  TBankStream out;
  map->Save(out);
  map->Dispose();
  ResetWorldState();
  return 0;
}
