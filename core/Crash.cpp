/*
 * Writes a crash report with a stack trace when the program meets a fault signal or an uncaught
 * exception, then ends it with that signal. Symbol tables, report folder, buffers and crash saves
 * are prepared beforehand, because a handler may not allocate. OnSignal and OnTerminate both lead
 * to UnhandledException, which writes the report, then the crash saves, then runs the closers and
 * the crash box. InstallCrashHandler arms all this; StartStackTrace must be called from the
 * start-up function, since TraceInto prints no frames while TraceBase is 0. UploadCrashes later
 * hands the reports over and deletes the accepted ones.
 */
#include "core/Crash.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>

#include "core/Log.h"
#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/System.h"

RF_REGISTER(TDebugSymbol) {
  t.Field("Name", &TDebugSymbol::Name);
  t.Field("Address", &TDebugSymbol::Address);
  t.Field("Params", &TDebugSymbol::Params);
  t.Field("IsMethod", &TDebugSymbol::IsMethod);
}

namespace {

// Keyed by the address where a function starts. The map is built on first use, so symbols can be
// registered during static initialisation.
std::map<uintptr_t, DebugSymbolRef>& Symbols() {
  static std::map<uintptr_t, DebugSymbolRef> symbols;
  return symbols;
}

// One shared placeholder for addresses without a symbol. It spares ResolveSymbol a null result and
// TraceInto an allocation, provided it was created before the crash; InstallCrashHandler sees to
// that.
const DebugSymbolRef& Unresolved() {
  static const DebugSymbolRef unresolved = std::make_shared<TDebugSymbol>();
  return unresolved;
}

// The program's own functions from its ELF symbol table, by address, for
// every frame the registered table does not name (virtual methods, functions
// nobody registered). Never destroyed: a crash during the static clean-up
// still reads them.
struct TProgramSymbol {
  // The half-open range [start, end) of run-time addresses. ProgramSymbolAt searches by start, so
  // the list must stay sorted by it.
  uintptr_t start, end;
  size_t name;  // offset into ProgramNames()
};
std::vector<TProgramSymbol>& ProgramSymbols() {
  static auto* symbols = new std::vector<TProgramSymbol>();
  return *symbols;
}
std::string& ProgramNames() {
  static auto* names = new std::string();
  return *names;
}

// The demangled name without its parameter list, qualifiers and ABI tags
// (the trace line adds its own parentheses); a clone's mark
// (" [clone .cold]") stays.
std::string ShortName(std::string name) {
  // Each pass cuts one tag: "f[abi:cxx11](int)" becomes "f(int)", and the steps below then leave
  // "f".
  for (size_t tag; (tag = name.find("[abi:")) != std::string::npos;) {
    size_t end = name.find(']', tag);
    name.erase(tag, end == std::string::npos ? std::string::npos : end + 1 - tag);
  }
  std::string clone;
  size_t mark = name.find(" [clone ");
  if (mark != std::string::npos) {
    clone = name.substr(mark);
    name.resize(mark);
  }
  // Walks back from the last ")" to the "(" that matches it and cuts there. In "ns::f(void
  // (*)(int)) const" the inner pairs raise and lower the depth, which reaches 0 only at the
  // bracket after "f", so "ns::f" is left and "const" goes with the list.
  size_t close = name.find_last_of(')');
  if (close != std::string::npos && name.find('(') != std::string::npos) {
    int depth = 0;
    for (size_t i = close + 1; i-- > 0;) {
      if (name[i] == ')') ++depth;
      else if (name[i] == '(' && --depth == 0) {
        // "(anonymous namespace)::f()" has no parameter list at its end.
        if (i > 0) name.resize(i);
        break;
      }
    }
  }
  return name + clone;
}

// Called by dl_iterate_phdr; the nonzero result stops the iteration after the first object. The
// value stored is the distance between the addresses in the file and those in memory.
int FirstObjectBias(dl_phdr_info* info, size_t, void* out) {
  *static_cast<uintptr_t*>(out) = info->dlpi_addr;
  return 1;  // the program itself comes first
}

// Everything the handler needs is prepared beforehand: it may not allocate.
uintptr_t TraceBase = 0;
// Counts the reports begun, including one caused by a crash inside the reporting.
// UnhandledException decides by it how much it still attempts.
volatile sig_atomic_t ReportsStarted = 0;
// Ends in a zero byte. An empty string means that no report file is written and the report goes to
// stderr only.
char CrashDir[4096];
long GmtOffset = 0;
constexpr int MAX_CLOSERS = 16;
void (*Closers[MAX_CLOSERS])();
volatile sig_atomic_t CloserCount = 0;
constexpr size_t REPORT_SIZE = 128 * 1024;
char ReportBuffer[REPORT_SIZE];
// A stack overflow leaves no room on the normal stack, so the handler needs one of its own.
alignas(16) char AltStack[256 * 1024];
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Appends to a fixed buffer without allocating; text past the end is cut.
struct TOut {
  char* buf;
  size_t cap, len = 0;
  void Put(const char* s, size_t n) {
    // Keeps len at or below cap, so that cap - len can't wrap round on the next call.
    if (n > cap - len) n = cap - len;
    memcpy(buf + len, s, n);
    len += n;
  }
  void Put(const char* s) { Put(s, strlen(s)); }
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  // Digits are made from the lowest up and put out in reverse: Hex(0x1A2B, 8) writes "00001A2B".
  // minDigits may be at most the size of tmp, 16 for a 64-bit address.
  void Hex(uintptr_t v, int minDigits) {
    char tmp[2 * sizeof v];
    int n = 0;
    do {
      tmp[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v || n < minDigits);
    while (n) Put(&tmp[--n], 1);
  }
  void Dec(long v, int minDigits = 1) {
    char tmp[24];
    int n = 0;
    bool neg = v < 0;
    // Negated as an unsigned number, because the smallest long has no positive counterpart. The
    // minus sign isn't counted in minDigits: Dec(7, 2) writes "07" and Dec(-7, 2) writes "-07".
    unsigned long u = neg ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u || n < minDigits);
    if (neg) Put("-", 1);
    while (n) Put(&tmp[--n], 1);
  }
};

struct TFrame {
  // The cfa is the frame's place on the stack. It grows from inner to outer frames, and TraceInto
  // uses that to know where to stop.
  uintptr_t ip, cfa;
  bool exact;  // ip is the faulting instruction, not a return address
};
struct TWalk {
  TFrame frames[256];
  int count = 0;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context* ctx, void* arg) {
  auto* walk = static_cast<TWalk*>(arg);
  // Runaway recursion has far more frames than fit; the innermost 256 are kept and the walk ends.
  if (walk->count >= 256) return _URC_END_OF_STACK;
  int before = 0;
  // Sets before to nonzero when ip is an instruction not yet completed, as in a frame interrupted
  // by a signal, rather than a return address.
  uintptr_t ip = _Unwind_GetIPInfo(ctx, &before);
  if (!ip) return _URC_END_OF_STACK;
  walk->frames[walk->count++] = {ip, static_cast<uintptr_t>(_Unwind_GetCFA(ctx)), before != 0};
  return _URC_NO_REASON;
}

uintptr_t FunctionOf(const TFrame& f) {
  // A return address is the instruction after the call. When the call is a function's last
  // instruction, that already belongs to the next function, so one byte is taken off to land
  // inside the caller. An exact ip may be a function's first byte and must stay as it is.
  uintptr_t pc = f.exact ? f.ip : f.ip - 1;
  return reinterpret_cast<uintptr_t>(_Unwind_FindEnclosingFunction(reinterpret_cast<void*>(pc)));
}

const char* TagKind(char tag) {
  switch (tag) {
    case 'i': return "int";
    case 'l': return "long";
    case 'f': return "float";
    case 'd': return "double";
    case 's': return "text";
    case 'o': return "object";
    default: return nullptr;
  }
}

void OnTerminate();

// The name of the program function holding pc, or null. No allocation.
const char* ProgramSymbolAt(const std::vector<TProgramSymbol>& program, uintptr_t pc) {
  // Finds the first function that starts after pc; the one before it is the candidate. With
  // functions at [0x100, 0x150) and [0x200, 0x280), pc 0x180 leads back to the first, but lies
  // past its end and gets null.
  auto it = std::upper_bound(program.begin(), program.end(), pc,
                             [](uintptr_t a, const TProgramSymbol& s) { return a < s.start; });
  if (it == program.begin()) return nullptr;
  --it;
  if (pc >= it->end) return nullptr;
  return ProgramNames().c_str() + it->name;
}

// One line per frame below the start-up frame, innermost first. The walk
// starts at the frame executing faultPc when it is on the stack, else just
// past the frames of skipFn and the terminate handler (the crash
// machinery's own frames are left out).
void TraceInto(TOut& out, uintptr_t faultPc, uintptr_t skipFn) {
  static TWalk walk;  // too big for the alternate stack's comfort
  walk.count = 0;
  _Unwind_Backtrace(CollectFrame, &walk);
  int start = -1;
  // For a signal, this finds the interrupted frame and so leaves out the handler above it. A jump
  // to a bad address may leave no such frame, and the search by function below takes over.
  for (int i = 0; faultPc && i < walk.count; ++i)
    if (walk.frames[i].ip == faultPc) { start = i; break; }
  // There is no break, so the outermost match counts. After an uncaught exception both
  // UnhandledException and OnTerminate are on the stack, and the trace has to begin past the
  // second.
  if (start < 0)
    for (int i = 0; i < walk.count; ++i) {
      uintptr_t fn = FunctionOf(walk.frames[i]);
      if (fn == skipFn || fn == reinterpret_cast<uintptr_t>(&OnTerminate)) start = i + 1;
    }
  if (start < 0) start = 0;

  uintptr_t previous = 0;
  auto& symbols = Symbols();
  const std::vector<TProgramSymbol>& program = ProgramSymbols();
  for (int i = start; i < walk.count; ++i) {
    const TFrame& f = walk.frames[i];
    // Ends at the start-up frame. A cfa that doesn't grow means a damaged stack or one that loops,
    // and following it would print nonsense.
    if (f.cfa >= TraceBase || f.cfa <= previous) break;
    previous = f.cfa;
    uintptr_t fn = FunctionOf(f);
    // The registered table is asked first, by the function's start, because it also knows the
    // parameters. The program's table is searched by pc, since it holds ranges.
    auto it = symbols.find(fn);
    const TDebugSymbol& sym = it != symbols.end() ? *it->second : *Unresolved();
    out.Put("\t");
    out.Hex(fn, 8);
    out.Put(" : ");
    if (it == symbols.end()) {
      const char* name = ProgramSymbolAt(program, f.exact ? f.ip : f.ip - 1);
      out.Put(name ? name : sym.Name.c_str());
    } else {
      out.Put(sym.Name);
    }
    out.Put("(");
    // Tags without a known kind are skipped together with their comma, so "if" prints as "(int,
    // float)", and so does "i?f".
    bool first = true;
    for (char tag : sym.Params) {
      const char* kind = TagKind(tag);
      if (!kind) continue;
      if (!first) out.Put(", ");
      out.Put(kind);
      first = false;
    }
    out.Put(")\n");
  }
}

struct TSignalName {
  int sig, code;  // code -1: any cause
  const char* name;
};
// The # operator keeps the macro names as text: RF_CAUSE(SIGFPE, FPE_INTDIV) carries the name
// "SIGFPE (FPE_INTDIV)".
#define RF_CAUSE(sig, code) {sig, code, #sig " (" #code ")"}
// SignalNameC takes the first match, so a signal's -1 entry must come after its specific causes or
// it would hide them.
constexpr TSignalName SIGNAL_NAMES[] = {
    RF_CAUSE(SIGSEGV, SEGV_MAPERR), RF_CAUSE(SIGSEGV, SEGV_ACCERR), {SIGSEGV, -1, "SIGSEGV"},
    RF_CAUSE(SIGBUS, BUS_ADRALN),   RF_CAUSE(SIGBUS, BUS_ADRERR),   RF_CAUSE(SIGBUS, BUS_OBJERR),
    {SIGBUS, -1, "SIGBUS"},         RF_CAUSE(SIGFPE, FPE_INTDIV),   RF_CAUSE(SIGFPE, FPE_INTOVF),
    RF_CAUSE(SIGFPE, FPE_FLTDIV),   RF_CAUSE(SIGFPE, FPE_FLTOVF),   RF_CAUSE(SIGFPE, FPE_FLTUND),
    RF_CAUSE(SIGFPE, FPE_FLTRES),   RF_CAUSE(SIGFPE, FPE_FLTINV),   RF_CAUSE(SIGFPE, FPE_FLTSUB),
    {SIGFPE, -1, "SIGFPE"},         RF_CAUSE(SIGILL, ILL_ILLOPC),   RF_CAUSE(SIGILL, ILL_ILLOPN),
    RF_CAUSE(SIGILL, ILL_ILLADR),   RF_CAUSE(SIGILL, ILL_ILLTRP),   RF_CAUSE(SIGILL, ILL_PRVOPC),
    RF_CAUSE(SIGILL, ILL_PRVREG),   RF_CAUSE(SIGILL, ILL_COPROC),   RF_CAUSE(SIGILL, ILL_BADSTK),
    {SIGILL, -1, "SIGILL"},         {SIGABRT, -1, "SIGABRT"},
};
#undef RF_CAUSE

// The nearest POSIX names of the system's exception names: the signal and,
// where the kernel says, its cause.
const char* SignalNameC(int sig, int code) {
  for (const TSignalName& n : SIGNAL_NAMES)
    if (n.sig == sig && (n.code == code || n.code == -1)) return n.name;
  return "SIGNAL_UNKNOWN";
}

// The instruction that was executing, not the memory address it touched. Without a context, or on
// another processor, the result is 0 and TraceInto finds its start by function instead.
uintptr_t FaultAddress(const void* uc) {
#if defined(__x86_64__)
  if (uc) return static_cast<uintptr_t>(static_cast<const ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uc) return static_cast<uintptr_t>(static_cast<const ucontext_t*>(uc)->uc_mcontext.pc);
#endif
  return 0;
}

void OnSignal(int sig, siginfo_t* info, void* uc) {
  UnhandledException(SignalNameC(sig, info ? info->si_code : 0), FaultAddress(uc), uc, sig);
}

void OnTerminate() {
  // The exception's own text may carry anything; its type is enough to start from.
  static char name[256];
  // One byte is held back for the terminating zero written below.
  TOut out{name, sizeof name - 1};
  out.Put("std::terminate");
  // Null when terminate was called with no exception in flight; the name is then just
  // "std::terminate".
  if (std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    out.Put(" (uncaught ");
    out.Put(demangled ? demangled : type->name());
    out.Put(")");
    free(demangled);
  }
  name[out.len] = 0;
  // There is no signal here; Die turns the 0 into SIGABRT.
  UnhandledException(name, 0, nullptr, 0);
}

// Local date and time as the report's file name wants them, from the clock
// and the offset taken at installation (localtime is not signal-safe).
void DateTimeName(TOut& out) {
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  long t = static_cast<long>(time(nullptr)) + GmtOffset;
  long days = t / 86400, secs = t % 86400;
  // Division rounds towards zero, so a time before 1970 gives negative seconds. One second before
  // the epoch becomes day -1, second 86399.
  if (secs < 0) secs += 86400, --days;
  // Turns the day number into a date by counting 400-year eras of 146097 days and years that begin
  // on 1 March, which puts the leap day at the year's end. For day 0, z is 719468, era 4, doe
  // 135080, yoe 369, doy 306 and mp 10; that gives day 1, month 1 and, with one added for January,
  // 1970. The file name begins "01Jan1970_000000".
  long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  long y = yoe + era * 400 + (m <= 2);
  out.Dec(d, 2);
  out.Put(MONTHS[m - 1]);
  out.Dec(y, 4);
  out.Put("_");
  out.Dec(secs / 3600, 2);
  out.Dec(secs / 60 % 60, 2);
  out.Dec(secs % 60, 2);
}

// Creates a report file that no other report took: a second crash in the
// same second gets "_2" and so on. Returns the descriptor; name gets the
// file name.
int OpenReportFile(char* name, size_t cap) {
  if (!CrashDir[0]) return -1;  // the folder escaped the program folder
  // The result is ignored because the folder usually exists already; if it really can't be made,
  // open fails below.
  mkdir(CrashDir, 0755);
  char stamp[64];
  TOut s{stamp, sizeof stamp};
  DateTimeName(s);
  for (int n = 1; n < 1000; ++n) {
    TOut file{name, cap - 1};
    file.Put(stamp, s.len);
    if (n > 1) {
      file.Put("_");
      file.Dec(n);
    }
    file.Put(".dump");
    name[file.len] = 0;
    char path[sizeof CrashDir + 128];
    TOut p{path, sizeof path - 1};
    p.Put(CrashDir);
    p.Put("/");
    p.Put(name);
    path[p.len] = 0;
    // O_EXCL makes the system refuse an existing name, which is how a taken name is noticed
    // without a gap between test and creation. Any other error ends the search, since another
    // number wouldn't cure it.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// write may take only part of the data or be interrupted, so it is repeated until all is out. On
// any other error the rest is dropped, as a dying process can do no more about it.
void WriteAll(int fd, const char* data, size_t len) {
  while (len) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// Restores the default action and raises the signal again, so that the parent process sees the
// true cause of death and a core dump remains possible. The signal is unblocked first, or raise
// would leave it pending. _exit is reached only if raise returns.
[[noreturn]] void Die(int sig) {
  if (!sig) sig = SIGABRT;
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// A file to write at a crash. The sum covers the paths and the bytes.
struct TCrashSave {
  // All names are built beforehand, so that the handler only has to read them.
  std::string path, temp, backup, bytes;
  bool keepBackup = false;
  uint64_t sum = 0;
};
// A save is published by swapping one pointer, so a handler finds the old one or the new one, not
// one half filled.
std::atomic<TCrashSave*> CrashSaves[CRASH_SAVE_SLOTS];
// The one replaced last, freed at the next replacement: a handler running on
// another thread may still read it.
TCrashSave* RetiredSaves[CRASH_SAVE_SLOTS];
volatile sig_atomic_t CrashBoxEnabled = 0;

// The 64-bit FNV-1a step for each byte, then the length as well. The length separates the strings:
// "ab" followed by "c" must not give the same sum as "a" followed by "bc".
uint64_t Sum(uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return (h ^ s.size()) * 1099511628211ull;
}
uint64_t SumOf(const TCrashSave& save) {
  uint64_t h = 14695981039346656037ull;
  for (const std::string* s : {&save.path, &save.temp, &save.backup, &save.bytes}) h = Sum(h, *s);
  return h ^ uint64_t(save.keepBackup);
}

void WriteCrashSaves() {
  for (auto& slot : CrashSaves) {
    const TCrashSave* save = slot.load();
    // A save whose memory was overwritten before the crash no longer matches its sum. It is
    // skipped, and the file on disk stays as it was.
    if (!save || SumOf(*save) != save->sum) continue;
    // The bytes go to the temporary file, and rename puts it in place only when complete. A
    // failure before that leaves the old file whole.
    int fd = open(save->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    size_t left = save->bytes.size();
    const char* at = save->bytes.data();
    bool whole = true;
    while (left) {
      ssize_t n = write(fd, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        break;
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
    // close can still report a write error that came late, so its result counts too.
    if (close(fd) != 0) whole = false;
    if (!whole) {
      unlink(save->temp.c_str());
      continue;
    }
    // The backup is a second link to the old file, so nothing is copied. The earlier backup goes
    // first because link refuses an existing name, and the rename that follows replaces only the
    // main name, leaving the old content under the backup's.
    if (save->keepBackup && access(save->path.c_str(), F_OK) == 0) {
      unlink(save->backup.c_str());
      link(save->path.c_str(), save->backup.c_str());
    }
    if (rename(save->temp.c_str(), save->path.c_str()) != 0) unlink(save->temp.c_str());
  }
}

void UpdateCrashDir() {
  std::string dir = ResolvePath("crashes");
  // A path that doesn't fit is dropped whole rather than cut, since a shortened path would name
  // another folder. The longest accepted one has 4095 characters, which leaves room for the zero
  // byte copied with it.
  if (dir.size() >= sizeof CrashDir) dir.clear();
  memcpy(CrashDir, dir.c_str(), dir.size() + 1);
}

}  // namespace

const std::map<uintptr_t, DebugSymbolRef>& DebugSymbolMap() { return Symbols(); }

void ClearDebugSymbols() { Symbols().clear(); }

int RegisterSymbol(std::string_view name, uintptr_t address, std::string_view params, int isMethod) {
  // The first name registered for an address stays. RegisterObjectSymbols depends on this for its
  // order.
  if (!address || Symbols().count(address)) return 0;
  auto sym = std::make_shared<TDebugSymbol>();
  sym->Name = std::string(name);
  sym->Address = static_cast<int64_t>(address);
  sym->Params = std::string(params);
  sym->IsMethod = isMethod;
  Symbols().emplace(address, std::move(sym));
  return 0;
}

DebugSymbolRef ResolveSymbol(uintptr_t address) {
  auto it = Symbols().find(address);
  return it != Symbols().end() ? it->second : Unresolved();
}

// Gives 0 for an unknown method, which RegisterSymbol ignores.
uintptr_t GetMethodPtr(const TTypeId& type, std::string_view name) {
  const TMethod* m = type.FindMethod(name);
  return m ? m->CodeAddress() : 0;
}

int RegisterObjectSymbols(const TTypeId& type, int depth) {
  // Derived types go first, so a code address they share with their base keeps the derived name.
  // The test for the direct base keeps a type from being visited through a more distant ancestor
  // as well.
  for (const TTypeId* derived : type.DerivedTypes())
    if (derived->Base() == &type) RegisterObjectSymbols(*derived, depth + 1);
  std::vector<const TTypeId*> chain;
  // Built from the root down to the type, so inherited methods are registered under this type's
  // name too.
  for (const TTypeId* t = &type; t; t = t->Base()) chain.insert(chain.begin(), t);
  for (const TTypeId* t : chain)
    for (const auto& m : t->OwnMethods())
      RegisterSymbol(type.Name() + "::" + m->Name(), GetMethodPtr(type, m->Name()), m->ParamTags(), 1);
  return 0;
}

// Starts at the types directly below TObject; the recursion reaches the deeper ones.
int RegisterAllObjects() {
  for (const TTypeId* t : TTypeId::AllTypes())
    if (t->Base() == &TObject::StaticType()) RegisterObjectSymbols(*t, 0);
  return 0;
}

// Reads the functions from a 64-bit ELF file and returns how many it kept. The file must be the
// running program's own, because the load address comes from this process. Both tables are cleared
// first and filled only at the end, so a file that can't be read leaves them empty and gives 0.
int RegisterProgramSymbols(const std::string& file) {
  ProgramSymbols().clear();
  ProgramNames().clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  auto readAt = [fd](void* to, size_t size, uint64_t at) {
    // A short read counts as a failure, so no half-filled structure is used.
    return pread(fd, to, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  };
  std::vector<TProgramSymbol> found;
  std::string names;
  Elf64_Ehdr eh{};
  // The header is checked before its numbers are used as sizes. 65280 is 0xFF00, where ELF's
  // reserved section numbers begin.
  if (readAt(&eh, sizeof eh, 0) && !memcmp(eh.e_ident, ELFMAG, SELFMAG) && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
      eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 && eh.e_shnum < 65280) {
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (readAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), eh.e_shoff)) {
      // The full table when the program was not stripped, else the dynamic one.
      const Elf64_Shdr* table = nullptr;
      for (uint32_t type : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        // sh_link is the index of the table's string section, so it must be in range before it is
        // used below.
        for (const Elf64_Shdr& sh : sections)
          if (sh.sh_type == type && sh.sh_link < sections.size() && sh.sh_entsize == sizeof(Elf64_Sym)) table = &sh;
        if (table) break;
      }
      uintptr_t bias = 0;
      // A position-independent program stores addresses relative to where it gets loaded.
      // Otherwise they are absolute and the bias stays 0.
      if (eh.e_type == ET_DYN) dl_iterate_phdr(FirstObjectBias, &bias);
      const Elf64_Shdr* strings = table ? &sections[table->sh_link] : nullptr;
      // One GiB, so that a damaged size field can't ask for an enormous buffer.
      constexpr uint64_t LIMIT = uint64_t(1) << 30;
      if (table && table->sh_size < LIMIT && strings->sh_size < LIMIT) {
        std::vector<Elf64_Sym> syms(table->sh_size / sizeof(Elf64_Sym));
        std::string text(strings->sh_size, '\0');
        if (readAt(syms.data(), syms.size() * sizeof(Elf64_Sym), table->sh_offset) &&
            readAt(text.data(), text.size(), strings->sh_offset) && !text.empty()) {
          // Together with the range check on st_name, this makes each name end inside the buffer.
          text.back() = '\0';
          std::vector<std::pair<const Elf64_Sym*, const char*>> funcs;
          for (const Elf64_Sym& sym : syms) {
            int type = ELF64_ST_TYPE(sym.st_info);
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || !sym.st_value ||
                sym.st_name >= text.size())
              continue;
            funcs.push_back({&sym, text.c_str() + sym.st_name});
          }
          // ProgramSymbolAt needs this order, and so does the look at the following function for a
          // missing size.
          std::sort(funcs.begin(), funcs.end(),
                    [](const auto& a, const auto& b) { return a.first->st_value < b.first->st_value; });
          for (size_t i = 0; i < funcs.size(); ++i) {
            const Elf64_Sym& sym = *funcs[i].first;
            uintptr_t start = bias + sym.st_value;
            if (!found.empty() && found.back().start == start) continue;  // an alias of the one before
            uintptr_t end = start + sym.st_size;
            // A symbol without a size reaches to the next function: with starts at 0x1000 and
            // 0x1040 it covers [0x1000, 0x1040). The last one gets a single byte.
            if (!sym.st_size) end = i + 1 < funcs.size() ? bias + funcs[i + 1].first->st_value : start + 1;
            int status = 0;
            char* demangled = abi::__cxa_demangle(funcs[i].second, nullptr, nullptr, &status);
            std::string name = demangled ? ShortName(demangled) : std::string(funcs[i].second);
            free(demangled);
            // An offset and not a pointer, because names may move in memory as it grows.
            found.push_back({start, end, names.size()});
            names += name;
            names += '\0';
          }
        }
      }
    }
  }
  close(fd);
  ProgramNames() = std::move(names);
  ProgramSymbols() = std::move(found);
  return static_cast<int>(ProgramSymbols().size());
}

std::string ProgramSymbolName(uintptr_t pc) {
  const char* name = ProgramSymbolAt(ProgramSymbols(), pc);
  return name ? name : "";
}

int InstallCrashHandler() {
  // Load the unwinder now: the first backtrace may allocate.
  void* warm[4];
  backtrace(warm, 4);
  // Likewise run once ahead of time, as is the creation of the placeholder symbol.
  _Unwind_FindEnclosingFunction(warm[0]);
  Unresolved();

  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // Seconds east of UTC, taken once, so the handler only has to add it to the clock.
  GmtOffset = local.tm_gmtoff;
  UpdateCrashDir();

  stack_t ss{};
  ss.ss_sp = AltStack;
  ss.ss_size = sizeof AltStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  // SA_SIGINFO delivers the cause and the registers, and SA_ONSTACK switches to AltStack.
  // SA_NODEFER lets the same signal arrive again during its handler, so a crash in the reporting
  // comes back to UnhandledException as a second report.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int sig : FAULT_SIGNALS) sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
  return 1;
}

// Must not be inlined, or frame 1 would no longer be the caller whose position ends each trace.
__attribute__((noinline)) int StartStackTrace() {
  struct TFind {
    int seen = 0;
    uintptr_t cfa = 0;
  } find;
  // Frame 0 is this function, frame 1 its caller.
  _Unwind_Backtrace(
      [](_Unwind_Context* ctx, void* arg) {
        auto* f = static_cast<TFind*>(arg);
        // The counter is 0 at this function's own frame and 1 at the caller's, where the walk
        // ends.
        if (f->seen++ == 1) {
          f->cfa = static_cast<uintptr_t>(_Unwind_GetCFA(ctx));
          return _URC_END_OF_STACK;
        }
        return _URC_NO_REASON;
      },
      &find);
  TraceBase = find.cfa;
  UpdateCrashDir();
  return 0;
}

// Kept out of line because TraceInto finds this function's frame by its address and starts after
// it. It allocates, so it is for the running program and not for the handler.
__attribute__((noinline)) std::string TraceStack() {
  std::vector<char> buf(REPORT_SIZE);
  TOut out{buf.data(), buf.size()};
  TraceInto(out, 0, reinterpret_cast<uintptr_t>(&TraceStack));
  return std::string(buf.data(), out.len);
}

// Doesn't return: each path ends in Die. The first report does everything; a second, caused by a
// crash during the first, writes only the heading and dies; a third dies at once. TraceInto
// recognises this function by address, so it must not be inlined.
__attribute__((noinline)) void UnhandledException(const char* name, uintptr_t address, const void* ucontext, int sig) {
  int nth = ReportsStarted + 1;
  ReportsStarted = nth;
  if (nth > 2) Die(sig);  // the report of a crashed report crashed too

  char file[256];
  // Opened before the text is composed, because the report names its own file.
  int fd = OpenReportFile(file, sizeof file);
  TOut out{ReportBuffer, REPORT_SIZE};
  out.Put("An internal error occured within this application.\n\n");
  out.Put("Please contact the developers to help fix this problem and include the dump file which was written to: ");
  out.Put("crashes\\");
  out.Put(fd >= 0 ? file : "");
  out.Put("\n\nException Type      : ");
  out.Put(name ? name : "SIGNAL_UNKNOWN");
  out.Put("\nException Address : 0x");
  out.Hex(address, 8);
  out.Put("\n\nStack Trace:\n");
  if (nth == 1) TraceInto(out, address, reinterpret_cast<uintptr_t>(&UnhandledException));
  else out.Put("Unavailable");

  if (fd >= 0) {
    // The report is on its way to disk before the saves and closers run, so a crash in one of them
    // can't cost it.
    WriteAll(fd, ReportBuffer, out.len);
    close(fd);
  }
  WriteAll(STDERR_FILENO, ReportBuffer, out.len);
  WriteAll(STDERR_FILENO, "\n", 1);

  if (nth == 1) {
    WriteCrashSaves();
    // Backwards, so that what was added last is closed first.
    for (int i = CloserCount - 1; i >= 0; --i)
      if (Closers[i]) Closers[i]();
    // The box is a fresh process: nothing of this one is locked or spoiled there.
    if (CrashBoxEnabled) StartCrashBox(ReportBuffer, out.len);
  }
  Die(sig);
}

std::string SignalName(int sig, int code) { return SignalNameC(sig, code); }

int CrashReportStarted() { return ReportsStarted ? 1 : 0; }

int AddCrashCloser(void (*closer)()) {
  if (!closer || CloserCount >= MAX_CLOSERS) return 0;
  // The entry is stored before the count grows to include it. A null closer or a seventeenth one
  // is refused with 0.
  Closers[CloserCount] = closer;
  CloserCount = CloserCount + 1;
  return 1;
}

void RemoveCrashCloser(void (*closer)()) {
  for (int i = 0; i < CloserCount; ++i)
    if (Closers[i] == closer) {
      // The later entries move down, which keeps their order. Only the first match goes, so a
      // closer added twice has to be removed twice.
      for (int j = i; j + 1 < CloserCount; ++j) Closers[j] = Closers[j + 1];
      CloserCount = CloserCount - 1;
      return;
    }
}

int SetCrashSave(int slot, const std::string& path, std::string_view bytes, bool keepBackup) {
  if (slot < 0 || slot >= CRASH_SAVE_SLOTS) return 0;
  auto* save = new TCrashSave;
  save->path = path;
  save->temp = path + ".tmp";
  save->backup = path + ".backup";
  save->bytes.assign(bytes);
  save->keepBackup = keepBackup;
  // Must follow the last change to the other fields; a save altered after this would be skipped at
  // the crash.
  save->sum = SumOf(*save);
  TCrashSave* old = CrashSaves[slot].exchange(save);
  // Frees the save before the previous one, not the one just replaced. After setting A and then B,
  // A is retired but still readable; the next set or clear frees A and retires B.
  delete RetiredSaves[slot];
  RetiredSaves[slot] = old;
  return 1;
}

void ClearCrashSave(int slot) {
  if (slot < 0 || slot >= CRASH_SAVE_SLOTS) return;
  // The same hand-over as in SetCrashSave, with nothing put in place.
  TCrashSave* old = CrashSaves[slot].exchange(nullptr);
  delete RetiredSaves[slot];
  RetiredSaves[slot] = old;
}

std::string CrashSavePath(int slot) {
  if (slot < 0 || slot >= CRASH_SAVE_SLOTS) return "";
  const TCrashSave* save = CrashSaves[slot].load();
  return save ? save->path : "";
}

std::string CrashSaveBytes(int slot) {
  if (slot < 0 || slot >= CRASH_SAVE_SLOTS) return "";
  const TCrashSave* save = CrashSaves[slot].load();
  return save ? save->bytes : "";
}

void EnableCrashBox() { CrashBoxEnabled = 1; }

std::vector<std::string> FindCrashReports() {
  std::vector<std::string> reports;
  for (const std::string& name : ReadDir("crashes"))
    if (FileType("crashes\\" + name) == 1) reports.push_back("crashes\\" + name);
  return reports;
}

int UploadCrashes(const std::function<int(const std::string& text)>& upload) {
  int accepted = 0;
  try {
    for (const std::string& report : FindCrashReports()) {
      // A result of 0 keeps the report on disk for a later call; only accepted reports are
      // deleted.
      if (!upload(LoadText(report))) continue;
      DeleteFile(report);
      ++accepted;
    }
  } catch (const std::exception& e) {
    // An exception ends the whole round. Reports accepted before it are already deleted and stay
    // counted.
    Log(std::string("Unable to upload crashes, exception occured!\n\n") + e.what(), 1);
  }
  return accepted;
}

int DebugEnd() { return 0; }
