// Chat lines, their display text, typed commands and routing through the server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Log.h"
#include "core/Utils.h"
#include "platform/Text.h"
#include "net/Chat.h"

#include "core/BitmapFont.h"
#include "net/IRC.h"
#include "tests/net/FakeIrcPeer.h"
#include "net/ReplClasses.h"
#include "net/ReplHostFixture.h"

// Builds chat lines, routes them and compares the resulting text, packets and targets. A line made
// with TChatMessage::Create goes to the front of the static Messages list with its names already
// coloured, and GetDisplayText adds the speaker when the line is drawn. SendNetworkChat and
// RecieveChatFromClient leave their packets in the fixture's Sent, from which Decode takes the
// fields back. The tests act as the server unless they set Server to false and give LocalID a
// speaker. Messages and Sent keep growing within a test, so loops that count them clear them
// first.
class ChatTest : public ReplHostTest {
 protected:
  // The expected texts rely on these ids: Alice is 0, Bob 1 and Carol 2, and a name's colour
  // follows from its id. The message list is static, so lines an earlier test may have left are
  // dropped first.
  void SetUp() override {
    ReplHostTest::SetUp();
    TChatMessage::Reset();
    AddPeer(0, "Alice");
    AddPeer(1, "Bob");
    AddPeer(2, "Carol");
  }
  void TearDown() override {
    TChatMessage::Reset();
    ReplHostTest::TearDown();
  }
  struct Line {
    int to, from;
    std::string text;
    int action;
  };
  // Reads the fields in wire order: addressee, speaker, text behind a four-byte length, then one
  // byte for the action. The end-of-stream check makes a packet with extra bytes fail too.
  static Line Decode(const TSentPacket& p) {
    auto r = p.Reader();
    Line l;
    l.to = r->ReadInt();
    l.from = r->ReadInt();
    l.text = ReadPacketText(*r, 4);
    l.action = r->ReadByte();
    EXPECT_TRUE(r->Eof());
    return l;
  }
  // Needs at least one line in the list, since front() on an empty container is undefined.
  std::string NewestText() const { return TChatMessage::Messages.front()->Message; }
};

TEST_F(ChatTest, DisplayTextByAction) {
  struct Case {
    int action, to, from;
    // An empty user keeps the name Create found for the id; any other replaces it, as for the
    // room's line that comes in under id -1.
    const char* user;
    const char* text;
    std::string expect;
  } cases[] = {
      {0, -1, 0, "", "hi", "<[c=255,0,0]Alice[/c]> hi"},
      {0, 2, 1, "", "psst", "<[c=48,255,255](PM) Bob[/c]> psst"},
      {1, 2, 1, "", "waves", "[c=48,255,255]* Bob waves *[/c]"},
      {2, 2, -1, "", "note", "[c=255,255,255]* note *[/c]"},
      {0, -1, -1, "", "hello", "<[c=255,255,255]Server[/c]> hello"},
      {0, -1, -1, "IRC - dave", "yo", "<[c=144,238,144]IRC - dave[/c]> yo"},
      // A player's brackets are text; the server's lines keep markup, closed.
      {0, -1, 3, "", "open [b", "<[c=255,255,50]Unknown3[/c]> " + EscapeBBCode("open [b")},
      {0, -1, 5, "", "a [x] b [", "<[c=48,255,255]Unknown5[/c]> " + EscapeBBCode("a [x] b [")},
      {0, -1, -1, "", "a [b]x[/b] [i", "<[c=255,255,255]Server[/c]> a [b]x[/b] [i]"},
      {7, -1, 0, "", "odd action", ""},
  };
  // These names look like a fallback for missing clients but belong to real peers, so the rows
  // spoken by 3 and 5 are escaped as players' text while id -1 keeps its markup.
  AddPeer(3, "Unknown3");
  AddPeer(5, "Unknown5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto line = TChatMessage::Create(c.text, c.to, c.from, c.action);
    if (*c.user) line->Username = c.user;
    EXPECT_EQ(line->GetDisplayText(), c.expect);
  }
  // Ids that name no colour fall back to the server's.
  EXPECT_EQ(TChatMessage::ColorText(-7), "255,255,255");
  // The colours repeat after four ids: 4 gets the red of 0, just as 5 in the table has the colour
  // of 1.
  EXPECT_EQ(TChatMessage::ColorText(4), "255,0,0");
  // Every client's colour is one the markup can draw: three channels of 0..255.
  for (int id = -2; id < 12; ++id) {
    const std::vector<std::string> channels = SplitString(TChatMessage::ColorText(id), ",");
    ASSERT_EQ(channels.size(), 3u) << id;
    for (const std::string& v : channels) {
      EXPECT_GE(TextToInt(v), 0) << id;
      EXPECT_LE(TextToInt(v), 255) << id << ": " << TChatMessage::ColorText(id);
    }
  }
}

