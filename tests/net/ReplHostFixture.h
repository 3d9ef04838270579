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
  void SetUp() override {
    ResetWorldState();
    ResetWorldHost();
    ResetNetHost();
    TWorldEvent::ClearQueue();
    TNetHost& h = NetHost();
    h.IsServer = [this] { return Server; };
    h.LocalClientID = [this] { return LocalID; };
    h.Clients = [this] { return Peers; };
    h.SendPacket = [this](int id, const TBank& b, int ch, int to, int ex) {
      Sent.push_back({id, ch, to, ex, b.Data()});
    };
    h.SyncTime = [] { return MilliSecs(); };
    h.PrevSnapshot = [this] { return Prev; };
    h.NextSnapshot = [this] { return Next; };
    h.SnapshotDelta = [this] { return Delta; };
    h.InGameState = [] { return true; };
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
  void AddPeer(int id, const std::string& name, bool stream = true) {
    TNetPeer p;
    p.ID = id;
    p.Username = name;
    p.HasStream = stream;
    Peers.push_back(p);
  }

  TFakeClock _clock{1000};
  bool Server = true;
  int LocalID = -1;
  std::vector<TNetPeer> Peers;
  std::vector<TSentPacket> Sent;
  WorldSnapshotRef Prev, Next;
  float Delta = 0;
};
