// Votes: calling, casting, the server's decision and what it carries out.
#include <gtest/gtest.h>

#include "core/Pak.h"
#include "net/Chat.h"
#include "net/ReplHostFixture.h"
#include "net/ReplClasses.h"
#include "net/Vote.h"

// Fixture for both sides of a vote. Tests feed packets in as if they had arrived from the network,
// move a clock by hand, call UpdateVoteing and look at the packets in Sent and at the recorded
// actions. TNetworkVote keeps its state in static members, so it is reset before and after each
// test. In the packets, 40 is a call, 41 a yes, 42 a no, 43 the result and 7 a chat line.
class VoteTest : public ReplHostTest {
 protected:
  // What a passed vote carries out and the sounds it plays, recorded.
  class TVoteHost : public TReplHost {
   public:
    // The host keeps a reference to the fixture and writes into its lists, so it must not outlive
    // the fixture.
    explicit TVoteHost(VoteTest& test) : TReplHost(test), _vote(test) {}
    void RestartMap() override { _vote.actions.push_back("restart"); }
    void ChangeMap(const std::string& m) override { _vote.actions.push_back("map " + m); }
    void Kick(int id, const std::string& reason) override {
      _vote.actions.push_back("kick " + std::to_string(id) + " " + reason);
    }
    // A single client can be the developer, chosen by the test; the default of -1 matches no
    // client.
    bool InUsergroup(int id, const std::string& g) override { return id == _vote.developer && g == "developer"; }
    void PlayCue(const std::string& c) override { _vote.cues.push_back(c); }

   private:
    VoteTest& _vote;
  };

  // The base class is set up first, so that the vote host installed here is the one in place when
  // the test runs.
  void SetUp() override {
    ReplHostTest::SetUp();
    TNetworkVote::Reset();
    TChatMessage::Reset();
    SetNetHost(&voteHost);
    // The server has the hub map and no other.
    TPakFile::New()->AddFile("Bin\\Maps\\hub.map", std::make_shared<TBank>(std::vector<uint8_t>{'R', 'F'}));
  }
  void TearDown() override {
    // The hub archive from SetUp and the ones a test adds are dropped, so that no later test finds
    // their maps.
    DisposeAllPakFiles();
    TNetworkVote::Reset();
    TChatMessage::Reset();
    ReplHostTest::TearDown();
  }
  // Clients get the ids 0 to n-1 and the names P0, P1 and so on. No account is given, so these
  // players count as their client ids.
  void Players(int n) {
    for (int i = 0; i < n; ++i) AddPeer(i, "P" + std::to_string(i));
  }
  // The chat lines the server sent to client 0.
  std::vector<std::string> ChatToFirst() const {
    std::vector<std::string> lines;
    for (const TSentPacket& p : SentWithID(7)) {
      // A chat line goes out once for each receiver, so looking at one receiver gives each line
      // once.
      if (p.Target != 0) continue;
      auto r = p.Reader();
      // Two integers stand before the text and have to be read to get to it.
      r->ReadInt();
      r->ReadInt();
      lines.push_back(ReadPacketText(*r, 4));
    }
    return lines;
  }
  // Delivers a packet to the server as if the given client had sent it. The payload holds no
  // sender, so a ballot is just an empty packet with id 41 or 42.
  void Client(int packetID, std::vector<uint8_t> bytes, int sender) {
    TBankStream in(std::make_shared<TBank>(std::move(bytes)));
    TNetworkVote::RecieveVoteFromClient(packetID, in, sender);
  }
  std::vector<std::string> actions, cues;
  // Set to a client's id by the test that needs a developer.
  int developer = -1;
  TVoteHost voteHost{*this};
};

// The valid kinds are 1 to 3; the numbers on either side give an empty text.
TEST_F(VoteTest, MnemonicsByKind) {
  EXPECT_EQ(VoteIDToMnemonic(1), "Restart Map");
  EXPECT_EQ(VoteIDToMnemonic(2), "Change Map");
  EXPECT_EQ(VoteIDToMnemonic(3), "Kick Player");
  EXPECT_EQ(VoteIDToMnemonic(0), "");
  EXPECT_EQ(VoteIDToMnemonic(4), "");
}

