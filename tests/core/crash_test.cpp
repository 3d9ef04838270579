#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/Crash.h"
#include "core/Log.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Stream.h"
#include "platform/TempDir.h"

namespace {

class TSymbolBase : public TObject {
  RF_CLASS(TSymbolBase, TObject)
 public:
  __attribute__((noinline)) int Shared(int a, std::shared_ptr<TSymbolBase> skipped, std::string text) { return a + int(text.size()); }
  __attribute__((noinline)) int64_t Kinds(int64_t a, float b, double c, ObjectRef d) { return a + int64_t(b + c); }
  virtual int Virtual() { return 1; }
};

class TSymbolDerived : public TSymbolBase {
  RF_CLASS(TSymbolDerived, TSymbolBase)
};

}  // namespace

RF_REGISTER(TSymbolBase) {
  t.Method("Shared", &TSymbolBase::Shared);
  t.Method("Kinds", &TSymbolBase::Kinds);
  t.Method("Virtual", &TSymbolBase::Virtual);
}
RF_REGISTER(TSymbolDerived) {}

__attribute__((noinline)) std::string CrashTestTraceHere(int depth) {
  std::string trace = TraceStack();
  return trace + std::string(depth, ' ');  // keeps the call from becoming a jump
}

namespace {

TEST(CrashSymbols, FirstRegistrationOfAnAddressWins) {
  ClearDebugSymbols();
  RegisterSymbol("TFoo::Bar", 0x1000, "i", 1);
  RegisterSymbol("Bar", 0x1000, "", 0);
  EXPECT_EQ(ResolveSymbol(0x1000)->Name, "TFoo::Bar");
  EXPECT_EQ(ResolveSymbol(0x1000)->IsMethod, 1);
  EXPECT_EQ(ResolveSymbol(0x2000)->Name, "<unknown>");
  EXPECT_EQ(ResolveSymbol(0x2000)->Params, "");
  RegisterSymbol("Nothing", 0, "", 0);
  EXPECT_EQ(DebugSymbolMap().count(0), 0u);
}

// Derived classes register first, so an inherited method carries the name of
// the first class below that registers it; class-typed parameters get no tag.
TEST(CrashSymbols, MethodsAreNamedThroughTheTypeRegistry) {
  ClearDebugSymbols();
  RegisterObjectSymbols(TSymbolBase::StaticType());
  uintptr_t shared = GetMethodPtr(TSymbolBase::StaticType(), "shared");
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(ResolveSymbol(shared)->Name, "TSymbolDerived::Shared");
  EXPECT_EQ(ResolveSymbol(shared)->Params, "is");
  EXPECT_EQ(ResolveSymbol(GetMethodPtr(TSymbolBase::StaticType(), "Kinds"))->Params, "lfdo");
  EXPECT_EQ(GetMethodPtr(TSymbolBase::StaticType(), "Virtual"), 0u);
  EXPECT_EQ(GetMethodPtr(TSymbolBase::StaticType(), "NoSuchMethod"), 0u);

  RegisterAllObjects();  // walks every class without trouble
  EXPECT_EQ(ResolveSymbol(shared)->Name, "TSymbolDerived::Shared");
}

__attribute__((noinline)) int ProgramSymbolProbe(const std::string& text, int n) {
  return int(text.size()) * n;
}

TEST(CrashSymbols, ProgramSymbolsNameEveryFunctionOfTheProgram) {
  ASSERT_GT(RegisterProgramSymbols(), 1000);
  const auto trace = reinterpret_cast<uintptr_t>(&TraceStack);
  EXPECT_EQ(ProgramSymbolName(trace), "TraceStack");
  EXPECT_EQ(ProgramSymbolName(trace + 1), "TraceStack") << "an address inside the function";
  // A function nobody registered, with its namespace and without parameters.
  EXPECT_EQ(ProgramSymbolName(reinterpret_cast<uintptr_t>(&ProgramSymbolProbe)),
            "(anonymous namespace)::ProgramSymbolProbe");
  // Code of a library is not the program's.
  EXPECT_EQ(ProgramSymbolName(reinterpret_cast<uintptr_t>(&::write)), "");
  // A file that is no program reads nothing and leaves no table.
  EXPECT_EQ(RegisterProgramSymbols("/dev/null"), 0);
  EXPECT_EQ(ProgramSymbolName(trace), "");
  RegisterProgramSymbols();
}

TEST(CrashSymbols, TraceNamesRegisteredFunctionsBelowTheStartFrame) {
  ClearDebugSymbols();
  RegisterFunctionSymbol("CrashTestTraceHere", &CrashTestTraceHere);
  StartStackTrace();
  std::string trace = CrashTestTraceHere(1);
  EXPECT_NE(trace.find(" : CrashTestTraceHere(int)\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("TraceStack"), std::string::npos);
  EXPECT_EQ(trace[0], '\t');
}

TEST(CrashSymbols, SignalNamesGiveTheCause) {
  EXPECT_EQ(SignalName(SIGSEGV, SEGV_MAPERR), "SIGSEGV (SEGV_MAPERR)");
  EXPECT_EQ(SignalName(SIGFPE, FPE_INTDIV), "SIGFPE (FPE_INTDIV)");
  EXPECT_EQ(SignalName(SIGBUS, BUS_ADRALN), "SIGBUS (BUS_ADRALN)");
  EXPECT_EQ(SignalName(SIGILL, ILL_ILLOPC), "SIGILL (ILL_ILLOPC)");
  EXPECT_EQ(SignalName(SIGABRT, 0), "SIGABRT");
}

// Starts the crash test program in the temporary folder and waits for it.
class CrashReportTest : public TempDirTest {
 protected:
  int Run(const std::string& mode, std::vector<std::string> env = {}) {
    std::vector<std::string> argv;
    if (!env.empty()) {
      argv = {"env"};
      argv.insert(argv.end(), env.begin(), env.end());
    }
    for (const std::string& a : {std::string(ROTFALL_BINARY_DIR) + "/bin/crash_test_program", root, mode}) argv.push_back(a);
    ProcessRef p = TProcess::Create(argv);
    if (!p) return -1;
    while (p->Status() || p->IOAvailable()) {
      output += p->ReadLine() + "\n";
      usleep(2000);
    }
    return p->ExitCode();
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
  }
  std::string output;
};

struct CrashCase {
  const char* mode;
  int signal;
  const char* type;
  bool faultFrameNamed;  // a throw's own frame sits in the out-of-line part
};

class CrashModeTest : public CrashReportTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashModeTest, LeavesADumpWithANamedTrace) {
  const CrashCase& c = GetParam();
  EXPECT_EQ(Run(c.mode), 128 + c.signal) << output;

  std::vector<std::string> reports = FindCrashReports();
  ASSERT_EQ(reports.size(), 1u);
  std::string text = LoadText(reports[0]);
  std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 10u) << text;
  EXPECT_EQ(lines[0], "An internal error occured within this application.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Please contact the developers to help fix this problem and include the dump file which was written to: " + reports[0]);
  EXPECT_EQ(lines[4], std::string("Exception Type      : ") + c.type);
  EXPECT_EQ(lines[5].rfind("Exception Address : 0x", 0), 0u);
  EXPECT_EQ(lines[7], "Stack Trace:");
  EXPECT_EQ(text.back(), '\n');

  size_t fault = text.find(" : CrashTestFault(text, int)\n");
  size_t inner = text.find(" : CrashTestInner(text, int)\n");
  size_t run = text.find(" : TCrashTestObject::Run(text, int)\n");
  size_t outer = text.find(" : CrashTestOuter(text)\n");
  ASSERT_NE(inner, std::string::npos) << text;
  ASSERT_NE(run, std::string::npos) << text;
  ASSERT_NE(outer, std::string::npos) << text;
  EXPECT_LT(inner, run);
  EXPECT_LT(run, outer);
  if (c.faultFrameNamed) {
    ASSERT_NE(fault, std::string::npos) << text;
    EXPECT_LT(fault, inner);
  }
  EXPECT_EQ(text.find("main"), std::string::npos);  // the start-up frame ends the trace
  // Crash-time closers ran; the output shows the report too.
  EXPECT_EQ(FileType("closed.txt"), 1);
  EXPECT_NE(output.find("Stack Trace:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashModeTest,
                         ::testing::Values(CrashCase{"null", SIGSEGV, "SIGSEGV (SEGV_MAPERR)", true},
                                           CrashCase{"abort", SIGABRT, "SIGABRT", true},
                                           CrashCase{"divide", SIGFPE, "SIGFPE (FPE_INTDIV)", true},
                                           CrashCase{"throw", SIGABRT, "std::terminate (uncaught std::runtime_error)", false}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(CrashReportTest, ReportsOfTheSameSecondDoNotOverwriteEachOther) {
  Run("null");
  Run("divide");
  Run("abort");
  std::vector<std::string> reports = FindCrashReports();
  ASSERT_EQ(reports.size(), 3u);
  std::string all;
  for (auto& r : reports) all += LoadText(r);
  EXPECT_NE(all.find("SIGSEGV"), std::string::npos);
  EXPECT_NE(all.find("SIGFPE"), std::string::npos);
  EXPECT_NE(all.find("SIGABRT"), std::string::npos);
}

// The next start hands every stored report to the upload; accepted ones go,
// the others stay for the start after.
TEST_F(CrashReportTest, NextStartUploadsStoredReports) {
  Run("null");
  Run("divide");
  std::vector<std::string> texts;
  EXPECT_EQ(UploadCrashes([&](const std::string& text) {
              texts.push_back(text);
              return 0;
            }),
            0);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].rfind("An internal error occured within this application.", 0), 0u);
  EXPECT_EQ(FindCrashReports().size(), 2u);

  int calls = 0;
  EXPECT_EQ(UploadCrashes([&](const std::string& text) { return ++calls == 1 ? 1 : 0; }), 1);
  EXPECT_EQ(FindCrashReports().size(), 1u);

  EXPECT_EQ(UploadCrashes([](const std::string&) -> int { throw std::runtime_error("master server away"); }), 0);
  EXPECT_EQ(FindCrashReports().size(), 1u);
}

// The files handed over beforehand are written at the crash, each whole
// (written beside and renamed over), the last bytes of a slot only, none of
// a withdrawn slot; the profile's old file stays as its backup.
TEST_F(CrashReportTest, HandedOverFilesAreWrittenAtTheCrash) {
  Put("settings.ini", "[keys]\r\n");
  Put("profile.rfp", "RFPRO old");
  EXPECT_EQ(Run("saves"), 128 + SIGSEGV) << output;
  EXPECT_EQ(FindCrashReports().size(), 1u);
  EXPECT_EQ(Get("settings.ini"), "[keys]\r\nkey=W|up\r\n");
  EXPECT_EQ(Get("profile.rfp"), std::string("RFPRO\0new", 9));
  EXPECT_EQ(Get("profile.rfp.backup"), "RFPRO old");
  EXPECT_EQ(Get("replaced.txt"), "second");
  EXPECT_EQ(FileType("withdrawn.txt"), 0);
  for (const char* left : {"settings.ini.tmp", "profile.rfp.tmp", "replaced.txt.tmp"}) EXPECT_EQ(FileType(left), 0) << left;
}

// With the box enabled and a display to show it on, the crashed program
// starts itself again as the box, with the title and the report's text,
// handing down no descriptor but the standard three; it ends by its
// signal without waiting for the box.
TEST_F(CrashReportTest, TheBoxShowsTheReportFromAProcessOfItsOwn) {
  EXPECT_EQ(Run("box", {"-u", "ROTFALL_HEADLESS", "DISPLAY=:4242"}), 128 + SIGSEGV) << output;
  std::vector<std::string> reports = FindCrashReports();
  ASSERT_EQ(reports.size(), 1u);
  // The box runs on after the crashed program ended.
  for (int i = 0; i < 1000 && FileType("box.txt") != 1; ++i) usleep(10000);
  ASSERT_EQ(FileType("box.txt"), 1) << output;
  EXPECT_EQ(Get("box.txt"), "Crash Test\n" + LoadText(reports[0]));
  std::vector<std::string> fds = Lines(Get("fds.txt"));
  std::erase(fds, "");
  // 0, 1, 2 and the listing's own.
  EXPECT_LE(fds.size(), 4u) << Get("fds.txt");
}

// Headless (a server, a test), no box process is started.
TEST_F(CrashReportTest, NoBoxWhereNoneCanBeShown) {
  EXPECT_EQ(Run("box", {"ROTFALL_HEADLESS=1", "DISPLAY=:4242"}), 128 + SIGSEGV) << output;
  EXPECT_EQ(Run("box", {"-u", "ROTFALL_HEADLESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}), 128 + SIGSEGV) << output;
  EXPECT_EQ(FindCrashReports().size(), 2u);
  EXPECT_EQ(FileType("box.txt"), 0);
}

TEST_F(CrashReportTest, NoCrashFolderMeansNothingToUpload) {
  int calls = 0;
  EXPECT_EQ(UploadCrashes([&](const std::string&) { return ++calls; }), 0);
  EXPECT_EQ(calls, 0);
}

TEST_F(CrashReportTest, FatalLogEntryEndsWithAnErrorStatusAndKeepsTheLine) {
  EXPECT_EQ(Run("fatal"), 1) << output;
  std::vector<std::string> logs = ReadDir("logs");
  ASSERT_EQ(logs.size(), 1u);
  std::string text = Get("logs/" + logs[0]);
  EXPECT_NE(text.find("AppArgs[2]: fatal\r\n[FATAL]crash test fatal entry\r\n"), std::string::npos) << text;
  EXPECT_NE(output.find("[FATAL]crash test fatal entry"), std::string::npos);
  EXPECT_EQ(FileType("crashes"), 0);
}

}  // namespace
