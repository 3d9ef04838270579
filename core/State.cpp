#include "core/State.h"

#include "core/Engine.h"
#include "core/Services.h"
#include "core/Shader.h"

RF_REGISTER(TState) {
  t.Field("DontRenderOverlays", &TState::DontRenderOverlays);
  t.Method("Update", &TState::Update);
  t.Method("Render", &TState::Render);
  t.Method("RenderNormalMap", &TState::RenderNormalMap);
  t.Method("RenderHUD", &TState::RenderHUD);
  t.Method("RenderOnTop", &TState::RenderOnTop);
  t.Method("Cycle", &TState::Cycle);
  t.Method("Activate", &TState::Activate);
  t.Method("Deactivate", &TState::Deactivate);
}

RF_REGISTER(TGameFlag) {
  t.Field("Name", &TGameFlag::Name);
  t.Field("Value", &TGameFlag::Value);
}

int TState::Activate() {
  if (!GameEngine) return 0;
  // Keep the old state alive through its own Deactivate.
  StateRef previous = GameEngine->_state;
  if (previous) previous->Deactivate();
  GameEngine->_state = std::static_pointer_cast<TState>(shared_from_this());
  GameEngine->CancelTutorial();
  return 0;
}

int TState::Deactivate() {
  // The cached shaders are dropped without being disposed: entities of the
  // next state may still hold them until they go.
  ClearShaderEntityList();
  ClearShaderCache(0);
  Services().States->ClearShaders();
  return 0;
}
