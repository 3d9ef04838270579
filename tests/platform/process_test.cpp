#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/Path.h"
#include "platform/Process.h"
#include "TempDir.h"

namespace {

// Waits for a condition with a generous bound; the bound only keeps a broken
// build from hanging, it measures nothing.
template <class F>
bool WaitFor(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Every line the child writes until it ends.
std::vector<std::string> AllLines(TProcess& p) {
  std::vector<std::string> lines;
  WaitFor([&] {
    while (p.IOAvailable()) lines.push_back(p.ReadLine());
    return p.Status() == 0;
  });
  // Everything the child wrote is in the pipe once it has ended.
  while (p.IOAvailable()) lines.push_back(p.ReadLine());
  return lines;
}

// True when no live process has this id (a zombie awaiting its reaper counts
// as gone).
bool Gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  size_t close = all.rfind(')');
  return close == std::string::npos || (close + 2 < all.size() && all[close + 2] == 'Z');
}

TEST(Process, ReadsOutputLineByLine) {
  auto p = TProcess::Create({"/bin/echo", "hello", "world"});
  ASSERT_TRUE(p);
  EXPECT_EQ(AllLines(*p), std::vector<std::string>{"hello world"});
  EXPECT_EQ(p->Status(), 0);
  EXPECT_EQ(p->ExitCode(), 0);
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  // No shell is involved: metacharacters are plain text.
  auto p = TProcess::Create({"/bin/sh", "-c", "printf '%s|' \"$@\"; echo", "sh", "a; echo injected", "$(id)", "`x`", "two words"});
  ASSERT_TRUE(p);
  EXPECT_EQ(AllLines(*p), std::vector<std::string>{"a; echo injected|$(id)|`x`|two words|"});
}

TEST(Process, ErrorOutputSharesThePipeAndLineEndsAreStripped) {
  auto p = TProcess::Create({"sh", "-c", "echo out; echo err >&2; printf 'crlf\\r\\nlast'"});
  ASSERT_TRUE(p);
  EXPECT_EQ(AllLines(*p), (std::vector<std::string>{"out", "err", "crlf", "last"}));
}

TEST(Process, SlowOutputNeverBlocksTheReader) {
  auto p = TProcess::Create({"sh", "-c", "printf 'hal'; sleep 0.3; echo f; sleep 0.3; echo second"});
  ASSERT_TRUE(p);
  // Half a line is not a line, however long we look.
  EXPECT_EQ(p->IOAvailable(), 0);
  EXPECT_EQ(p->ReadLine(), "");
  EXPECT_EQ(p->Status(), 1);
  EXPECT_EQ(p->ExitCode(), -1);
  ASSERT_TRUE(WaitFor([&] { return p->IOAvailable() == 1; }));
  EXPECT_EQ(p->ReadLine(), "half");
  EXPECT_EQ(p->ReadLine(), "");
  ASSERT_TRUE(WaitFor([&] { return p->IOAvailable() == 1; }));
  EXPECT_EQ(p->ReadLine(), "second");
  ASSERT_TRUE(WaitFor([&] { return p->Status() == 0; }));
}

TEST(Process, ChildrenInheritNoOpenFilesButTheirPipe) {
  // A descriptor opened without close-on-exec, as libraries do for sockets.
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  std::string check = "for f in 0 1 2 " + std::to_string(fd) + "; do test -e /proc/$$/fd/$f && echo $f; done";
  auto p = TProcess::Create({"sh", "-c", check});
  ASSERT_TRUE(p);
  EXPECT_EQ(AllLines(*p), (std::vector<std::string>{"0", "1", "2"}));
  ::close(fd);
}

TEST(Process, ExitCodes) {
  auto p = TProcess::Create({"sh", "-c", "exit 3"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor([&] { return p->Status() == 0; }));
  EXPECT_EQ(p->ExitCode(), 3);
  EXPECT_EQ(ProcessExitCode(p), 3);
  EXPECT_EQ(ProcessExitCode(nullptr), -1);
  EXPECT_EQ(ProcessStatus(nullptr), 0);
}

TEST(Process, ProgramsThatCannotStartGiveNull) {
  EXPECT_FALSE(TProcess::Create({}));
  EXPECT_FALSE(TProcess::Create({""}));
  EXPECT_FALSE(TProcess::Create({"/nonexistent/program"}));
  EXPECT_FALSE(TProcess::Create({"rotfall-no-such-program-on-path"}));
}

TEST(Process, TerminateEndsTheChildAndWhatItStarted) {
  auto p = TProcess::Create({"sh", "-c", "sleep 30 & echo $!; wait"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor([&] { return p->IOAvailable() == 1; }));
  pid_t grandchild = static_cast<pid_t>(std::stoi(p->ReadLine()));
  EXPECT_EQ(p->Status(), 1);
  EXPECT_EQ(TerminateProcess(p), 1);
  EXPECT_EQ(p->Status(), 0);
  EXPECT_EQ(p->ExitCode(), 128 + SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return Gone(grandchild); }));
  // Terminating an ended child is harmless.
  EXPECT_EQ(p->Terminate(), 1);
}

TEST(Process, ChildrenThatIgnoreTheRequestAreKilled) {
  auto p = TProcess::Create({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(WaitFor([&] { return p->IOAvailable() == 1; }));
  EXPECT_EQ(p->Terminate(), 1);
  EXPECT_EQ(p->Status(), 0);
  EXPECT_EQ(p->ExitCode(), 128 + SIGKILL);
}

class ProcessExitTest : public TempDirTest {};

// The statement runs in a forked copy of the test program that then exits,
// as the game does; the file tells the parent which child it started.
TEST_F(ProcessExitTest, ChildrenAreTerminatedAtExitUnlessDetached) {
  std::string pidFile = root + "/pids";
  EXPECT_EXIT(
      {
        auto kept = TProcess::Create({"sleep", "30"});
        auto detached = TProcess::Create({"sleep", "30"});
        detached->Detach();
        std::ofstream(pidFile) << kept->Pid() << " " << detached->Pid() << "\n";
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(pidFile);
  pid_t kept = 0, detached = 0;
  in >> kept >> detached;
  ASSERT_GT(kept, 0);
  ASSERT_GT(detached, 0);
  EXPECT_TRUE(WaitFor([&] { return Gone(kept); }));
  EXPECT_FALSE(Gone(detached));
  ::kill(detached, SIGKILL);
}

TEST(Process, DetachRemovesTheChildFromTheExitList) {
  auto p = TProcess::Create({"sh", "-c", "exit 0"});
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->Detached());
  DetachProcess(p);
  EXPECT_TRUE(p->Detached());
  ASSERT_TRUE(WaitFor([&] { return p->Status() == 0; }));
  EXPECT_EQ(p->ExitCode(), 0);
}

// Pinned to fewer processors than the machine has (as taskset or a cpuset
// does), a program counts those it may use.
TEST(Process, UsableCoresFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int seen = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0) seen = UsableCores();
  });
  pinned.join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