TEST_F(ChatTest, NamesColouredAndListHoldsTwenty) {
  auto line = TChatMessage::Create("Bob and Bob met Carol, not bob", -1, 0, 0);
  // Names are matched with their case, so the last bob stays plain. Each name takes its own
  // client's colour, not that of Alice, who speaks.
  EXPECT_EQ(line->Message, "[c=48,255,255]Bob[/c] and [c=48,255,255]Bob[/c] met [c=32,255,128]Carol[/c], not bob");
  EXPECT_EQ(line->Username, "Alice");
  EXPECT_EQ(TChatMessage::Changed, 1);

  for (int i = 1; i <= 21; ++i) TChatMessage::Create("line " + std::to_string(i), -1, -1, 0);
  ASSERT_EQ(TChatMessage::Messages.size(), 20u);
  EXPECT_EQ(TChatMessage::Messages.front()->Message, "line 21");
  EXPECT_EQ(TChatMessage::Messages.back()->Message, "line 2");
  TChatMessage::Messages.front()->Dispose();
  EXPECT_EQ(TChatMessage::Messages.size(), 19u);
}

TEST_F(ChatTest, PlayersLinesAreTextCutToTheirCapAndNeverNotices) {
  // Markup a player typed is drawn as typed, and so is a name with brackets.
  AddPeer(4, "[b]Eve");
  auto line = TChatMessage::Create("[c=255,0,0]red[/c] [b]Eve", -1, 4, 0);
  // The name is found as typed, brackets included. The text before it is escaped on its own, and
  // the escaped name goes inside real colour tags, which must not be escaped themselves.
  EXPECT_EQ(line->Message, EscapeBBCode("[c=255,0,0]red[/c] ") + "[c=255,0,0]" + EscapeBBCode("[b]Eve") + "[/c]");
  EXPECT_EQ(line->GetDisplayText(), "<[c=255,0,0]" + EscapeBBCode("[b]Eve") + "[/c]> " + line->Message);

  // Names are coloured in one pass over a long line, and the line is cut.
  std::string many;
  // This makes 800000 characters with a name in every four, so a search that starts over after
  // each match would be very slow here.
  for (int i = 0; i < 200000; ++i) many += "Bob ";
  line = TChatMessage::Create(many, -1, 0, 0);
  const std::string bob = "[c=48,255,255]Bob[/c] ";
  std::string expect;
  // The cap counts typed characters, before the colour tags are added. Each "Bob " takes four of
  // them, so a quarter of the cap is the number of names left, and the finished message is longer
  // than the cap.
  for (size_t i = 0; i < TChatMessage::MAX_CHAT_TEXT / 4; ++i) expect += bob;
  EXPECT_EQ(line->Message, expect);

  // The server cuts a long line, and drops the notice style and unknown ones.
  struct Case {
    int action;
    size_t length;
    int routed;  // packets sent
    size_t routedLength;
  } cases[] = {
      {TChatMessage::ACTION_NORMAL, 4u << 20, 3, TChatMessage::MAX_CHAT_TEXT},
      {TChatMessage::ACTION_ACTION, 10, 3, 10},
      {TChatMessage::ACTION_PLAIN, 10, 0, 0},
      {9, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Sent.clear();
    TBankStream in;
    in.WriteInt(-1);
    in.WriteInt(0);
    WritePacketText(in, std::string(c.length, 'a'), 4);
    in.WriteByte(c.action);
    in.Seek(0);
    RecieveChatFromClient(in, 0);
    auto sent = SentWithID(7);
    // Speaker 0 is left out of the broadcast, which leaves 1, 2 and the Eve added above as 4:
    // three packets. A dropped action leaves none, and then the length check below has nothing to
    // run on.
    ASSERT_EQ(int(sent.size()), c.routed);
    for (const TSentPacket& p : sent) EXPECT_EQ(Decode(p).text.size(), c.routedLength);
  }
}

TEST_F(ChatTest, LinesFadeAfterSevenSeconds) {
  auto line = TChatMessage::Create("x", -1, -1, 0);
  struct Case {
    int age;
    float alpha;
  } cases[] = {{0, 1.0f}, {7000, 1.0f}, {7500, 0.5f}, {8000, 0.0f}, {9000, -1.0f}};
  for (const Case& c : cases) {
    // The line was made at clock 1000, so the age counts from there. After 7000 ms alpha falls by
    // one per second: 7500 gives 0.5, and 9000 gives -1 because it is not held at zero.
    _clock.Set(1000 + c.age);
    TChatMessage::UpdateOnScreen();
    EXPECT_NEAR(line->Alpha, c.alpha, 1e-4) << c.age;
  }
}

TEST_F(ChatTest, ServerRoutesToAddressedClientsButTheSpeaker) {
  AddPeer(7, "Remote", false);  // no connection of its own: skipped
  struct Case {
    int to, from;
    std::vector<int> targets;
  } cases[] = {{-1, 1, {0, 2}}, {-1, -1, {0, 1, 2}}, {2, 1, {2}}, {1, 1, {}}, {7, -1, {}}, {9, 0, {}}};
  for (const Case& c : cases) {
    Sent.clear();
    SendNetworkChat("hey", c.to, c.from, 1);
    std::vector<int> targets;
    // Targets are compared as a list, so their order counts too. A line to oneself (1 to 1) and
    // one to an id without a peer (9) both end with no packet.
    for (const TSentPacket& p : SentWithID(7)) {
      targets.push_back(p.Target);
      Line l = Decode(p);
      EXPECT_EQ(l.to, c.to);
      EXPECT_EQ(l.from, c.from);
      EXPECT_EQ(l.text, "hey");
      EXPECT_EQ(l.action, 1);
    }
    EXPECT_EQ(targets, c.targets) << c.to << " " << c.from;
  }
  EXPECT_TRUE(TChatMessage::Messages.empty());  // the server shows nothing itself

  // A line naming another sender is dropped; a true one is routed.
  Sent.clear();
  TBankStream forged;
  forged.WriteInt(-1);
  forged.WriteInt(0);
  WritePacketText(forged, "I am Alice", 4);
  forged.WriteByte(0);
  forged.Seek(0);
  // The second argument is the client the packet came in from. The stream names 0 as speaker but
  // arrives from 1, so nothing may be sent on.
  RecieveChatFromClient(forged, 1);
  EXPECT_TRUE(Sent.empty());
  // The same bytes are read again, this time from the client they name; Bob and Carol get them.
  forged.Seek(0);
  RecieveChatFromClient(forged, 0);
  EXPECT_EQ(SentWithID(7).size(), 2u);

  // The text claims 100 characters but one follows, so reading it must throw rather than pass on a
  // shortened line.
  TBankStream cut(std::make_shared<TBank>(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 100, 0, 0, 0, 'a'}));
  EXPECT_THROW(RecieveChatFromClient(cut, 0), TStreamReadException);
}

