// The master-server connection over real TCP on 127.0.0.1: framing across
// split and merged reads, hostile frames, keep-alive and reply matching.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Log.h"
#include "core/Utils.h"
#include "net/GameInfo.h"
#include "net/MasterConnection.h"
#include "platform/Clock.h"
#include "platform/TempDir.h"
#include "support/LogLines.h"
#include "tests/net/RawPeer.h"

namespace {

// A client connection and the raw socket at its other end.
class MasterConnectionTest : public TempDirTest {
 protected:
  // Builds a real loopback pair: the connection under test owns the connecting end and the raw
  // peer holds the accepted end, so a test can write arbitrary bytes and see what comes back.
  void SetUp() override {
    TempDirTest::SetUp();
    InitializeLog(root + "/test.log");
    // Port 0 lets the system pick a free port, which is read back through LocalPort for the
    // connect below.
    listener = TTcpSocket::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    TcpSocketRef client = TTcpSocket::Connect("127.0.0.1", listener->LocalPort());
    ASSERT_TRUE(client);
    TcpSocketRef accepted;
    // Accept can come back empty while the connect is still being completed, so it is retried with
    // a 1 ms pause, up to 1000 times, before the assertion fails.
    for (int i = 0; i < 1000 && !accepted; ++i) {
      accepted = listener->Accept();
      if (!accepted) Delay(1);
    }
    ASSERT_TRUE(accepted);
    peer = std::make_unique<fixtures::RawPeer>(accepted);
    connection = TMasterConnection::Create(client);
  }
  // Tests install pumps and hosts that refer to their own local variables, which are gone once the
  // test body returns. Both are therefore cleared first, before the log and the directory are torn
  // down.
  void TearDown() override {
    SetMasterWaitPump(nullptr);
    ResetMasterHost();
    TGameInfo::ResetClient();
    DeinitializeLog();
    TempDirTest::TearDown();
  }
  // Polls until the connection has taken every byte sent so far.
  void PollUntil(const std::function<bool()>& done, int passes = 2000) {
    // Gives up silently after the last pass, so callers must still assert the condition they
    // waited for. The condition can run twice between two polls, once after the poll and once in
    // the loop header, so one with side effects must tolerate repeats.
    for (int i = 0; i < passes && !done(); ++i) {
      connection->Poll(1);
      if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    std::ifstream in(root + "/test.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool LoggedDrop() {
    // The prefix must sit at the very start of the line. The match stops at the colon because the
    // port after it differs from run to run.
    for (const std::string& l : Logged())
      if (l.find("[ERROR]Master-server connection from 127.0.0.1:") == 0 && l.find(" dropped: ") != std::string::npos)
        return true;
    return false;
  }

  TcpSocketRef listener;
  std::unique_ptr<fixtures::RawPeer> peer;
  MasterConnectionRef connection;
};

TEST_F(MasterConnectionTest, AHeaderIsReadOnlyOnceAllEightBytesAreThere) {
  TUpdateInfoReplyMessage m;
  m.Version = 331;
  m.File = "http://x/u.pak";
  std::vector<uint8_t> frame = m.Encode();
  peer->Write({frame.begin(), frame.begin() + 7});
  // Seven bytes stay readable in the socket, which shows that the connection has not consumed part
  // of a header.
  PollUntil([&] { return connection->Socket->ReadAvail() == 7; });
  for (int i = 0; i < 5; ++i) connection->Poll(1);
  EXPECT_EQ(connection->State, TMasterConnection::WAITING_FOR_MESSAGE);
  EXPECT_FALSE(connection->Message);
  // The rest arrives in small pieces: decoded once, when the last byte is in.
  size_t at = 7;
  while (at < frame.size()) {
    // The first piece brings the total to 10 bytes, which completes the 8-byte header and leaves 2
    // bytes of payload. From then on the payload is cut at arbitrary points, regardless of field
    // boundaries.
    size_t n = std::min<size_t>(3, frame.size() - at);
    EXPECT_FALSE(connection->LastMessage);
    peer->Write({frame.begin() + at, frame.begin() + at + n});
    at += n;
    PollUntil([&] { return connection->Socket->ReadAvail() == 0; });
    connection->Poll(1);
  }
  PollUntil([&] { return connection->LastMessage != nullptr; });
  auto got = ObjectCast<TUpdateInfoReplyMessage>(connection->LastMessage);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Version, 331);
  EXPECT_EQ(got->File, "http://x/u.pak");
  EXPECT_EQ(connection->State, TMasterConnection::WAITING_FOR_MESSAGE);
}

TEST_F(MasterConnectionTest, MessagesMergedInOneWriteAreEachDispatched) {
  std::vector<uint8_t> bytes;
  for (int v : {1, 2, 3}) {
    TMatchmakingStatusMessage m;
    m.Status = v;
    m.CurrentPlayers = 3;
    m.MinPlayers = 2;
    m.MaxPlayers = 4;
    std::vector<uint8_t> f = m.Encode();
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  peer->Write(bytes);
  std::vector<int> statuses;
  // Samples the global status after each poll. The comparison with the last entry keeps a repeated
  // call from recording a status twice. Seeing 1, 2 and 3 also requires that one poll dispatches
  // one message, since two in a single poll would hide the earlier status.
  PollUntil([&] {
    if (TGameInfo::MatchmakingStatus && (statuses.empty() || statuses.back() != TGameInfo::MatchmakingStatus))
      statuses.push_back(TGameInfo::MatchmakingStatus);
    return statuses.size() == 3;
  });
  EXPECT_EQ(statuses, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(TGameInfo::MatchmakingMinPlayers, 2);
  EXPECT_EQ(TGameInfo::MatchmakingMaxPlayers, 4);
  EXPECT_EQ(TGameInfo::MatchmakingCurrentPlayers, 3);
}

TEST_F(MasterConnectionTest, HostileFramesDropTheConnectionWithALogLine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
  };
  // A frame header is two 32-bit integers in host byte order: the hash of the message class name,
  // then the payload size in bytes.
  auto header = [](const std::string& cls, int32_t size) {
    std::vector<uint8_t> out(8);
    int32_t h[2] = {StringToHashCode(cls), size};
    std::memcpy(out.data(), h, 8);
    return out;
  };
  // The header is valid and its 8 promised bytes do arrive, so the rejection has to come from
  // decoding the payload.
  std::vector<uint8_t> badField = header("TPingMessage", 8);
  for (int i = 0; i < 8; ++i) badField.push_back(0xEE);
  const Case cases[] = {
      {"unknown message", header("TNoSuchMessage", 0)},
      {"payload over the limit", header("TServerListReplyMessage", TMasterMessage::MAX_PAYLOAD_SIZE + 1)},
      {"unknown field", badField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new connection because the previous one was dropped. Tearing down first
    // keeps the calls paired with the framework's own: it undoes the SetUp made before the test,
    // and the last SetUp here is undone after it.
    TearDown();
    SetUp();
    peer->Write(c.frame);
    PollUntil([&] { return !connection->IsAlive(); });
    EXPECT_EQ(connection->IsAlive(), 0);
    EXPECT_TRUE(LoggedDrop());
    // The other end sees the connection closed.
    EXPECT_EQ(peer->Next(2000), nullptr);
    EXPECT_FALSE(peer->Socket()->Connected());
  }
}

TEST_F(MasterConnectionTest, APayloadOfZeroOrLessIsDispatchedWithDefaults) {
  std::vector<uint8_t> frame(8);
  // With a size of -20 the eight header bytes are the whole frame. No field is read, so Version
  // keeps its default of -1.
  int32_t h[2] = {StringToHashCode("TUpdateInfoReplyMessage"), -20};
  std::memcpy(frame.data(), h, 8);
  peer->Write(frame);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  auto got = ObjectCast<TUpdateInfoReplyMessage>(connection->LastMessage);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Version, -1);
  EXPECT_EQ(connection->IsAlive(), 1);
}

TEST_F(MasterConnectionTest, ThePeerClosingMakesTheConnectionDead) {
  peer->Socket()->Close();
  PollUntil([&] { return !connection->IsAlive(); });
  EXPECT_EQ(connection->IsAlive(), 0);
  connection->Dispose();
  // A second Dispose must change nothing: the flag stays 1 and the socket stays released.
  connection->Dispose();
  EXPECT_EQ(connection->DisposedOf, 1);
  EXPECT_FALSE(connection->Socket);
}

TEST_F(MasterConnectionTest, KeepAlivePingsEveryIntervalAndDropsAfterThePongTimeout) {
  TFakeClock clock(1000);
  // The connection from SetUp was created on the real clock, so a new one is made on the same
  // socket to start its timers at 1000.
  connection = TMasterConnection::Create(connection->Socket);
  connection->Poll(0);
  EXPECT_EQ(peer->Next(200), nullptr);  // the clock has not moved past creation
  clock.Advance(1);
  connection->Poll(0);
  auto ping = peer->NextOf<TPingMessage>();
  ASSERT_TRUE(ping);
  // A pong as its reply keeps the connection alive.
  clock.Advance(50000);
  TPongMessage pong;
  peer->Send(pong, ping.get());
  PollUntil([&] { return connection->LastMessage != nullptr; });
  EXPECT_EQ(connection->LastPongRecievedTime, 51001);
  connection->Poll(0);
  ASSERT_TRUE(peer->NextOf<TPingMessage>());  // 30000 ms passed: the next ping
  // The pong came at 51001, so this is 111001, exactly 60000 ms later, and the connection still
  // lives. One more millisecond drops it: the timeout must be exceeded, not just reached.
  clock.Advance(60000);
  connection->Poll(0);
  EXPECT_EQ(connection->IsAlive(), 1);
  clock.Advance(1);
  connection->Poll(0);
  EXPECT_EQ(connection->IsAlive(), 0);
}

TEST_F(MasterConnectionTest, APingIsAnsweredWithAPongCarryingItsID) {
  TPingMessage ping;
  ping.TransactionID = 123456;
  peer->Send(ping);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  auto pong = peer->NextOf<TPongMessage>();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->TransactionID, 123456);
}

TEST_F(MasterConnectionTest, AReplyIsMatchedByItsTransactionID) {
  // The peer answers from inside the wait: first an unrelated message with
  // another id, then the reply.
  SetMasterWaitPump([&] {
    if (auto req = ObjectCast<TLoginProfileMessage>(peer->Next(0))) {
      TLoginProfileReplyMessage other;
      // Same message type but a different ID, so only the ID can tell the two replies apart.
      // Taking the wrong one would give a Result of 9 instead of 2.
      other.TransactionID = req->TransactionID + 1;
      other.Result = 9;
      peer->Send(other);
      TLoginProfileReplyMessage reply;
      reply.Result = 2;
      peer->Send(reply, req.get());
    }
  });
  auto request = NewObject<TLoginProfileMessage>();
  request->Username = "u";
  auto reply = ObjectCast<TLoginProfileReplyMessage>(connection->SendAndAwaitReply(request, 10000));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Result, 2);
  EXPECT_EQ(connection->WaitingForReplyID, 0);
}

TEST_F(MasterConnectionTest, NoReplyWithinTheWaitGivesNullAndALateReplyIsIgnored) {
  TFakeClock clock(5000);
  auto first = NewObject<TRecoverProfileMessage>();
  first->TransactionID = 111;
  EXPECT_EQ(connection->SendAndAwaitReply(first, 10000), nullptr);
  // The wait is measured on the fake clock, from 5000 to 15000, with up to 2 ms of overshoot
  // allowed.
  EXPECT_GE(MilliSecs(), 15000);
  EXPECT_LE(MilliSecs(), 15002);
  ASSERT_TRUE(peer->NextOf<TRecoverProfileMessage>());
  // The late reply arrives: processed, remembered, and not taken by the next request.
  TRecoverProfileReplyMessage late;
  late.TransactionID = 111;
  peer->Send(late);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  EXPECT_EQ(connection->ReplyMessage, connection->LastMessage);
  auto second = NewObject<TRecoverProfileMessage>();
  second->TransactionID = 222;
  // The reply to 111 is still stored in ReplyMessage, yet a request with ID 222 must time out
  // rather than return it.
  EXPECT_EQ(connection->SendAndAwaitReply(second, 10000), nullptr);
}

TEST_F(MasterConnectionTest, EachSideReactsOnlyToTheOtherSidesMessages) {
  // The game's connection ignores a player's request: no server list is sent back.
  TServerListMessage request;
  peer->Send(request);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  EXPECT_EQ(peer->Next(300), nullptr);
  // A master-side connection ignores a ban notice.
  // Counts the ends of the program instead of ending it.
  class TCountingEnd final : public TNoMasterHost {
   public:
    explicit TCountingEnd(int& ended) : _ended(ended) {}
    void EndProgram(const std::string&) override { ++_ended; }

   private:
    int& _ended;
  };
  int ended = 0;
  TCountingEnd counting(ended);
  SetMasterHost(&counting);
  connection->MasterSide = 1;
  // Cleared so that the next wait ends on the newly sent message and not on the one already
  // remembered.
  connection->LastMessage.reset();
  TBannedMessage ban;
  peer->Send(ban);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  EXPECT_EQ(ended, 0);
  connection->MasterSide = 0;
  connection->LastMessage.reset();
  peer->Send(ban);
  PollUntil([&] { return connection->LastMessage != nullptr; });
  EXPECT_EQ(ended, 1);
}

TEST_F(MasterConnectionTest, ABanEndsTheProgramEvenDuringAWait) {
  // Keeps the ban's text instead of ending the program.
  class TShownEnd final : public TNoMasterHost {
   public:
    explicit TShownEnd(std::string& shown) : _shown(shown) {}
    void EndProgram(const std::string& text) override { _shown = text; }

   private:
    std::string& _shown;
  };
  std::string shown;
  TShownEnd showing(shown);
  SetMasterHost(&showing);
  SetMasterWaitPump([&] {
    // Sends the ban only once the request has reached the peer, so it arrives while the caller is
    // already waiting.
    if (peer->Next(0)) {
      TBannedMessage ban;
      peer->Send(ban);
    }
  });
  TFakeClock clock(0);
  // No reply is ever sent. The fake clock keeps the 10000 ms wait from taking real seconds, and
  // the result is ignored because only the text given to the host matters.
  connection->SendAndAwaitReply(NewObject<TModLinkMessage>(), 10000);
  EXPECT_EQ(shown, "You have been banned from this game, your access has been revoked.");
}

}  // namespace