TEST_F(VoteTest, ServerDecidesByTheCounts) {
  // The two waits are the two ways a vote ends. Once everyone has voted it is decided when more
  // than 2000 ms have passed, hence 2001; otherwise it runs out after more than 30000 ms, hence
  // 30001. In the case with a quorum, the caller and client 2 make two yes votes of three players,
  // which passes; the caller alone is one of three and fails.
  struct Case {
    const char* what;
    int players;
    int kind;
    std::string argument;
    std::vector<std::pair<int, bool>> votes;  // voter, yes
    int waitMs;                               // after the votes
    bool passed;
    std::vector<std::string> actions;
  } cases[] = {
      {"alone: passes 2000 ms later", 1, 1, "", {}, 2001, true, {"restart"}},
      {"tie fails", 2, 2, "hub", {{1, false}}, 2001, false, {}},
      {"time-out with the caller's yes alone: no quorum", 3, 2, "hub", {}, 30001, false, {}},
      {"time-out with a quorum", 3, 2, "hub", {{2, true}}, 30001, true, {"map hub"}},
      {"second vote of a client ignored", 3, 1, "", {{1, false}, {1, true}, {2, false}}, 2001, false, {}},
      {"kick", 3, 3, "2", {{1, true}}, 30001, true, {"kick 2 You were vote-kicked from the game."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset also has to forget that client 0 has called before: each case calls again at the same
    // clock time, which would otherwise fall within the wait between two calls.
    TNetworkVote::Reset();
    Peers.clear();
    Sent.clear();
    actions.clear();
    Players(c.players);
    // The clock is put back to this time at the end of the case, so the cases do not depend on
    // each other's waits.
    const int start = MilliSecs();
    TBankStream call;
    call.WriteByte(c.kind);
    // The last argument gives the length one byte, so "hub" is written as 3, h, u, b.
    WritePacketText(call, c.argument, 1);
    // The stream was just written, so it has to be rewound before the server reads it.
    call.Seek(0);
    TNetworkVote::RecieveVoteFromClient(40, call, 0);
    ASSERT_EQ(TNetworkVote::VoteActive, 1);
    // Calling counts as the caller's yes, so the count is 1 before anyone else votes.
    EXPECT_EQ(TNetworkVote::VoteYesCount, 1);

    auto announce = SentWithID(40);
    ASSERT_EQ(announce.size(), 1u);
    // The announcement repeats the call and adds the caller's id: 2, 3, h, u, b, 0 for a vote on
    // hub called by client 0.
    TBytes expect;
    expect.U8(c.kind).U8(static_cast<int>(c.argument.size()));
    expect.v.insert(expect.v.end(), c.argument.begin(), c.argument.end());
    expect.U8(0);
    EXPECT_EQ(announce[0].Bytes, expect.v);
    EXPECT_EQ(ChatToFirst().at(0), "P0 called a [c=144,238,144]" + VoteIDToMnemonic(c.kind) + "[/c] vote!");

    for (auto [voter, yes] : c.votes) Client(yes ? 41 : 42, {}, voter);
    // The clock stands still while the votes come in, so this is the time of the last vote or,
    // with none, of the call.
    const int lastVote = MilliSecs();
    // One millisecond before the expected end the vote must still be running, and one later it
    // must be decided. This pins the limit exactly.
    _clock.Set(lastVote + c.waitMs - 1);
    TNetworkVote::UpdateVoteing();
    EXPECT_EQ(TNetworkVote::VoteActive, 1) << "decided too early";
    _clock.Advance(1);
    TNetworkVote::UpdateVoteing();
    EXPECT_EQ(TNetworkVote::VoteActive, 0);
    // Zero stands for no end being set, so a leftover time cannot cut the next vote short.
    EXPECT_EQ(TNetworkVote::VoteEndTime, 0);

    auto result = SentWithID(43);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].Bytes, std::vector<uint8_t>{static_cast<uint8_t>(c.passed ? 1 : 0)});
    EXPECT_EQ(actions, c.actions);
    // The outcome is announced last, after the line about the call.
    EXPECT_EQ(ChatToFirst().back(), c.passed ? "Vote Succeeded!" : "Vote Failed!");
    _clock.Set(start);
  }
}

