/*
 * Keeps one replaceable pointer for the world's host and one for the editor's, and answers the
 * world's questions through them. Each short form fetches the current host afresh and makes a
 * virtual call on it, so installing or resetting a host takes effect from the next call. The two
 * pointers are independent, so a tool can install an editor without a game. Game size and friendly
 * fire bypass the hosts and come from the engine's settings.
 */
#include "world/WorldHost.h"

#include "core/Engine.h"
#include "core/GraphicsSetup.h"
#include "world/Camera.h"
#include "world/Entity.h"

namespace {
// Returned by reference so that the setter and the getter share one slot. The null initialiser is
// a constant, so a call during static initialisation still finds a valid slot.
TWorldHost*& InstalledWorld() {
  static TWorldHost* host = nullptr;
  return host;
}
TEditorHost*& InstalledEditor() {
  static TEditorHost* host = nullptr;
  return host;
}
}  // namespace

float TWorldHost::CameraX() { return GetCameraX(); }
float TWorldHost::CameraY() { return GetCameraY(); }
float TWorldHost::RenderX() { return GetCameraRenderX(); }
float TWorldHost::RenderY() { return GetCameraRenderY(); }
int TWorldHost::ScreenWidth() { return GraphicsWidth(); }
int TWorldHost::ScreenHeight() { return GraphicsHeight(); }
EntityRef TWorldHost::CameraTarget() { return GetCameraTarget(); }
// The leading :: is needed here and in the next two: without it the name finds the member itself,
// which would call itself forever.
void TWorldHost::SetCameraTarget(const EntityRef& target, int snap) { ::SetCameraTarget(target, snap); }
void TWorldHost::ShakeCamera(float amount, int ms) { ::ShakeCamera(amount, ms); }
void TWorldHost::FlashCamera(int ms, int red, int green, int blue) { ::FlashCamera(ms, red, green, blue); }

// Goes through the virtual LocalAvatar, so a derived host that overrides only that one also gets a
// speed. Looking the method up by name spares the world from knowing the avatar's class. No value
// means unknown, which differs from a speed of 0.
std::optional<float> TNoWorldHost::LocalPlayerSpeed() {
  EntityRef avatar = LocalAvatar();
  if (!avatar) return std::nullopt;
  const TMethod* speed = avatar->GetType().FindMethod("GetSpeed");
  if (!speed) return std::nullopt;
  return float(ValueToDouble(speed->Invoke(*avatar, {})));
}

TWorldHost& WorldHost() {
  static TNoWorldHost absent;
  TWorldHost* host = InstalledWorld();
  return host ? *host : absent;
}
// Only the raw pointer is stored, so the host must outlive its installation or be reset first.
void SetWorldHost(TWorldHost* host) { InstalledWorld() = host; }
bool WorldHostInstalled() { return InstalledWorld() != nullptr; }
void ResetWorldHost() { SetWorldHost(nullptr); }

TEditorHost& EditorHost() {
  static TNoEditorHost absent;
  TEditorHost* host = InstalledEditor();
  return host ? *host : absent;
}
void SetEditorHost(TEditorHost* host) { InstalledEditor() = host; }
bool EditorHostInstalled() { return InstalledEditor() != nullptr; }
void ResetEditorHost() { SetEditorHost(nullptr); }

bool WorldIsServer() { return WorldHost().IsServer(); }
bool WorldIsEditor() { return EditorHost().IsEditor(); }
float WorldCameraX() { return WorldHost().CameraX(); }
float WorldCameraY() { return WorldHost().CameraY(); }
float WorldRenderX() { return WorldHost().RenderX(); }
float WorldRenderY() { return WorldHost().RenderY(); }

int WorldScreenWidth() { return WorldHost().ScreenWidth(); }
int WorldScreenHeight() { return WorldHost().ScreenHeight(); }
// A fake host cannot change this size; only the engine's settings or, without an engine, the
// graphics configuration do.
int WorldGameWidth() { return GameEngine ? GameEngine->Config().Graphics_GameWidth : GraphicsConfig().GameWidth; }
int WorldGameHeight() { return GameEngine ? GameEngine->Config().Graphics_GameHeight : GraphicsConfig().GameHeight; }
// Scripts switch the setting during a match; a new map puts it back.
bool WorldFriendlyFire() { return GameEngine && GameEngine->Config().Game_FriendlyFire != 0; }
float WorldSFXVolume() { return WorldHost().SFXVolume(); }
int WorldLocalClientID() { return WorldHost().LocalClientID(); }
EntityRef WorldLocalAvatar() { return WorldHost().LocalAvatar(); }
std::optional<float> WorldLocalPlayerSpeed() { return WorldHost().LocalPlayerSpeed(); }
