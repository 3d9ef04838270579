// Registers the embedded updater for "incbin::Updater\Updater.exe"; the
// update hand-over writes it out beside the game and starts it.
#include <cstdint>
#include <span>

#include "platform/Stream.h"

extern "C" const uint8_t RotfallUpdaterStart[];
extern "C" const uint8_t RotfallUpdaterEnd[];

namespace {
struct TEmbeddedUpdater {
  TEmbeddedUpdater() {
    RegisterIncbin("Updater\\Updater.exe", std::span<const uint8_t>(RotfallUpdaterStart, RotfallUpdaterEnd));
  }
} registerEmbeddedUpdater;
}  // namespace