TEST_F(VoteTest, CastsAreRelayedAndCountedOnce) {
  Players(3);
  // Called directly with sender 0, which has the same effect as a packet from that client.
  TNetworkVote::CallVote(1, "", 0);
  Client(41, {}, 1);
  Client(41, {}, 1);
  Client(42, {}, 0);  // the caller voted by calling
  EXPECT_EQ(TNetworkVote::VoteYesCount, 2);
  EXPECT_EQ(TNetworkVote::VoteNoCount, 0);
  auto yes = SentWithID(41);
  // Two casts by client 1 lead to one relay, carrying that client's id. The no from client 0 is
  // not relayed at all.
  ASSERT_EQ(yes.size(), 1u);
  EXPECT_EQ(yes[0].Bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(yes[0].Target, -1);
  // Two of three players have voted, so the early end is not set yet.
  EXPECT_EQ(TNetworkVote::VoteEndTime, 0);
  Client(42, {}, 2);  // everyone has voted now
  // The last missing ballot sets the time from which the shorter wait runs.
  EXPECT_EQ(TNetworkVote::VoteEndTime, MilliSecs());

  // A call during a vote changes nothing.
  Client(40, {2, 3, 'h', 'u', 'b'}, 2);
  EXPECT_EQ(TNetworkVote::VoteKind, 1);
  EXPECT_EQ(SentWithID(40).size(), 1u);
}

TEST_F(VoteTest, DevelopersCannotBeKicked) {
  Players(3);
  developer = 1;
  // The argument is the client id as text: kind 3, length 1, then the digit 1.
  Client(40, {3, 1, '1'}, 0);
  Client(41, {}, 2);
  // The target does not vote, so the vote has to run its full time. Two yes votes of three then
  // pass it.
  _clock.Advance(30001);
  TNetworkVote::UpdateVoteing();
  EXPECT_TRUE(actions.empty());
  auto lines = ChatToFirst();
  EXPECT_EQ(lines.back(), "Developers cannot be vote kicked!");
  // The result is still a success: the vote itself passed, and only carrying it out is refused.
  EXPECT_EQ(SentWithID(43).at(0).Bytes, std::vector<uint8_t>{1});
}

TEST_F(VoteTest, UnsafeOrMalformedCallsAreIgnored) {
  Players(2);
  const char* const refused = TNetworkVote::CALL_REFUSED_TEXT;
  // Each payload is the kind, the length of the text and the text. Kind 2 accepts only the bare
  // name of a map that the server has, so paths and archive locations are refused. Kind 3 needs
  // the id of a player who is present and is not the caller, here client 1, and needs more than
  // one other player.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* notice;  // what the caller is told
  } cases[] = {
      {"kind 0", {0, 0}, refused},
      {"kind 4", {4, 0}, refused},
      {"map path", {2, 12, '.', '.', '\\', '.', '.', '\\', 'e', 't', 'c', '\\', 'x', 'y'}, refused},
      {"pak location", {2, 9, 'p', 'a', 'k', ':', ':', 'x', '.', 'm', 'p'}, refused},
      {"empty map", {2, 0}, refused},
      {"a map the server does not have", {2, 4, 'n', 'o', 'n', 'e'}, refused},
      {"kick by name", {3, 2, 'P', '1'}, TNetworkVote::KICK_REFUSED_TEXT},
      {"kick negative", {3, 2, '-', '1'}, TNetworkVote::KICK_REFUSED_TEXT},
      {"kick with one other player", {3, 1, '0'}, TNetworkVote::KICK_REFUSED_TEXT},
      {"kick of the caller", {3, 1, '1'}, TNetworkVote::KICK_REFUSED_TEXT},
      {"kick of nobody", {3, 1, '9'}, TNetworkVote::KICK_REFUSED_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, because the packet count and the positions below are checked exactly.
    Sent.clear();
    Client(40, c.bytes, 1);
    EXPECT_EQ(TNetworkVote::VoteActive, 0);
    // Only the caller hears of it: why, and a failed result that ends the
    // request its screen shows.
    EXPECT_TRUE(SentWithID(40).empty());
    // The explanation goes first and the failed result second, both to the caller alone.
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0].ID, 7);
    EXPECT_EQ(Sent[0].Target, 1);
    auto line = Sent[0].Reader();
    EXPECT_EQ(line->ReadInt(), 1);
    EXPECT_EQ(line->ReadInt(), -1);
    EXPECT_EQ(ReadPacketText(*line, 4), c.notice);
    EXPECT_EQ(Sent[1].ID, 43);
    EXPECT_EQ(Sent[1].Target, 1);
    EXPECT_EQ(Sent[1].Bytes, std::vector<uint8_t>{0});
  }
  Sent.clear();
  // The length says 5 but one byte follows, so reading throws. The vote state and the outgoing
  // packets must be untouched by then, so the call has to be read completely before anything is
  // changed.
  EXPECT_THROW(Client(40, {2, 5, 'a'}, 1), TStreamReadException);
  EXPECT_EQ(TNetworkVote::VoteActive, 0);
  EXPECT_TRUE(Sent.empty());
  // Blanks, digits, underscores and hyphens are allowed, so the refusals above do not come from
  // too narrow a rule.
  EXPECT_TRUE(TNetworkVote::IsBareMapName("Hub 2_b-final"));
}

