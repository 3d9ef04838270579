// Crashes on purpose so that tests can check the crash report it leaves.
//
//   crash_test_program <folder> null|abort|divide|throw|fatal|saves|box
//
// The folder becomes the program folder ("crashes" and "logs" go there).
// "fatal" logs a fatal entry instead of crashing. A crash-time closer writes
// "closed.txt" into the folder, to show that closers run. "saves" hands
// files to the crash handler first ("settings.ini", "profile.rfp" with a
// backup, "replaced.txt" handed over twice, "withdrawn.txt" withdrawn) and
// crashes as "null". "box" enables the crash box and crashes as "null": the
// box process is this program again, which writes what it would show,
// title and text, into "box.txt" and its open descriptors into "fds.txt".
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/AppArgs.h"
#include "core/Crash.h"
#include "core/Log.h"
#include "platform/Path.h"
#include "platform/System.h"

namespace {

std::string ClosedMarker;
volatile int Sink;
// Read at run time, so the compiler cannot see the faults coming and move
// them out of line (a cold part is a function of its own to the unwinder).
int* volatile NullTarget;
void (*volatile Abort)() = abort;

void WriteClosedMarker() {
  int fd = open(ClosedMarker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

// Each level does work after its call so that no call becomes a jump.
__attribute__((noinline)) int CrashTestFault(const char* mode, int depth) {
  if (!strcmp(mode, "null")) {
    *NullTarget = depth;
  } else if (!strcmp(mode, "abort")) {
    Abort();
  } else if (!strcmp(mode, "divide")) {
    volatile int zero = 0;
    Sink = depth / zero;
  } else if (!strcmp(mode, "throw")) {
    throw std::runtime_error("crash test");
  } else if (!strcmp(mode, "fatal")) {
    Log("crash test fatal entry", 0);
  }
  return Sink + depth;
}

__attribute__((noinline)) int CrashTestInner(const std::string& mode, int depth) {
  int r = CrashTestFault(mode.c_str(), depth + 1);
  Sink = r;
  return r + 1;
}

// A registered class: its method is named through the type registry.
class TCrashTestObject : public TObject {
  RF_CLASS(TCrashTestObject, TObject)
 public:
  __attribute__((noinline)) int Run(std::string mode, int depth) {
    int r = CrashTestInner(mode, depth);
    Sink = r;
    return r + 1;
  }
};

RF_REGISTER(TCrashTestObject) { t.Method("Run", &TCrashTestObject::Run); }

__attribute__((noinline)) int CrashTestOuter(const std::string& mode) {
  TCrashTestObject object;
  int r = object.Run(mode, 1);
  Sink = r;
  return r + 1;
}

// The box process's side: what the box would show, and what it inherited.
// It runs in the crashed program's working folder.
int WriteCrashBox(const char* title, const char* text) {
  std::string fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) fds += entry.path().filename().string() + "\n";
  std::ofstream("fds.txt") << fds;
  std::ofstream("box.txt.part", std::ios::binary) << title << "\n" << text;
  std::filesystem::rename("box.txt.part", "box.txt");
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], CRASH_BOX_SWITCH)) return WriteCrashBox(argv[2], argv[3]);
  InstallCrashHandler();
  if (argc < 3) return 2;
  SetAppArgs(argc, argv);
  const bool box = !strcmp(argv[2], "box");
  // Nobody is there to click the boxes away; the box mode's box is no window.
  SetHeadless(!box);
  if (box) {
    EnableCrashBox();
    SetAppTitle("Crash Test");
  }
  SetProgramFolder(argv[1]);
  ChangeDir(argv[1]);
  ClosedMarker = std::string(argv[1]) + "/closed.txt";
  StartStackTrace();
  RegisterAllObjects();
  RegisterFunctionSymbol("CrashTestFault", &CrashTestFault);
  RegisterFunctionSymbol("CrashTestInner", &CrashTestInner);
  RegisterFunctionSymbol("CrashTestOuter", &CrashTestOuter);
  AddCrashCloser(WriteClosedMarker);
  if (!strcmp(argv[2], "fatal")) {
    CreateDir("logs");
    InitializeLog(LogFileName());
  }
  if (!strcmp(argv[2], "saves")) {
    const std::string folder = argv[1];
    SetCrashSave(CRASH_SAVE_SETTINGS, folder + "/settings.ini", "[keys]\r\nkey=W|up\r\n");
    SetCrashSave(CRASH_SAVE_PROFILE, folder + "/profile.rfp", std::string("RFPRO\0new", 9), true);
    SetCrashSave(2, folder + "/replaced.txt", "first");
    SetCrashSave(2, folder + "/replaced.txt", "second");
    SetCrashSave(3, folder + "/withdrawn.txt", "never");
    ClearCrashSave(3);
  }
  const bool crashes = box || !strcmp(argv[2], "saves");
  int r = CrashTestOuter(crashes ? "null" : argv[2]);
  return r == 0 ? 0 : 3;
}