// The server's log names the speaker: the server itself for its own lines
// (a vote's result), a player by name.
TEST_F(ChatTest, TheServerLogNamesWhoSpokeToWhom) {
  // The process id in the name keeps test runs going on at the same time out of each other's log.
  const std::string log =
      (std::filesystem::temp_directory_path() / ("rfchat-" + std::to_string(getpid()) + ".log")).string();
  InitializeLog(log);
  SendNetworkChat("Vote Succeeded!", -1, -1, TChatMessage::ACTION_ACTION);
  SendNetworkChat("psst", 2, 1, 0);
  // No peer has id 9, so the log has to fall back to "Unknown" for the speaker.
  SendNetworkChat("who", -1, 9, 0);
  // The log is closed before it is read back, so that its lines are in the file by then.
  DeinitializeLog();
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(log);
  EXPECT_NE(text.find("Server(Broadcast): Vote Succeeded!"), std::string::npos) << text;
  EXPECT_NE(text.find("Bob(Carol): psst"), std::string::npos) << text;
  EXPECT_NE(text.find("Unknown(Broadcast): who"), std::string::npos) << text;
}

TEST_F(ChatTest, ClientSendsToServerAndShowsAtOnce) {
  Server = false;
  LocalID = 1;
  SendNetworkChat("hello Alice", -1, 1, 0);
  auto sent = SentWithID(7);
  ASSERT_EQ(sent.size(), 1u);
  Line l = Decode(sent[0]);
  EXPECT_EQ(l.to, -1);
  EXPECT_EQ(l.from, 1);
  ASSERT_EQ(TChatMessage::Messages.size(), 1u);
  EXPECT_EQ(NewestText(), "hello [c=255,0,0]Alice[/c]");

  // The line from the server shows as spoken by its sender.
  auto r = sent[0].Reader();
  // The packet sent to the server has the layout a client receives, so it can be fed straight back
  // in; id 1 then becomes "Bob".
  auto shown = RecieveChat(*r);
  EXPECT_EQ(shown->Username, "Bob");
}

