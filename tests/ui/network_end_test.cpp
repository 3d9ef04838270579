// What the network layer shows through the menus, with the program's own
// wiring: a game the server ends brings the player back to the menus at
// once, told why; the updater's messages are menu boxes.
#include "MenusAFixture.h"

#include "core/Services.h"
#include "net/Network.h"
#include "net/NetworkHooks.h"
#include "net/Packet.h"
#include "net/Update.h"

namespace {

class NetworkEnd : public MenusATest {
 protected:
  void SetUp() override {
    MenusATest::SetUp();
    InstallSubsystemServices();
    TMainMenuState::FirstActivationDone = 1;  // past the start-up loading
  }
  void TearDown() override {
    TNetwork::Reset();
    ResetNetworkHooks();
    ResetNetworkMenus();
    ResetServices();
    MenusATest::TearDown();
  }
};

TEST_F(NetworkEnd, KickAndMissingMapEndInTheMainMenuWithTheReason) {
  const struct {
    int packet;
    std::string payload;  // the kick reason or the map name
    std::string shown;
  } cases[] = {
      {PACKET_KICK, "Too many team kills", "Too many team kills"},
      {PACKET_MAP_CHANGED, "no such map", "Unable to find map 'no such map', disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    engine->_state.reset();
    auto p = TPacket::Create(c.packet);
    WritePacketText(*p->Stream, c.payload, 4);
    if (c.packet == PACKET_MAP_CHANGED) {
      p->Stream->WriteInt(0);
      for (int i = 0; i < 4; ++i) WritePacketText(*p->Stream, "", i == 0 ? 1 : 2);
    }
    p->Stream->Seek(0);
    TNetwork::ProcessPacket(*p);
    EXPECT_TRUE(std::dynamic_pointer_cast<TMainMenuState>(engine->_state)) << "a new main-menu state";
    ASSERT_TRUE(Box());
    EXPECT_EQ(Box()->Text, c.shown);
    EXPECT_EQ(Box()->Title, "Error");
    EXPECT_EQ(TNetwork::Socket, nullptr);
    CloseBox();
  }
}

TEST_F(NetworkEnd, TheUpdatersMessageIsAMenuBox) {
  ASSERT_TRUE(UpdaterHostInstalled());
  auto box = UpdaterHost().ShowMessage("Update for version 331 has been downloaded.");
  ASSERT_TRUE(box);
  ASSERT_TRUE(Box());
  EXPECT_EQ(Box()->Text, "Update for version 331 has been downloaded.");
  EXPECT_EQ(box->Closing(), 0);
  CloseBox();
  EXPECT_EQ(box->Closing(), 1);
  ResetUpdaterHost();
}

}  // namespace