TEST_F(VoteTest, AKickedPlayerWhoLeftIsNotKickedAgain) {
  Players(3);
  Client(40, {3, 1, '2'}, 0);
  Client(41, {}, 1);
  // The target leaves while the vote runs. The vote still passes with the yes votes of clients 0
  // and 1, but there is nobody left to kick.
  Peers.erase(std::remove_if(Peers.begin(), Peers.end(), [](const auto& p) { return p.ID == 2; }), Peers.end());
  _clock.Advance(30001);
  TNetworkVote::UpdateVoteing();
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(SentWithID(43).at(0).Bytes, std::vector<uint8_t>{1});
}

TEST_F(VoteTest, ACallerWaitsBeforeCallingAgain) {
  Players(3);
  // Lets the running vote expire. The extra millisecond is needed because a vote is still active
  // at the exact limit.
  auto finish = [&] {
    _clock.Advance(TNetworkVote::VOTE_TIMEOUT + 1);
    TNetworkVote::UpdateVoteing();
    ASSERT_EQ(TNetworkVote::VoteActive, 0);
  };
  Client(40, {1, 0}, 0);
  ASSERT_EQ(TNetworkVote::VoteActive, 1);
  finish();
  Sent.clear();
  // The clock has not moved since the first vote ended, so the caller is still within its wait.
  Client(40, {1, 0}, 0);
  EXPECT_EQ(TNetworkVote::VoteActive, 0) << "at once again";
  ASSERT_EQ(SentWithID(43).size(), 1u) << "the refused caller's request is ended";
  EXPECT_EQ(SentWithID(43)[0].Target, 0);
  ASSERT_EQ(SentWithID(7).size(), 1u);
  EXPECT_EQ(SentWithID(7)[0].Target, 0);
  Client(40, {1, 0}, 1);
  EXPECT_EQ(TNetworkVote::VoteActive, 1) << "another caller may";
  finish();
  // The wait is added to the time that the second vote took, so this shows that the caller may
  // call again, not the exact moment from which it may.
  _clock.Advance(TNetworkVote::VOTE_CALL_COOLDOWN);
  Client(40, {1, 0}, 0);
  EXPECT_EQ(TNetworkVote::VoteActive, 1) << "after the cool-down";
}

