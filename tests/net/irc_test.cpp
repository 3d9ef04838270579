/*
 * Drives the IRC lobby client from both ends and checks what it puts on the wire and what it keeps
 * in its message and user lists. Most tests script a fake peer in the same thread: bytes are fed,
 * Update is called until they are taken, and the bot's public fields are then compared. Nothing
 * moves between those calls, so the order of feeding, waiting and updating matters. The last group
 * starts a real ngircd process and pumps two bots until an expected state shows up. Tests that go
 * through the global IRCClient() drop it again with DisconnectIRC, so the next one starts without
 * a client.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/BitmapFont.h"
#include "core/Services.h"
#include "net/GameData.h"
#include "net/IRC.h"
#include "platform/Process.h"
#include "tests/net/FakeIrcPeer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A bot connected to a fake peer, with a channel and a nick set.
class IRCBotTest : public ::testing::Test {
 protected:
  // Connect can finish before Accept in one thread because the kernel completes the handshake for
  // a listening socket. Nick and channel are set directly, not by Login and Join, so no log-in
  // lines precede the ones a test expects from the peer.
  void SetUp() override {
    ASSERT_EQ(bot.Connect("127.0.0.1", peer.Port()), 1);
    peer.Accept();
    bot.NickName = "Me";
    bot.Channel = "#Rotfall";
  }
  // Feeds lines and lets the bot take every one of them.
  void Receive(const std::string& bytes) {
    peer.Feed(bytes);
    // Gives the bytes time to cross the loopback. Update takes one line per call, so 200 calls
    // leave ample room for the largest batch of chat lines here, which is 20.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 200; ++i) bot.Update();
  }
  // Declared before the bot, so it is destroyed after it and the bot closes its connection while
  // the peer still exists.
  TFakeIrcPeer peer;
  TIRCBot bot;
};

}  // namespace

TEST(IRCMessage, FormatColoursByTypeAndEscapesOtherPeoplesMarkup) {
  // Type 0 keeps its markup, so a nested colour tag survives; types 1 and 2 escape the text, and
  // the sender's name is escaped as well. Type 7 has no layout of its own and comes out like type
  // 2. The expected strings call EscapeBBCode, so the table does not depend on how escaping is
  // spelled.
  struct Case {
    int type;
    const char* from;
    const char* text;
    std::string formatted;
  } cases[] = {
      {0, "Server", "Me ranked up to [c=200,0,0]level 5[/c].", "[c=144,238,144]Me ranked up to [c=200,0,0]level 5[/c].[/c]"},
      {1, "Bob", "waves [b]", "[c=138,43,226]Bob waves " + EscapeBBCode("[b]") + "[/c]"},
      {2, "Bob", "hi [img=x]", "[c=255,255,255]<[c=180,207,211]Bob[/c]> hi " + EscapeBBCode("[img=x]") + "[/c]"},
      {7, "[Bob]", "x", "[c=255,255,255]<[c=180,207,211]" + EscapeBBCode("[Bob]") + "[/c]> x[/c]"},
  };
  for (const Case& c : cases) {
    TIRCMessage m;
    m.MsgType = c.type;
    m.FromUser = c.from;
    m.Message = c.text;
    EXPECT_EQ(m.Format(), c.formatted) << c.type;
  }
}

TEST(IRCBot, OperationsNeedAConnection) {
  TIRCBot bot;
  EXPECT_EQ(bot.Login("x"), 0);
  EXPECT_EQ(bot.Join("#x"), 0);
  EXPECT_EQ(bot.Send("x"), 0);
  EXPECT_EQ(bot.ChangeNick("x"), 0);
  EXPECT_EQ(bot.ProcessPacket("PING :x"), 0);
  EXPECT_EQ(bot.Update(), 0);
  // Lives outside the block so that the number outlasts the peer that held it. With that listener
  // gone, the connection below is refused.
  int port;
  {
    TFakeIrcPeer gone;
    port = gone.Port();
  }
  EXPECT_EQ(bot.Connect("127.0.0.1", port), 0);
  // The .invalid domain is reserved and does not resolve, so this covers a failed name lookup and
  // not a refused connection.
  EXPECT_EQ(bot.Connect("no-such-host.invalid", 6667), 0);
}

TEST_F(IRCBotTest, AnswersPingAndSendsChatAndActions) {
  Receive("PING :token123\r\n");
  EXPECT_EQ(peer.Sent(), "PONG token123\r\n");
  // Each row gives the typed text, the exact line on the wire, and the type and text of the local
  // copy. The literals are split after \x01 because a hex escape takes every hex digit that
  // follows, and the A and C of ACTION would be read as part of it.
  struct Case {
    const char* typed;
    const char* line;
    int type;
    const char* shown;
  } cases[] = {
      {"hello all", "PRIVMSG #Rotfall :hello all\r\n", 2, "hello all"},
      {"/me waves", "PRIVMSG #Rotfall :\x01" "ACTION waves\x01\r\n", 1, "waves"},
      {"/ACTION dances", "PRIVMSG #Rotfall :\x01" "ACTION dances\x01\r\n", 1, "dances"},
      {"/shout quiet words", "PRIVMSG #Rotfall :quiet words\r\n", 2, "quiet words"},
      // A line end in the text cannot start a second command.
      {"hi\r\nQUIT :bye", "PRIVMSG #Rotfall :hiQUIT :bye\r\n", 2, "hiQUIT :bye"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bot.Send(c.typed), 1);
    // Sent() is compared with a single line on each pass, so it must hand out only what came since
    // the last call.
    EXPECT_EQ(peer.Sent(), c.line);
    // The sender's own line has to be stored by Send itself: the peer echoes nothing back.
    ASSERT_FALSE(bot.Messages.empty());
    EXPECT_EQ(bot.Messages.back()->MsgType, c.type);
    EXPECT_EQ(bot.Messages.back()->Message, c.shown);
    EXPECT_EQ(bot.Messages.back()->FromUser, "Me");
  }
  EXPECT_EQ(bot.Send("/me"), 0);  // nothing to say
}

TEST_F(IRCBotTest, AnnouncementsNameTheUserAndShowInFull) {
  // The placeholder becomes the current nick both on the wire and in the local copy, while the
  // __RFINTERNAL__ mark goes on the wire only.
  bot.SendInternal("{username} ranked up to [c=200,0,0]level 5[/c].");
  EXPECT_EQ(peer.Sent(), "PRIVMSG #Rotfall :__RFINTERNAL__ Me ranked up to [c=200,0,0]level 5[/c].\r\n");
  ASSERT_EQ(bot.Messages.size(), 1u);
  EXPECT_EQ(bot.Messages[0]->Message, "Me ranked up to [c=200,0,0]level 5[/c].");
  EXPECT_EQ(bot.Messages[0]->PipedIn, 1);
  EXPECT_EQ(bot.Messages[0]->MsgType, 0);
  EXPECT_EQ(bot.Messages[0]->FromUser, "");

  Receive(":Bob!b@h PRIVMSG #Rotfall :__RFINTERNAL__ Bob unlocked [c=0,200,0]Survivor[/c].\r\n");
  ASSERT_EQ(bot.Messages.size(), 2u);
  EXPECT_EQ(bot.Messages[1]->Message, "Bob unlocked [c=0,200,0]Survivor[/c].");
  EXPECT_EQ(bot.Messages[1]->PipedIn, 1);
  // Other markup in a stranger's announcement prints as text.
  Receive(":Bob!b@h PRIVMSG #Rotfall :__RFINTERNAL__ [img=pak::Bin\\x.png][c=1,2]\r\n");
  // A colour tag needs three numbers to be let through: [c=0,200,0] above stays markup, but
  // [c=1,2] is escaped together with the image tag.
  EXPECT_EQ(bot.Messages[2]->Message, EscapeBBCode("[img=pak::Bin\\x.png][c=1,2]"));
}

TEST_F(IRCBotTest, OperatorNoticesNeedAStatusPrefix) {
  Receive(":srv 353 Me = #Rotfall :Me @Op Plain\r\n:srv 366 Me #Rotfall :End\r\n");
  // Names are stored with their status prefix, which is what IsOp relies on; it is asked with the
  // bare name.
  EXPECT_EQ(bot.Users, (std::vector<std::string>{"Me", "@Op", "Plain"}));
  EXPECT_EQ(bot.IsOp("Op"), 1);
  EXPECT_EQ(bot.IsOp("Plain"), 0);
  Receive(":Plain!p@h PRIVMSG #Rotfall :__RFNOTICE__ fake notice\r\n");
  EXPECT_TRUE(bot.Messages.empty());
  Receive(":Op!o@h PRIVMSG #Rotfall :__RFNOTICE__ server restarts soon\r\n");
  ASSERT_EQ(bot.Messages.size(), 1u);
  EXPECT_EQ(bot.Messages[0]->Message, "server restarts soon");
  EXPECT_EQ(bot.Messages[0]->ForcePipe, 1);
  // The notice is shown as coming from "Server", not from the operator who typed it.
  EXPECT_EQ(bot.Messages[0]->FromUser, "Server");
}

TEST_F(IRCBotTest, ChannelEventsKeepTheUserList) {
  // The name list may be split over several 353 replies, which add up until 366 ends it.
  Receive(":srv 353 Me = #Rotfall :Me Ann\r\n:srv 353 Me = #Rotfall :+Bob\r\n:srv 366 Me #Rotfall :End\r\n");
  EXPECT_EQ(bot.Users, (std::vector<std::string>{"Me", "Ann", "+Bob"}));
  Receive(":Cid!c@h JOIN :#Rotfall\r\n");
  Receive(":Bob!b@h PART #Rotfall :bye\r\n");
  Receive(":Ann!a@h NICK :Anna\r\n");
  Receive(":Op!o@h KICK #Rotfall Cid :out\r\n");
  Receive(":srv 332 Me #Rotfall :Topic [b]here\r\n");
  // Bob is stored as "+Bob" but leaves as "Bob", so removal has to look past the prefix. Op kicks
  // without being listed and is not added by it.
  EXPECT_EQ(bot.Users, (std::vector<std::string>{"Me", "Anna"}));
  std::vector<std::string> lines;
  for (auto& m : bot.Messages) lines.push_back(m->Message);
  EXPECT_EQ(lines, (std::vector<std::string>{"Cid has joined.", "Bob has left.", "Ann has changed name to Anna.",
                                             "Cid was kicked.", "Topic " + EscapeBBCode("[b]") + "here"}));
  EXPECT_EQ(bot.Messages[3]->MsgType, 2);
  Receive(":Me!m@h NICK :Myself\r\n");
  EXPECT_EQ(bot.NickName, "Myself");
  EXPECT_EQ(bot.Messages.back()->Message, "Changed name to Myself.");
  // The kick names the new nick, so the bot must compare with its updated NickName to see that it
  // was the one kicked.
  Receive(":Op!o@h KICK #Rotfall Myself :out\r\n");
  EXPECT_EQ(bot.Messages.back()->Message, "You were kicked.");
}

TEST_F(IRCBotTest, RefusedNickBecomesARandomOne) {
  Receive(":srv 433 * Me :Nickname already in use\r\n");
  EXPECT_EQ(bot.Messages.back()->Message, "Username is already in use, you have been assigned a random name!");
  std::string sent = peer.Sent();
  ASSERT_EQ(sent.substr(0, 8), "NICK Me_");
  // The first eight characters are "NICK Me_", so the digits start at index 8; stoi stops at the
  // line end after them.
  int n = std::stoi(sent.substr(8));
  EXPECT_GE(n, 1000);
  EXPECT_LE(n, 9000);
  EXPECT_EQ(bot.NickName, "Me_" + std::to_string(n));
  EXPECT_EQ(bot.UsernameInUse, 0);  // cleared again by the nick change
}

TEST_F(IRCBotTest, NickEmptyAfterCleaningLogsInUnnamed) {
  // The reply is queued first because Login reads the server's answer before it returns, and
  // nothing else in this thread could feed it meanwhile.
  peer.Feed(":srv 251 x :There are 1 users\r\n");
  EXPECT_EQ(bot.Login("[c=255,0,0][/c]"), 1);
  // Removing the colour tags leaves an empty name, so the bot falls back to "Unnamed_" and a
  // number.
  ASSERT_EQ(bot.NickName.substr(0, 8), "Unnamed_");
  int n = std::stoi(bot.NickName.substr(8));
  EXPECT_GE(n, 1000);
  EXPECT_LE(n, 9000);
  EXPECT_EQ(peer.Sent(), "USER " + bot.NickName + " rotfall 127.0.0.1 :" + bot.NickName + "\r\nNICK " + bot.NickName + "\r\n");
  // Logged in already: a second log-in returns at once.
  EXPECT_EQ(bot.Login("Player One!"), 1);
  EXPECT_EQ(bot.NickName, "PlayerOne");
}

TEST_F(IRCBotTest, KeepsTheNewestNineteenLines) {
  std::string lines;
  for (int i = 1; i <= 20; ++i) lines += ":Bob!b@h PRIVMSG #Rotfall :line " + std::to_string(i) + "\r\n";
  Receive(lines);
  ASSERT_EQ(bot.Messages.size(), size_t(MAX_MESSAGE_COUNT));
  EXPECT_EQ(bot.Messages.front()->Message, "line 2");
  EXPECT_EQ(bot.Messages.back()->Message, "line 20");
  EXPECT_EQ(bot.Messages.back()->FromUser, "Bob");
  EXPECT_EQ(bot.Messages.back()->ToUser, "#Rotfall");
}

TEST_F(IRCBotTest, OneLinePerUpdate) {
  // The second line ends in a bare newline, which must end a line just as CR LF does.
  peer.Feed(":A!a@h PRIVMSG #Rotfall :one\r\n:B!b@h PRIVMSG #Rotfall :two\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  bot.Update();
  ASSERT_EQ(bot.Messages.size(), 1u);
  EXPECT_EQ(bot.Messages[0]->Message, "one");
  bot.Update();
  ASSERT_EQ(bot.Messages.size(), 2u);
  EXPECT_EQ(bot.Messages[1]->Message, "two");
}

// Whatever the server sends, the client stays up and later lines still work.
TEST_F(IRCBotTest, GarbageNeverBreaksTheClient) {
  // 37 is odd, so every 256 steps run through all byte values once; the junk therefore holds zero
  // bytes and line ends too.
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += char((i * 37 + 11) % 256);
  // Commands with missing parameters, prefixes without names and an unclosed ACTION. The three
  // zero bytes need an explicit length, as a plain C string would end at the first one.
  const std::string lines[] = {
      ":", "::", " : ", ":x", ":x KICK", ":x KICK #c", "KICK", "353", ":s 353", ":s NICK", ":s NICK :", "PRIVMSG",
      ":a PRIVMSG #c :\x01" "ACTION", ":a PRIVMSG #c :\x01" "ACTION unterminated", std::string("\0\0\0", 3),
      ":a!b@c JOIN", ":!@ PART", "433", "PING", std::string(5000, 'x'), junk,
  };
  for (const std::string& l : lines) Receive(l + "\r\n");
  // An endless line without an end is dropped in bounded pieces.
  Receive(std::string(200000, 'y'));
  // The leading line end closes what is left of the endless line, so the chat line starts afresh
  // and is not swallowed with it.
  Receive("\r\n:Bob!b@h PRIVMSG #Rotfall :still here\r\n");
  ASSERT_FALSE(bot.Messages.empty());
  EXPECT_EQ(bot.Messages.back()->Message, "still here");
  EXPECT_LE(bot.Buffer.size(), size_t(MAX_IRC_BUFFER));
  EXPECT_LE(bot.Users.size(), size_t(MAX_IRC_USERS));
}

TEST_F(IRCBotTest, ServerErrorOrHangupDisconnects) {
  // The peer keeps its side open here, so it is the ERROR line alone that makes the bot let go of
  // its socket.
  Receive("ERROR :Closing link\r\n");
  EXPECT_FALSE(bot.Socket);
  EXPECT_EQ(bot.Send("x"), 0);
}

TEST_F(IRCBotTest, HangupDisconnects) {
  peer.Hangup();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // No ERROR line comes, so Update has to notice the closed connection by itself.
  for (int i = 0; i < 5; ++i) bot.Update();
  EXPECT_FALSE(bot.Socket);
}

// Sending into a connection the server has dropped is no error for the caller.
TEST_F(IRCBotTest, SendingAfterTheServerLeftDoesNotThrow) {
  peer.Hangup();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A first write after the far side has closed can still succeed locally, with the failure
  // showing on a later one, hence the repeats. Update is not called, so the sending calls must
  // clear Socket on their own.
  for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(bot.Send("anyone there?"));
  EXPECT_NO_THROW(bot.Join("#other"));
  EXPECT_NO_THROW(bot.ChangeNick("Other"));
  EXPECT_FALSE(bot.Socket);
}

// The network service's rank-up and achievement lines go to the engine's client.
TEST(IRCHooks, AnnouncementsReachTheLobby) {
  TFakeIrcPeer peer;
  AnnounceOnIRC("nobody hears this");  // no client yet: nothing happens
  IRCClient() = std::make_shared<TIRCBot>();
  ASSERT_EQ(IRCClient()->Connect("127.0.0.1", peer.Port()), 1);
  peer.Accept();
  IRCClient()->NickName = "Ann";
  IRCClient()->Channel = "#Rotfall";
  AnnounceOnIRC("{username} unlocked [c=0,200,0]Survivor[/c].");
  EXPECT_EQ(peer.Sent(), "PRIVMSG #Rotfall :__RFINTERNAL__ Ann unlocked [c=0,200,0]Survivor[/c].\r\n");
  EXPECT_EQ(IRCClient()->Messages.back()->PipedIn, 1);
  DisconnectIRC();
  EXPECT_FALSE(IRCClient());
}

// ---- Against a real IRC server ----

namespace {

std::string FindNgircd() {
  for (const char* p : {"/usr/sbin/ngircd", "/usr/local/sbin/ngircd", "/usr/bin/ngircd"})
    if (fs::exists(p)) return p;
  return "";
}

// ngircd on a free port of 127.0.0.1 with its configuration in a temporary folder.
class NgircdTest : public ::testing::Test {
 protected:
  // A skip or a failed assertion leaves here early, so TearDown has to cope with an empty folder
  // path and no server.
  void SetUp() override {
    std::string program = FindNgircd();
    if (program.empty()) GTEST_SKIP() << "ngircd is not installed";
    dir = fs::temp_directory_path() / ("rf_ngircd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
      // The probe takes a free port and releases it at the end of the block, so that ngircd can
      // bind it.
      TFakeIrcPeer probe;
      port = probe.Port();
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ngircd reads it. The nick limit is raised because a name like LoggingIn_1234 has 14
    // characters, more than the nine of classic IRC. DNS and Ident lookups are off as they would
    // delay log-ins.
    std::ofstream(dir / "ngircd.conf") << "[Global]\nName = irc.rotfall.test\nInfo = Rotfall test network\n"
                                          "Listen = 127.0.0.1\nPorts = " << port << "\nMotdPhrase = Welcome\n"
                                          "PidFile = " << (dir / "ngircd.pid").string() << "\n"
                                          "[Limits]\nMaxNickLength = 30\nMaxPenaltyTime = 0\nMaxConnectionsIP = 0\n"
                                          "[Options]\nPAM = no\nDNS = no\nIdent = no\n";
    // The -n option keeps ngircd in the foreground, so the process held here is the server itself
    // and Terminate ends it.
    server = TProcess::Create({program, "-n", "-f", (dir / "ngircd.conf").string()}, false);
    ASSERT_TRUE(server);
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!TNetStream::Connect("127.0.0.1", port, 200)) {
      ASSERT_LT(Clock::now(), until) << "ngircd did not start";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The client goes first, then the server, and the folder last, since the running server has its
  // files there.
  void TearDown() override {
    DisconnectIRC();
    ResetServices();
    if (server) server->Terminate();
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Updates the bots until done() holds (at most 10 s).
  bool PumpUntil(std::vector<TIRCBot*> bots, const std::function<bool()>& done) {
    auto until = Clock::now() + std::chrono::seconds(10);
    // The condition is tested before the updates, so a state that already holds returns at once.
    // Pass each bot whose progress the condition depends on, because bots read only when updated.
    while (!done()) {
      if (Clock::now() > until) return false;
      for (TIRCBot* b : bots) b->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static bool Has(TIRCBot& b, const std::string& text) {
    for (auto& m : b.Messages)
      if (m->Message == text) return true;
    return false;
  }
  static IRCMessageRef Find(TIRCBot& b, const std::string& text) {
    for (auto& m : b.Messages)
      if (m->Message == text) return m;
    return nullptr;
  }

  fs::path dir;
  int port = 0;
  ProcessRef server;
};

}  // namespace

TEST_F(NgircdTest, TwoClientsTalkInTheLobby) {
  // The first client through the loading step of the engine.
  TNetGameDataService data;
  data.ConnectIRC("127.0.0.1", port, "#Lobby");
  ASSERT_TRUE(IRCClient());
  // The object belongs to the global client, so this reference holds until DisconnectIRC in
  // TearDown.
  TIRCBot& a = *IRCClient();
  EXPECT_EQ(a.LoggedIn, 1);
  EXPECT_EQ(a.NickName, "LoggingIn");
  EXPECT_EQ(a.Channel, "#Lobby");
  // Joining does not wait for the name list; it arrives through later updates.
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.Users.empty(); }));
  // The channel's founder is its operator.
  EXPECT_EQ(a.Users, std::vector<std::string>{"@LoggingIn"});

  // The second takes the same nick and is given a random one.
  TIRCBot b;
  ASSERT_EQ(b.Connect("127.0.0.1", port), 1);
  ASSERT_EQ(b.Login("LoggingIn"), 1);
  EXPECT_TRUE(Has(b, "Username is already in use, you have been assigned a random name!"));
  EXPECT_EQ(b.NickName.substr(0, 10), "LoggingIn_");
  ASSERT_EQ(b.Join("#Lobby"), 1);
  // The two lists fill by different routes: b receives the names of the channel, a sees b's join.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.Users.size() == 2 && a.Users.size() == 2; }));
  EXPECT_EQ(a.Users[1], b.NickName);
  EXPECT_TRUE(Has(a, b.NickName + " has joined."));
  EXPECT_EQ(b.IsOp("LoggingIn"), 1);

  // The account log-in renames the first client.
  EXPECT_EQ(a.Login("Alice"), 1);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Has(b, "LoggingIn has changed name to Alice."); }));
  // The operator prefix must survive the rename in b's list.
  EXPECT_EQ(b.IsOp("Alice"), 1);

  a.Send("hello lobby");
  a.Send("/me waves");
  a.SendInternal("{username} ranked up to [c=200,0,0]level 7[/c].");
  // The announcement was sent last and IRC keeps the order of one connection, so the two lines
  // before it have arrived as well.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Has(b, "Alice ranked up to [c=200,0,0]level 7[/c]."); }));
  IRCMessageRef chat = Find(b, "hello lobby");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->FromUser, "Alice");
  EXPECT_EQ(chat->MsgType, 2);
  IRCMessageRef action = Find(b, "waves");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->MsgType, 1);
  IRCMessageRef rank = Find(b, "Alice ranked up to [c=200,0,0]level 7[/c].");
  EXPECT_EQ(rank->PipedIn, 1);
  EXPECT_EQ(rank->FromUser, "");

  // An operator's notice is forced into the game chat; a plain user's is dropped.
  b.Send("__RFNOTICE__ not from an operator");
  a.Send("__RFNOTICE__ maintenance at noon");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Has(b, "maintenance at noon"); }));
  EXPECT_EQ(Find(b, "maintenance at noon")->ForcePipe, 1);
  // Sent after the refused notice on the same connection, so once a shows "done" it has already
  // handled that notice, and its absence below means something.
  b.Send("done");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return Has(a, "done"); }));
  EXPECT_FALSE(Has(a, "not from an operator"));

  b.Disconnect();
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Users.size() == 1; }));
}

TEST_F(NgircdTest, UnreachableServerLeavesTheGameWithoutChat) {
  server->Terminate();
  TNetGameDataService data;
  data.ConnectIRC("127.0.0.1", port, "#Lobby");
  // A failed connection still leaves a client object behind, with no socket and not logged in, so
  // callers can go on using it.
  ASSERT_TRUE(IRCClient());
  EXPECT_FALSE(IRCClient()->Socket);
  EXPECT_EQ(IRCClient()->LoggedIn, 0);
  UpdateIRC();  // harmless without a connection
}
