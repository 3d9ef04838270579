#include <gtest/gtest.h>

#include "platform/Stream.h"

// The game carries the updater it hands over to after a download; it must
// be the updater of this build, byte for byte.
TEST(EmbeddedUpdater, IsTheBuiltUpdaterByteForByte) {
  BankRef embedded = LoadBank("incbin::Updater\\Updater.exe");
  ASSERT_TRUE(embedded);
  BankRef built = LoadBank(ROTFALL_BINARY_DIR "/bin/updater");
  ASSERT_TRUE(built);
  ASSERT_GT(built->Size(), 0);
  EXPECT_EQ(embedded->Data(), built->Data());
}
