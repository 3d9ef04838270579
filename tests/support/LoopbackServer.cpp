/*
 * Runs a server and its raw clients inside the test process, moving both on from the test's own
 * calls. SetUp resets the shared world, chat and vote state and readies the engine before
 * listening; Join then connects to the port that leaves. Await, Run and RunUntil call
 * TNetwork::Update and Collect while they pump.
 */
#include "support/LoopbackServer.h"

#include <stdlib.h>

#include <filesystem>

#include "core/Engine.h"
#include "net/Chat.h"
#include "net/NetHost.h"
#include "net/NetworkClient.h"
#include "net/Vote.h"
#include "net/WorldSnapshot.h"
#include "world/EntityList.h"

void LoopbackServerTest::SetUp() {
  NetTest::SetUp();
  ResetWorldState();
  SetNetHost(&network);
  TWorldEvent::ClearQueue();
  TChatMessage::Reset();
  TNetworkVote::Reset();
  std::string pattern = (std::filesystem::temp_directory_path() / "rfloopback.XXXXXX").string();
  // mkdtemp writes the real name over the X's in pattern, so dir is set only once the folder
  // exists.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  GameEngine = std::make_shared<TGameEngine>();
  GameEngine->Config().Game_Port = 0;  // any free port
  GameEngine->Config().Game_StartMap = "nowhere";
  GameEngine->Config().Game_TickRate = 20;
  BeforeListen();
  ASSERT_EQ(TNetwork::Listen(), 1);
  // The configured port was 0, so the one actually bound is read back.
  port = TNetwork::GameInfo->Port;
}

void LoopbackServerTest::TearDown() {
  clients.clear();
  NetTest::TearDown();
  TWorldEvent::ClearQueue();
  TChatMessage::Reset();
  TNetworkVote::Reset();
  ResetNetHost();
  ResetWorldState();
  GameEngine = nullptr;
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

TRawClient& LoopbackServerTest::Join(const std::string& name) {
  // Held by pointer, so references returned by earlier joins survive the vector's growth.
  clients.push_back(std::make_unique<TRawClient>());
  ConnectRawClient(*clients.back(), port, name);
  TRawClient& joined = *clients.back();
  PacketRef answer = Await(joined, PACKET_CONNECT);
  EXPECT_TRUE(answer);
  if (answer) {
    EXPECT_EQ(answer->Stream->ReadByte(), CONNECT_OK);
  }
  if (!TNetworkClient::Clients().empty()) joined.Id = TNetworkClient::Clients().back()->_id;
  return joined;
}

// Null when ms runs out without a match.
PacketRef LoopbackServerTest::Await(TRawClient& client, int id, const std::function<bool(TPacket&)>& test, int ms) {
  PacketRef found;
  Pump(
      [&] {
        Collect();
        found = TakePacket(client, id, test);
        return found != nullptr;
      },
      ms, [] { TNetwork::Update(); });
  return found;
}

void LoopbackServerTest::Collect() {
  for (auto& c : clients) CollectPackets(*c);
}

void LoopbackServerTest::Run(int ms) {
  // A condition that is never met makes Pump use the whole time.
  Pump([] { return false; }, ms, [this] {
    TNetwork::Update();
    Collect();
  });
}

bool LoopbackServerTest::RunUntil(const std::function<bool()>& done, int ms) {
  return Pump(done, ms, [this] {
    TNetwork::Update();
    Collect();
  });
}