TEST_F(ChatTest, TypedCommands) {
  Server = false;
  LocalID = 1;  // Bob
  // A second Alice, differing only in case, shows that /msg ignores case and writes to every
  // match: one packet to 0 and one to 4.
  AddPeer(4, "ALICE");
  struct Case {
    const char* typed;
    std::vector<std::pair<int, std::string>> sends;  // to-id, text
    // Checked on sent packets only, so its value means nothing in rows that send none.
    int action;
    const char* notice;  // "" when none
  } cases[] = {
      {"hello all", {{-1, "hello all"}}, 0, ""},
      {"   ", {}, 0, ""},
      {" /me waves", {{-1, " /me waves"}}, 0, ""},
      {"/ME  waves   hard", {{-1, "waves hard"}}, 1, ""},
      {"/action jumps", {{-1, "jumps"}}, 1, ""},
      {"/me", {}, 0, "Invalid number of parameters."},
      {"/msg alice  see   you", {{0, "see you"}, {4, "see you"}}, 0, ""},
      {"/msg alice", {}, 0, "Invalid number of parameters."},
      {"/msg BOB hi", {}, 0, "You can't pm yourself, stupid!"},
      {"/msg zed hi", {}, 0, "Username not found."},
      {"/irc hi there", {}, 0, "Not connected to IRC."},
      {"/irc", {}, 0, "Invalid number of parameters."},
      {"/dance", {}, 0, "Unknown command."},
      {"/", {}, 0, "Unknown command."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Sent.clear();
    TChatMessage::Reset();
    TChatMessage::ParseChat(c.typed);
    // The input is remembered as typed, spaces included, even when it is blank or refused.
    EXPECT_EQ(TChatMessage::LastInput, c.typed);
    auto sent = SentWithID(7);
    ASSERT_EQ(sent.size(), c.sends.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      Line l = Decode(sent[i]);
      EXPECT_EQ(l.to, c.sends[i].first);
      EXPECT_EQ(l.text, c.sends[i].second);
      EXPECT_EQ(l.from, 1);
      EXPECT_EQ(l.action, c.action);
    }
    if (*c.notice) {
      ASSERT_EQ(TChatMessage::Messages.size(), 1u);
      EXPECT_EQ(TChatMessage::Messages.front()->Message, c.notice);
      EXPECT_EQ(TChatMessage::Messages.front()->Username, "Server");
    }
  }
  // With the chat room's client connected the line goes to the room.
  TFakeIrcPeer room;
  auto bot = std::make_shared<TIRCBot>();
  ASSERT_EQ(bot->Connect("127.0.0.1", room.Port()), 1);
  room.Accept();
  // PRIVMSG takes its target from Channel, which is set by hand because the scripted room runs no
  // join.
  bot->Channel = "#Rotfall";
  IRCClient() = bot;
  TChatMessage::Messages.clear();
  TChatMessage::ParseChat("/IRC  hi   there");
  EXPECT_NE(room.Sent().find("PRIVMSG #Rotfall :hi there"), std::string::npos);
  EXPECT_TRUE(TChatMessage::Messages.empty());
  // The client is held globally; left in place, it would let /irc in a later test find a
  // connection.
  IRCClient().reset();
}

TEST_F(ChatTest, SpeakersAvatarShowsTheLine) {
  auto avatar = NewObject<TReplAvatar>();
  Peers[1].Player = avatar;
  _clock.Set(4321);
  TChatMessage::Create("hi Carol", -1, 1, 1);
  EXPECT_EQ(avatar->_lastMessageText, "hi [c=32,255,128]Carol[/c]");
  EXPECT_EQ(avatar->_lastMessageAction, 1);
  EXPECT_EQ(avatar->_lastMessageTimer, 4321);
  // Alice speaks here, so the text over Bob's avatar has to stay what he said last.
  TChatMessage::Create("from someone else", -1, 0, 0);
  EXPECT_EQ(avatar->_lastMessageText, "hi [c=32,255,128]Carol[/c]");
}
