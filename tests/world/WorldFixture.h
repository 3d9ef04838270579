// Puts the world's process-wide state back around each test, with fake
// hosts installed that answer as the absent ones until the test sets them.
#pragma once

#include <gtest/gtest.h>

#include "FakeWorldHost.h"
#include "platform/Clock.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    SetWorldHost(&_host);
    SetEditorHost(&_editor);
  }
  // The hosts go first: a test's own fake may already be gone.
  void TearDown() override {
    ResetWorldHost();
    ResetEditorHost();
    ResetWorldState();
  }
  TFakeClock _clock{1000};
  TFakeWorldHost _host;
  TFakeEditorHost _editor;
};

// An image of the given frame size, for entities and tilesets.
inline ImageRef MakeImage(int width, int height, int depthBias = 0) {
  auto image = NewObject<TImage>();
  image->Width = width;
  image->Height = height;
  image->DepthBias = depthBias;
  return image;
}
