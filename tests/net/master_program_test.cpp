// The shipped master server program as its operator runs it: its options,
// its help, a refused argument and a clean end on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Process.h"
#include "platform/TcpSocket.h"

namespace fs = std::filesystem;

namespace {

const std::string PROGRAM = std::string(ROTFALL_BINARY_DIR) + "/game/master_server";

// Output lines until the child ends (at most ms).
std::vector<std::string> Lines(const ProcessRef& p, int ms = 5000) {
  // The loop goes on while the child runs or has output left, so lines written just before it
  // exits are still collected. A child that hangs ends it by the deadline instead.
  std::vector<std::string> out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end && (p->Status() || p->IOAvailable())) {
    if (p->IOAvailable()) out.push_back(p->ReadLine());
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return out;
}

TEST(MasterServerProgram, HelpAndRefusedArguments) {
  ProcessRef help = TProcess::Create({PROGRAM, "--help"});
  ASSERT_TRUE(help);
  std::vector<std::string> lines = Lines(help);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: master_server [options]");
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  for (const char* option : {"--listen", "--port", "--db", "--log", "--max-connections", "--max-per-address"})
    EXPECT_NE(all.find(option), std::string::npos) << option;
  EXPECT_EQ(help->ExitCode(), 0);
  // Three refusals that must share exit code 2: a port beyond 65535, a port that is not a number
  // and an unknown option.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--port", "70000"}, {"--port", "x"}, {"--frobnicate"}}) {
    bad.insert(bad.begin(), PROGRAM);
    ProcessRef p = TProcess::Create(bad);
    // Waits for the program to end before its exit code is read; the lines themselves are not
    // checked.
    Lines(p);
    EXPECT_EQ(p->ExitCode(), 2) << bad[1];
  }
}

TEST(MasterServerProgram, ServesOnItsAddressAndEndsCleanlyOnSigterm) {
  // mkdtemp writes the final name over the six X in place, so the paths below must be built from
  // dir after that call.
  std::string dir = (fs::temp_directory_path() / "rfmasterprog.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  ProcessRef p = TProcess::Create({PROGRAM, "--listen", "127.0.0.1", "--port", "0", "--db", dir + "/m.db", "--log",
                                   dir + "/m.log"});
  ASSERT_TRUE(p);
  int port = 0;
  // Port 0 leaves the choice to the system, so the real port has to be read from the program's
  // output. The prefix "listening on " has 13 characters, which is why the number starts at
  // substr(13). The loop gives up after ten seconds or when the program ends.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       port == 0 && std::chrono::steady_clock::now() < end && p->Status();) {
    std::string line = p->IOAvailable() ? p->ReadLine() : "";
    if (line.rfind("listening on ", 0) == 0) port = std::stoi(line.substr(13));
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(port, 0);
  EXPECT_TRUE(TTcpSocket::Connect("127.0.0.1", port));
  EXPECT_TRUE(fs::exists(dir + "/m.db"));
  ::kill(p->Pid(), SIGTERM);
  // Gives the program up to five seconds to react to the signal before its status is read.
  Lines(p);
  EXPECT_EQ(p->Status(), 0);
  EXPECT_EQ(p->ExitCode(), 0);
  EXPECT_TRUE(fs::file_size(dir + "/m.log") > 0);
  fs::remove_all(dir);
}

}  // namespace
