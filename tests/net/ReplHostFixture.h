// A network host in the test's hands: the role, the local client, the
// participants, and a record of every payload sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/NetHost.h"
#include "net/WorldSnapshot.h"
#include "platform/Clock.h"
#include "world/EntityList.h"
#include "world/WorldHost.h"

struct TSentPacket {
  int ID, Channel, Target, Exclude;
  std::vector<uint8_t> Bytes;
  std::shared_ptr<TBankStream> Reader() const {
    return std::make_shared<TBankStream>(std::make_shared<TBank>(Bytes));
  }
};

class ReplHostTest : public ::testing::Test {
 protected:
  // The network service as the test plays it; the game's block inside
  // snapshots is one byte when GameStateByte is set.
  class TReplHost : public TNoNetHost {
   public:
    explicit TReplHost(ReplHostTest& test) : _test(test) {}
    bool IsServer() override { return _test.Server; }
    int LocalClientID() override { return _test.LocalID; }
    std::vector<TNetPeer> Clients() override { return _test.Peers; }
    void SendPacket(int id, const TBank& b, int ch, int to, int ex) override {
      _test.Sent.push_back({id, ch, to, ex, b.Data()});
    }
    int SyncTime() override { return MilliSecs(); }
    WorldSnapshotRef PrevSnapshot() override { return _test.Prev; }
    WorldSnapshotRef NextSnapshot() override { return _test.Next; }
    float SnapshotDelta() override { return _test.Delta; }
    bool InGameState() override { return InGame; }
    void SaveGameState(TStream& s, int, int) override {
      if (GameStateByte >= 0) s.WriteByte(GameStateByte);
    }
    void LoadGameState(TStream&, int) override { ++GameStateReads; }

    bool InGame = true;
    int GameStateByte = -1;
    int GameStateReads = 0;

   protected:
    ReplHostTest& _test;
  };

  void SetUp() override {
    ResetWorldState();
    ResetWorldHost();
    TWorldEvent::ClearQueue();
    SetNetHost(&Host);
  }
  void TearDown() override {
    TWorldEvent::ClearQueue();
    ResetNetHost();
    ResetWorldState();
    ResetWorldHost();
  }
  // The packets sent with that id, in order.
  std::vector<TSentPacket> SentWithID(int id) const {
    std::vector<TSentPacket> out;
    for (const TSentPacket& p : Sent)
      if (p.ID == id) out.push_back(p);
    return out;
  }
  void AddPeer(int id, const std::string& name, bool stream = true, int account = 0) {
    TNetPeer p;
    p.ID = id;
    p.Username = name;
    p.HasStream = stream;
    p.AccountID = account;
    Peers.push_back(p);
  }

  TFakeClock _clock{1000};
  bool Server = true;
  int LocalID = -1;
  std::vector<TNetPeer> Peers;
  std::vector<TSentPacket> Sent;
  WorldSnapshotRef Prev, Next;
  float Delta = 0;
  TReplHost Host{*this};
};
