// Puts the world's process-wide state back around each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "world/Entity.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWorldState();
    ResetWorldHost();
  }
  void TearDown() override {
    ResetWorldState();
    ResetWorldHost();
  }
  TFakeClock _clock{1000};
};

// An image of the given frame size, for entities and tilesets.
inline ImageRef MakeImage(int width, int height, int depthBias = 0) {
  auto image = NewObject<TImage>();
  image->Width = width;
  image->Height = height;
  image->DepthBias = depthBias;
  return image;
}
