/*
 * Runs connection checks over loopback sockets in a single thread and inspects what they report. A
 * test creates a tester in the server or client role, then calls Pass until the tester leaves the
 * global list or enough time has gone by; verdicts arrive through the installed host and collect
 * in results. Testers, active punches, settings and the host are all process-wide, so the fixture
 * clears or restores them after each test. Tests about time limits use a fake clock, while the
 * direct connection runs on real time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "StunResponder.h"
#include "net/ConnectionTester.h"
#include "net/GameInfo.h"
#include "net/MasterClientHost.h"
#include "platform/Clock.h"
#include "platform/ENetSocket.h"

namespace {

struct TResult {
  int success;
  float ping;
  // Lets a test measure on the fake clock how long a verdict took.
  int at;  // MilliSecs() when sent
};

// One main-loop pass: the tests, then the socket layer.
void Pass() {
  TNATConnectionTester::PollAll();
  ENet_UpdateSockets();
}

// Stands in for the master server: records the results; a test that
// brokers hole punches says how (else the master-server client answers).
class TMasterStandIn final : public TConnectionTestHost {
 public:
  void SendResult(int success, float ping) override { results.push_back({success, ping, MilliSecs()}); }
  int RequestHolePunch(uint32_t serverHost, int serverPort, uint32_t localHost, int localPort) override {
    if (!requestPunch) return TConnectionTestHost::RequestHolePunch(serverHost, serverPort, localHost, localPort);
    return requestPunch(serverHost, serverPort);
  }
  // The brokers flag switches this method and the clearing one together, so a punch is read from
  // and cleared in the same place.
  ObjectRef CurrentHolePunch() override { return brokers ? current : TConnectionTestHost::CurrentHolePunch(); }
  void ClearCurrentHolePunch() override {
    if (brokers) current = nullptr;
    else TConnectionTestHost::ClearCurrentHolePunch();
  }
  std::vector<TResult> results;
  std::function<int(uint32_t host, int port)> requestPunch;
  bool brokers = false;  // the punch below is the one the master server ordered
  ObjectRef current;
};

class ConnectionTesterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConnectionTestHost(&master);
    saved = ConnectionTestSettings();
  }
  void TearDown() override {
    TNATConnectionTester::DisposeAll();
    THolePunch::ActivePunches().clear();
    THolePunch::SetSender(nullptr);
    ResetConnectionTestHost();
    ENet_DisposeSockets();
    ConnectionTestSettings() = saved;
  }
  // Port 0 lets the system choose, and the number is read back before the socket goes out of
  // scope. Nothing reserves the port afterwards.
  static int FreePort() {
    TUdpSocket s;
    s.Bind(0);
    return s.LocalPort();
  }
  TMasterStandIn master;
  // Must stay below master, since the reference binds to a member that has to exist by then.
  std::vector<TResult>& results = master.results;
  TGameINIFile saved;
};

TEST_F(ConnectionTesterTest, ClientReachesAServerAndReportsTheEcho) {
  // The responder sends each requester its own address and port back, so no translation is
  // visible: the client should get NatType 1 and an external port equal to its local one.
  TStunResponder stun([](const TStunRequestSeen& s) { return std::optional(std::pair(s.fromIp, s.fromPort)); });
  ConnectionTestSettings().STUN_Hostname = "127.0.0.1";
  ConnectionTestSettings().STUN_Port = stun.Port();
  int port = FreePort();
  auto server = TNATConnectionTester::Create("127.0.0.1", port, 1);
  Pass();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].success, 1);
  EXPECT_EQ(results[0].ping, 50.0f) << "the server side reports at once";

  auto client = TNATConnectionTester::Create("127.0.0.1", port, 0);
  // The loop ends once the client leaves the list. The cap of 3000 passes, each sleeping at least
  // 1 ms, keeps a failure from hanging the run.
  for (int i = 0; i < 3000 && TNATConnectionTester::Testers().size() == 2; ++i) {
    Pass();
    usleep(1000);
  }
  ASSERT_EQ(TNATConnectionTester::Testers().size(), 1u) << "the client finished, the server runs on";
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].success, 1);
  EXPECT_GE(results[1].ping, 0.0f);
  EXPECT_EQ(client->ConnectionAttempt, 1) << "connected directly";
  ASSERT_TRUE(client->NATType);
  EXPECT_EQ(client->NATType->NatType, 1);
  EXPECT_EQ(client->NATType->ExternalPort, client->LocalPort);
  EXPECT_EQ(server->Connections.size(), 1u);
  EXPECT_FALSE(client->Socket) << "disposed when finished";
}

TEST_F(ConnectionTesterTest, ServerThatCannotBindReportsFailure) {
  // Stays in scope for the whole test, so the tester's bind to the same port keeps failing.
  TUdpSocket taken;
  ASSERT_TRUE(taken.Bind(0));
  auto server = TNATConnectionTester::Create("127.0.0.1", taken.LocalPort(), 1);
  // Three passes but one expected result: the failure is reported once, not on each poll.
  for (int i = 0; i < 3; ++i) Pass();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].success, 0) << "nobody can reach a port it does not hold";
  EXPECT_EQ(results[0].ping, 50.0f);
  EXPECT_EQ(TNATConnectionTester::Testers().size(), 1u) << "never finishes on its own";
  EXPECT_FALSE(TNATConnectionTester::PunchSocket()) << "a punch ordered now would be sent from no port";

  // A test that holds its port is the one punched from.
  const int port = FreePort();
  auto bound = TNATConnectionTester::Create("127.0.0.1", port, 1);
  Pass();
  // The tester that failed to bind is still in the list ahead of this one, so the lookup has to
  // pass over it to find a real socket.
  ASSERT_TRUE(TNATConnectionTester::PunchSocket());
  EXPECT_EQ(ENet_SocketHostPort(ObjectCast<TENetSocket>(TNATConnectionTester::PunchSocket())), port);
}

TEST_F(ConnectionTesterTest, FailedHolePunchRequestGivesUpAtTheThirdAttempt) {
  // A static that TearDown does not restore, so the test has to put it back itself.
  TNATPunch::TransactionTimeout = 50;
  ConnectionTestSettings().STUN_Port = FreePort();  // nobody answers: UDP Block
  int requests = 0;
  uint32_t askedHost = 0;
  int askedPort = 0;
  master.requestPunch = [&](uint32_t host, int port) {
    ++requests;
    askedHost = host;
    askedPort = port;
    return 0;
  };
  int deadPort = FreePort();
  TFakeClock clock(10000);
  auto client = TNATConnectionTester::Create("127.0.0.1", deadPort, 0);
  Pass();  // classifies the port
  clock.Advance(1);
  Pass();
  // Read after the second pass, when the first attempt has begun; the elapsed time below is
  // measured from here.
  const int attemptsFrom = client->ConnectionAttemptTimer;
  EXPECT_EQ(client->ConnectionAttempt, 1) << "the first attempt starts at the next poll";
  while (!TNATConnectionTester::Testers().empty() && MilliSecs() < 100000) {
    clock.Advance(100);
    Pass();
  }
  // Restored before the first ASSERT, which would leave the function early on failure.
  TNATPunch::TransactionTimeout = TNATPunch::TIMEOUT;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].success, 0);
  EXPECT_EQ(results[0].ping, 0.0f);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(askedHost, 0x7F000001u);
  EXPECT_EQ(askedPort, deadPort);
  EXPECT_EQ(client->ConnectionAttempt, 3);
  // Attempts one and two each use up their full timeout, and the third ends without another wait
  // because the punch request returned 0. The 200 ms of slack covers two of the loop's 100 ms
  // clock steps.
  EXPECT_GT(results[0].at - attemptsFrom, 2 * TNATConnectionTester::CONNECTION_ATTEMPT_TIMEOUT);
  EXPECT_LE(results[0].at - attemptsFrom, 2 * TNATConnectionTester::CONNECTION_ATTEMPT_TIMEOUT + 200);
}

TEST_F(ConnectionTesterTest, ConnectsThroughTheBrokeredHolePunch) {
  TNATPunch::TransactionTimeout = 50;
  ConnectionTestSettings().STUN_Port = FreePort();
  int serverPort = FreePort();
  TNATConnectionTester::Create("127.0.0.1", serverPort, 1);
  ObjectRef& current = master.current;
  master.brokers = true;
  master.requestPunch = [&](uint32_t, int) {
    // The punch is aimed at serverPort, while the client was given a different port, so a success
    // shows that the punch's address was used.
    current = THolePunch::Create(0x7F000001, serverPort);  // what the master server tells the client
    return 1;
  };
  TFakeClock clock(0);
  // The address the master server sent is wrong; only the punch leads there.
  auto client = TNATConnectionTester::Create("127.0.0.1", FreePort(), 0);
  // Only the client is expected to finish, taking the list from two testers to one. Punches need
  // their own PollAll because Pass does not drive them, and the short real sleep gives loopback
  // packets time to arrive while the clock is faked.
  while (TNATConnectionTester::Testers().size() == 2 && MilliSecs() < 60000) {
    clock.Advance(20);
    Pass();
    THolePunch::PollAll();
    usleep(200);
  }
  TNATPunch::TransactionTimeout = TNATPunch::TIMEOUT;
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].success, 1);
  EXPECT_EQ(client->ConnectionAttempt, 2);
  EXPECT_FALSE(current) << "the punch was used and cleared";
  EXPECT_TRUE(THolePunch::ActivePunches().empty());
}

TEST_F(ConnectionTesterTest, EndsSilently) {
  TFakeClock clock(0);
  TNATConnectionTester::Create("127.0.0.1", FreePort(), 1);
  Pass();
  ASSERT_EQ(results.size(), 1u);
  // The limit is inclusive: at exactly TIMEOUT_DELAY the tester still runs, and one millisecond
  // later it is gone.
  clock.Advance(TNATConnectionTester::TIMEOUT_DELAY);
  Pass();
  EXPECT_EQ(TNATConnectionTester::Testers().size(), 1u) << "runs for the whole limit";
  clock.Advance(1);
  Pass();
  EXPECT_TRUE(TNATConnectionTester::Testers().empty());

  // A new order ends the running test without a result.
  auto old = TNATConnectionTester::Create("127.0.0.1", FreePort(), 1);
  Pass();
  TNATConnectionTester::DisposeAll();
  EXPECT_TRUE(TNATConnectionTester::Testers().empty());
  EXPECT_FALSE(old->Socket);
  // One opening report from each of the two servers; neither the timeout nor DisposeAll added
  // another.
  EXPECT_EQ(results.size(), 2u);
}

// The order to play a matchmade game ends the checks before it hosts or
// joins: the hosted game server needs the port a check's test server held,
// and a check left running after a join would take the join's hole punch.
TEST_F(ConnectionTesterTest, TheOrderToPlayEndsTheChecksFirst) {
  // Records how many testers exist at the moment the game is hosted or joined, which shows the
  // order of events and not just the final state.
  struct TMenus final : TNoMasterHost {
    void StartLocalServer() override { running.push_back(TNATConnectionTester::Testers().size()); }
    int JoinServer(const std::shared_ptr<TGameInfo>&) override {
      running.push_back(TNATConnectionTester::Testers().size());
      return 1;
    }
    std::vector<size_t> running;
  } menus;
  TNetMasterClientHost machine;
  SetMasterHost(&menus);
  SetMasterClientHost(&machine);
  for (int isServer : {1, 0}) {
    TNATConnectionTester::Create("127.0.0.1", FreePort(), 1);
    Pass();
    TGameInfo::OnMatchmakingJoinGame("127.0.0.1", FreePort(), isServer, "depot", 1, 4);
    EXPECT_TRUE(TNATConnectionTester::Testers().empty());
  }
  EXPECT_EQ(menus.running, (std::vector<size_t>{0, 0}));
  // Both installed hosts are locals of this test, so they must be uninstalled before it returns.
  ResetMasterHost();
  ResetMasterClientHost();
}

}  // namespace