// Only the ballots of players still present count, one per account: a
// second account that votes and leaves, or a caller who comes back as a new
// client, adds no yes. Four players of accounts 100 to 103; client 0 calls
// a kick of client 3.
TEST_F(VoteTest, BallotsCountForPlayersPresentOncePerAccount) {
  // The account is used only by a join; the other steps name an existing client.
  struct Step {
    char op;  // 'j'oin, 'l'eave, 'y'es, 'n'o
    int client;
    int account = 0;
  };
  // A pass needs more than half of the players present: two of four fail, three pass. When a no
  // voter leaves, two of the remaining three are enough. When that player returns as client 6 and
  // votes yes, it is three of four. Clients 1 and 4 on one account give one ballot, so with the
  // caller there are two for four accounts, which fails.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool passed;
  } cases[] = {
      {"two of four", {{'y', 1}}, false},
      {"three of four", {{'y', 1}, {'y', 2}}, true},
      {"a second account votes and leaves", {{'j', 4, 104}, {'y', 1}, {'y', 4}, {'l', 4}}, false},
      {"the caller comes back as another client", {{'y', 1}, {'l', 0}, {'j', 5, 100}, {'y', 5}}, false},
      {"one account under two clients", {{'j', 4, 101}, {'y', 1}, {'y', 4}}, false},
      {"a no whose voter left", {{'y', 1}, {'n', 2}, {'l', 2}}, true},
      {"a player who left comes back and votes", {{'y', 1}, {'n', 2}, {'l', 2}, {'j', 6, 102}, {'y', 6}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TNetworkVote::Reset();
    Peers.clear();
    Sent.clear();
    actions.clear();
    for (int i = 0; i < 4; ++i) AddPeer(i, "P" + std::to_string(i), true, 100 + i);
    Client(40, {3, 1, '3'}, 0);
    ASSERT_EQ(TNetworkVote::VoteActive, 1);
    for (const Step& s : c.steps) {
      // A join gives the client a new id, but the account may be one that has been in the game
      // before.
      if (s.op == 'j') AddPeer(s.client, "P" + std::to_string(s.client), true, s.account);
      if (s.op == 'l')
        Peers.erase(std::remove_if(Peers.begin(), Peers.end(), [&](const auto& p) { return p.ID == s.client; }),
                    Peers.end());
      if (s.op == 'y' || s.op == 'n') Client(s.op == 'y' ? 41 : 42, {}, s.client);
    }
    // The time limit is passed in every case, so the outcome depends on the ballots and not on who
    // is still missing.
    _clock.Advance(TNetworkVote::VOTE_TIMEOUT + 1);
    TNetworkVote::UpdateVoteing();
    ASSERT_EQ(TNetworkVote::VoteActive, 0);
    EXPECT_EQ(SentWithID(43).at(0).Bytes, std::vector<uint8_t>{static_cast<uint8_t>(c.passed ? 1 : 0)});
    // A passed vote leads to exactly one action, the kick, and a failed one to none.
    EXPECT_EQ(actions.size(), c.passed ? 1u : 0u);
  }
}

// The cool-down is the account's: the caller who comes back as a new client
// waits all the same; a player without an account waits as its client.
TEST_F(VoteTest, ACallersCoolDownIsItsAccounts) {
  for (int i = 0; i < 3; ++i) AddPeer(i, "P" + std::to_string(i), true, 100 + i);
  Client(40, {1, 0}, 0);
  ASSERT_EQ(TNetworkVote::VoteActive, 1);
  _clock.Advance(TNetworkVote::VOTE_TIMEOUT + 1);
  TNetworkVote::UpdateVoteing();
  ASSERT_EQ(TNetworkVote::VoteActive, 0);
  // Client 0 was added first, so it is the one removed. Its account then returns under the id 5.
  Peers.erase(Peers.begin());
  AddPeer(5, "P0", true, 100);
  // No account is passed here, so this player is told apart by its client id and has no wait to
  // serve.
  AddPeer(6, "guest");
  Client(40, {1, 0}, 5);
  EXPECT_EQ(TNetworkVote::VoteActive, 0) << "the same account at once again";
  Client(40, {1, 0}, 6);
  EXPECT_EQ(TNetworkVote::VoteActive, 1) << "a player without an account calls as itself";
}

// A refused call during a running vote: the caller is told why, but gets no
// result of its own, which would end the running vote on its screen.
TEST_F(VoteTest, ACallRefusedDuringAVoteLeavesTheRunningVoteShown) {
  Players(3);
  Client(40, {1, 0}, 0);
  ASSERT_EQ(TNetworkVote::VoteActive, 1);
  // The packets of the accepted call are dropped, so what remains was caused by the refused one.
  Sent.clear();
  Client(40, {3, 1, '1'}, 1);  // the caller of a kick names itself
  // The kind is still that of the restart vote, so the refused kick did not replace it.
  EXPECT_EQ(TNetworkVote::VoteKind, 1);
  EXPECT_TRUE(SentWithID(43).empty());
  ASSERT_EQ(SentWithID(7).size(), 1u);
  EXPECT_EQ(SentWithID(7)[0].Target, 1);
}

TEST_F(VoteTest, MapsOnlyAModProvidesAreNotVotedFor) {
  Players(2);
  PakRef mod = TPakFile::New();
  mod->AddFile("Bin\\Maps\\modmap.map", std::make_shared<TBank>(std::vector<uint8_t>{'R', 'F'}));
  // The mark on the archive is what excludes its maps; the hub archive from SetUp has no such mark
  // and still counts.
  mod->IsMod = 1;
  EXPECT_FALSE(TNetworkVote::ServerHasMap("modmap"));
  EXPECT_TRUE(TNetworkVote::ServerHasMap("hub"));
  Client(40, {2, 6, 'm', 'o', 'd', 'm', 'a', 'p'}, 1);
  EXPECT_EQ(TNetworkVote::VoteActive, 0);
}

TEST_F(VoteTest, ClientMirrorsTheServer) {
  // With Server off, the same calls send requests and mirror packets in place of deciding. The
  // local player is client 1.
  Server = false;
  LocalID = 1;
  Players(3);

  // The local request: shown as running with the local vote cast.
  TNetworkVote::CallVote(2, "hub", -1);
  auto req = SentWithID(40);
  ASSERT_EQ(req.size(), 1u);
  // The request holds no caller id; the server adds that to its announcement.
  EXPECT_EQ(req[0].Bytes, (std::vector<uint8_t>{2, 3, 'h', 'u', 'b'}));
  EXPECT_EQ(TNetworkVote::VoteActive, 1);
  EXPECT_EQ(TNetworkVote::LocalHasVoted, 1);
  TNetworkVote::VoteYes(-1);
  EXPECT_TRUE(SentWithID(41).empty());  // already voted by calling

  // The server's announcement of another vote changes nothing until 43.
  TBankStream other(std::make_shared<TBank>(std::vector<uint8_t>{1, 0, 2}));
  TNetworkVote::RecieveVotePacket(40, other);
  EXPECT_EQ(TNetworkVote::VoteKind, 2);
  // A result of 0 ends the vote that the client is showing, which makes room for the next
  // announcement.
  TBankStream result(std::make_shared<TBank>(std::vector<uint8_t>{0}));
  TNetworkVote::RecieveVotePacket(43, result);
  EXPECT_EQ(TNetworkVote::VoteActive, 0);
  EXPECT_TRUE(actions.empty());  // clients carry nothing out

  // A vote called by another client: the local player may vote once.
  cues.clear();
  TBankStream call(std::make_shared<TBank>(std::vector<uint8_t>{1, 0, 2}));
  TNetworkVote::RecieveVotePacket(40, call);
  EXPECT_EQ(TNetworkVote::VoteActive, 1);
  // The caller in this packet is client 2 and not the local player, so the local vote is still
  // open.
  EXPECT_EQ(TNetworkVote::LocalHasVoted, 0);
  TNetworkVote::VoteNo(-1);
  TNetworkVote::VoteNo(-1);
  EXPECT_EQ(SentWithID(42).size(), 1u);
  // The ballot is sent without content, since the server knows who sent it.
  EXPECT_TRUE(SentWithID(42)[0].Bytes.empty());
  TBankStream relayed(std::make_shared<TBank>(std::vector<uint8_t>{1}));
  TNetworkVote::RecieveVotePacket(42, relayed);
  // The local no and the server's relay of it must add up to one vote, not two.
  EXPECT_EQ(TNetworkVote::VoteNoCount, 1);
  // Client 9 is not in the player list, so its yes is dropped and the count stays at the caller's
  // 1.
  TBankStream unknownVoter(std::make_shared<TBank>(std::vector<uint8_t>{9}));
  TNetworkVote::RecieveVotePacket(41, unknownVoter);
  EXPECT_EQ(TNetworkVote::VoteYesCount, 1);
  TBankStream passed(std::make_shared<TBank>(std::vector<uint8_t>{1}));
  TNetworkVote::RecieveVotePacket(43, passed);
  EXPECT_EQ(TNetworkVote::VoteActive, 0);
  // There is one click although VoteNo was called twice, so the ignored second vote makes no
  // sound.
  EXPECT_EQ(cues, (std::vector<std::string>{"popup", "click", "popup_close"}));
}
