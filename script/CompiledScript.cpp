// Precompiled file layout (integers little-endian 32-bit, bytes unsigned,
// texts as int length + 8-bit characters):
//
//   "MCC", int format version (PRECOMPILED_FORMAT), 8 bytes source hash,
//   int instruction count N, int symbol count M, int file count F,
//   F texts (the distinct File values of the instructions, first use first),
//   M symbol records, N instruction records.
//
//   symbol: byte kind (1 function, 2 variable, 3 string, 4 label), then
//     function: int EntryPoint, int LocalDataSize, byte IsDeclared, byte ParameterCount
//     variable: byte VariableType, int StackIndex, byte IsConstant, byte IsInternal, byte IsSync
//     label:    int InstructionIndex
//     then text Identifier, int parent index (-1 for none).
//   instruction: byte opcode, int Line, int Offset, int file index, then three
//     operand places: byte present; when 1, int data type and the payload
//     (0 double, 1 int, 2 int stack index, 3 byte register, 4 int symbol
//     index, 5 int instruction index, others none).
#include "script/CompiledScript.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "platform/Text.h"
#include "script/ScriptIO.h"

RF_REGISTER(TCompiledScript) {}

namespace {

// Builds the file image in memory. Numbers are split by shifting, so the bytes come out
// little-endian whatever the machine's own order is; TReader is the exact counterpart.
class TWriter {
 public:
  std::vector<uint8_t> Bytes;
  void Byte(uint8_t v) { Bytes.push_back(v); }
  // Going through the unsigned type keeps negative values intact: 258 becomes 02 01 00 00 and -1
  // becomes FF FF FF FF.
  void Int(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  // Stores the bit pattern, not a decimal text, so a constant comes back exactly as it was.
  void Double(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  // The length counts bytes and no terminator follows: "ab" takes six bytes, 02 00 00 00 61 62.
  void Text(const std::string& s) {
    Int(static_cast<int32_t>(s.size()));
    Bytes.insert(Bytes.end(), s.begin(), s.end());
  }
};

// A type of its own lets LoadFromBytes turn just format errors into a false result; other
// exceptions, such as running out of memory, pass on to the caller.
struct TFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads from bytes it does not own, so they must outlive it. Each read checks the remaining length
// before it moves _pos, which therefore never passes the end, and Left cannot wrap around.
class TReader {
 public:
  explicit TReader(std::span<const uint8_t> b) : _b(b) {}
  size_t Left() const { return _b.size() - _pos; }
  // The text in what names the piece being read and ends up in the error message the caller gets.
  void Need(size_t n, const char* what) {
    if (Left() < n) throw TFormatError(std::string("file ends inside ") + what);
  }
  uint8_t Byte(const char* what) {
    Need(1, what);
    return _b[_pos++];
  }
  // Assembled unsigned, because shifting a byte into the sign bit of a signed int is best avoided;
  // the final cast restores negative values.
  int32_t Int(const char* what) {
    Need(4, what);
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(_b[_pos++]) << (8 * i);
    return static_cast<int32_t>(u);
  }
  double Double(const char* what) {
    Need(8, what);
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(_b[_pos++]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  // A negative length is refused before the cast, which would make it a huge size. Need then
  // compares it with the bytes left, so a damaged length fails before the string is allocated.
  std::string Text(const char* what) {
    int32_t n = Int(what);
    if (n < 0) throw TFormatError(std::string("negative length of ") + what);
    Need(static_cast<size_t>(n), what);
    std::string s(reinterpret_cast<const char*>(_b.data() + _pos), static_cast<size_t>(n));
    _pos += static_cast<size_t>(n);
    return s;
  }

 private:
  std::span<const uint8_t> _b;
  size_t _pos = 0;
};

[[noreturn]] void Fail(const std::string& why) { throw TFormatError(why); }

// Smallest records, used to check counts against the file before allocating.
constexpr size_t MIN_SYMBOL_BYTES = 1 + 4 + 4;
// Opcode, line, offset and file index plus three flags for absent operands make 16 bytes. These
// minimums must follow any change of the record layout, or valid files could be refused.
constexpr size_t MIN_INSTRUCTION_BYTES = 1 + 4 + 4 + 4 + 3;
constexpr size_t MIN_FILE_BYTES = 4;

// Checks one operand place against what the opcode expects there. A missing operand passes only
// for None and OptionalInt; the other kinds need one of exactly their type, so an Int does not
// pass for Float.
bool OperandFits(TOperandKind kind, const TRuntimeValuePtr& op) {
  switch (kind) {
    case TOperandKind::None: return !op;
    case TOperandKind::OptionalInt: return !op || op->DataType == TDataType::Int;
    case TOperandKind::Register: return op && op->DataType == TDataType::Register;
    case TOperandKind::StackIndex: return op && op->DataType == TDataType::StackIndex;
    case TOperandKind::Jump: return op && op->DataType == TDataType::InstructionIndex;
    case TOperandKind::Symbol: return op && op->DataType == TDataType::Symbol;
    case TOperandKind::Float: return op && op->DataType == TDataType::Float;
    case TOperandKind::Int: return op && op->DataType == TDataType::Int;
  }
  return false;
}

}  // namespace

// Ignores case and returns the first match in symbol order, whether or not the function is
// declared. The pointer belongs to the script; null means there is no such function.
TFunctionSymbol* TCompiledScript::FindFunction(std::string_view name) const {
  for (auto& s : _symbols)
    if (s->IsFunction() && EqualsNoCase(s->Identifier, name)) return s->AsFunction();
  return nullptr;
}

// Scope is not looked at: when two functions each have a variable of this name, the one earlier in
// the symbol table is returned.
TVariableSymbol* TCompiledScript::FindVariable(std::string_view name) const {
  for (auto& s : _symbols)
    if (s->IsVariable() && EqualsNoCase(s->Identifier, name)) return s->AsVariable();
  return nullptr;
}

// Writes the sections in the order LoadFromBytes reads them; a change on one side needs the same
// change on the other and a new PRECOMPILED_FORMAT, so that older files are turned away.
std::vector<uint8_t> TCompiledScript::SaveToBytes() const {
  TWriter w;
  w.Byte('M');
  w.Byte('C');
  w.Byte('C');
  w.Int(PRECOMPILED_FORMAT);
  // The 64-bit hash goes out as two halves, low one first; the loader joins them in the same
  // order.
  w.Int(static_cast<int32_t>(static_cast<uint32_t>(SourceHash)));
  w.Int(static_cast<int32_t>(static_cast<uint32_t>(SourceHash >> 32)));
  w.Int(static_cast<int32_t>(_instructions.size()));
  w.Int(static_cast<int32_t>(_symbols.size()));

  std::vector<std::string> files;
  std::unordered_map<std::string, int32_t> fileIndex;
  for (auto& in : _instructions) {
    // emplace succeeds only for a name not seen yet, and the index it stores is the place the name
    // is about to take. Instructions from a, b, a give a=0, b=1 and two texts.
    if (fileIndex.emplace(in->File, static_cast<int32_t>(files.size())).second) files.push_back(in->File);
  }
  w.Int(static_cast<int32_t>(files.size()));
  for (auto& f : files) w.Text(f);

  std::unordered_map<const TSymbol*, int32_t> symbolIndex;
  // Pointers mean nothing in a file, so a symbol is known there by its position in the table.
  for (size_t i = 0; i < _symbols.size(); ++i) symbolIndex[_symbols[i].get()] = static_cast<int32_t>(i);
  auto indexOf = [&](const TSymbol* s) -> int32_t {
    auto it = symbolIndex.find(s);
    return it == symbolIndex.end() ? -1 : it->second;
  };

  for (auto& sp : _symbols) {
    TSymbol* s = sp.get();
    w.Byte(static_cast<uint8_t>(s->Kind()));
    if (auto* f = s->AsFunction()) {
      w.Int(f->EntryPoint);
      w.Int(f->LocalDataSize);
      w.Byte(static_cast<uint8_t>(f->IsDeclared));
      w.Byte(static_cast<uint8_t>(f->ParameterCount));
    } else if (auto* v = s->AsVariable()) {
      w.Byte(static_cast<uint8_t>(v->VariableType));
      w.Int(v->StackIndex);
      w.Byte(static_cast<uint8_t>(v->IsConstant));
      w.Byte(static_cast<uint8_t>(v->IsInternal));
      w.Byte(static_cast<uint8_t>(v->IsSync));
    } else if (auto* j = s->AsJumpTarget()) {
      w.Int(j->InstructionIndex);
    }
    w.Text(s->Identifier);
    // The loader accepts only a parent with a smaller index, so a scope must stand before its
    // contents in _symbols.
    w.Int(s->Scope ? indexOf(s->Scope) : -1);
  }

  for (auto& in : _instructions) {
    w.Byte(static_cast<uint8_t>(in->OpCode));
    w.Int(in->Line);
    w.Int(in->Offset);
    w.Int(fileIndex[in->File]);
    // All three places are written, absent ones as a single 0 byte, so the reader needs no operand
    // count.
    for (auto& op : in->Operands) {
      if (!op) {
        w.Byte(0);
        continue;
      }
      w.Byte(1);
      w.Int(static_cast<int32_t>(op->DataType));
      switch (op->DataType) {
        case TDataType::Float: w.Double(op->FloatValue); break;
        case TDataType::Int: w.Int(op->IntegerValue); break;
        case TDataType::StackIndex: w.Int(op->StackIndex); break;
        case TDataType::Register: w.Byte(static_cast<uint8_t>(op->Register)); break;
        // A resolved pointer takes precedence; the stored index serves only when the operand has
        // no pointer.
        case TDataType::Symbol: w.Int(op->Symbol ? indexOf(op->Symbol) : op->SymbolIndex); break;
        case TDataType::InstructionIndex: w.Int(op->InstructionIndex); break;
        default: break;
      }
    }
  }
  // Bytes is a member of a local object, so without the explicit move the return would copy the
  // whole buffer.
  return std::move(w.Bytes);
}

// An empty script is not written, since the loader refuses counts of zero. Returns 1 on success
// and 0 otherwise.
int TCompiledScript::Save(std::string_view location) const {
  if (_instructions.empty() || _symbols.empty()) return 0;
  auto bytes = SaveToBytes();
  return SaveScriptFile(location, bytes) ? 1 : 0;
}

int TCompiledScript::Load(std::string_view location, std::string* error) {
  auto bytes = LoadScriptFile(location);
  if (!bytes) {
    if (error) *error = "cannot be read";
    return 0;
  }
  return LoadFromBytes(*bytes, error) ? 1 : 0;
}

// Everything is read into local lists and checked before the members are touched, so a refused
// file leaves the script as it was. The reason goes to error unless that is null.
bool TCompiledScript::LoadFromBytes(std::span<const uint8_t> bytes, std::string* error) {
  std::vector<TInstructionPtr> instructions;
  std::vector<TSymbolPtr> symbols;
  uint64_t hash = 0;
  try {
    TReader r(bytes);
    // The length test comes first so that the three bytes may be indexed at all.
    if (r.Left() < 3 || bytes[0] != 'M' || bytes[1] != 'C' || bytes[2] != 'C') Fail("not a precompiled script");
    r.Byte("magic"), r.Byte("magic"), r.Byte("magic");
    // A file of another compiler is never read as if it were current.
    if (const int32_t format = r.Int("format version"); format != PRECOMPILED_FORMAT)
      Fail("written by another compiler (format " + std::to_string(format) + ")");
    // Read in a statement of its own, because the operands of one expression have no fixed order.
    // The unsigned casts stop a half with its top bit set from spreading ones over the other.
    const uint32_t low = static_cast<uint32_t>(r.Int("source hash"));
    hash = static_cast<uint64_t>(static_cast<uint32_t>(r.Int("source hash"))) << 32 | low;
    const int32_t n = r.Int("header"), m = r.Int("header"), f = r.Int("header");
    if (n <= 0 || m <= 0 || f < 0) Fail("bad instruction, symbol or file count");
    // Two instructions, one symbol and one file need at least 2*16 + 9 + 4 = 45 bytes. Larger
    // claims fail here, before reserve acts on them.
    const size_t least = static_cast<size_t>(n) * MIN_INSTRUCTION_BYTES + static_cast<size_t>(m) * MIN_SYMBOL_BYTES +
                         static_cast<size_t>(f) * MIN_FILE_BYTES;
    if (least > r.Left()) Fail("counts exceed the file size");

    std::vector<std::string> files;
    files.reserve(static_cast<size_t>(f));
    for (int32_t i = 0; i < f; ++i) files.push_back(r.Text("file table"));

    symbols.reserve(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
      const uint8_t kind = r.Byte("symbol");
      TSymbolPtr s;
      switch (kind) {
        case 1: {
          auto fn = std::make_shared<TFunctionSymbol>();
          fn->EntryPoint = r.Int("function symbol");
          fn->LocalDataSize = r.Int("function symbol");
          fn->IsDeclared = r.Byte("function symbol");
          fn->ParameterCount = r.Byte("function symbol");
          if (fn->IsDeclared > 1) Fail("bad function flag");
          // The bound also keeps the frame arithmetic in the stack index check small enough not to
          // overflow.
          if (fn->LocalDataSize < 0 || fn->LocalDataSize > MAX_LOCAL_SLOTS) Fail("bad local data size");
          // Only declared functions need a valid entry point, as only they are counted as owners
          // of instructions below.
          if (fn->IsDeclared && (fn->EntryPoint < 0 || fn->EntryPoint >= n)) Fail("entry point out of range");
          s = std::move(fn);
          break;
        }
        case 2: {
          auto v = std::make_shared<TVariableSymbol>();
          v->VariableType = r.Byte("variable symbol");
          v->StackIndex = r.Int("variable symbol");
          v->IsConstant = r.Byte("variable symbol");
          v->IsInternal = r.Byte("variable symbol");
          v->IsSync = r.Byte("variable symbol");
          if (v->VariableType > VARIABLE_GLOBAL) Fail("bad variable type");
          s = std::move(v);
          break;
        }
        case 3: s = std::make_shared<TStringSymbol>(); break;
        case 4: {
          auto j = std::make_shared<TJumpTargetSymbol>();
          j->InstructionIndex = r.Int("label symbol");
          s = std::move(j);
          break;
        }
        default: Fail("unknown symbol kind " + std::to_string(kind));
      }
      s->Identifier = r.Text("symbol name");
      const int32_t parent = r.Int("symbol scope");
      // Symbol 3 may name 0 to 2 as its parent, or -1 for none. The parent therefore exists
      // already, and scopes cannot form a circle.
      if (parent < -1 || parent >= i) Fail("symbol scope out of range");
      // Has to come before the push_back, which moves s away.
      if (parent >= 0) symbols[static_cast<size_t>(parent)]->Adopt(s);
      symbols.push_back(std::move(s));
    }
    TFunctionSymbol* root = symbols[0]->AsFunction();
    if (!root || root->Scope) Fail("symbol 0 is not the global function");

    // Which function each instruction belongs to, to check its frame indexes.
    std::vector<TFunctionSymbol*> owners;
    for (auto& s : symbols)
      if (auto* fn = s->AsFunction(); fn && fn->IsDeclared) owners.push_back(fn);
    // In order of entry point, each function owns the instructions up to the next one's start.
    // Requiring the first to start at 0 gives every instruction an owner.
    std::stable_sort(owners.begin(), owners.end(), [](auto* a, auto* b) { return a->EntryPoint < b->EntryPoint; });
    if (owners.empty() || owners.front()->EntryPoint != 0) Fail("no function starts at instruction 0");
    for (auto& s : symbols) {
      auto* v = s->AsVariable();
      // The global function's local data is the global heap, so its size bounds the index of each
      // global variable.
      if (v && v->VariableType == VARIABLE_GLOBAL && (v->StackIndex < 0 || v->StackIndex >= root->LocalDataSize))
        Fail("global variable outside the global heap");
    }

    instructions.reserve(static_cast<size_t>(n));
    // Only moves forward, as the instructions come in order: with entry points 0, 10 and 25,
    // instruction 12 belongs to the second function.
    size_t owner = 0;
    for (int32_t i = 0; i < n; ++i) {
      while (owner + 1 < owners.size() && owners[owner + 1]->EntryPoint <= i) ++owner;
      TFunctionSymbol* fn = owners[owner];
      auto in = std::make_shared<TInstruction>();
      const uint8_t opcode = r.Byte("instruction");
      in->OpCode = static_cast<TOpCode>(opcode);
      in->Line = r.Int("instruction");
      in->Offset = r.Int("instruction");
      const int32_t file = r.Int("instruction");
      if (file < 0 || file >= f) Fail("file index out of range");
      in->File = files[static_cast<size_t>(file)];
      for (auto& op : in->Operands) {
        const uint8_t present = r.Byte("operand");
        if (present > 1) Fail("bad operand flag");
        if (!present) continue;
        const int32_t type = r.Int("operand");
        if (type < 0 || type > MAX_DATA_TYPE) Fail("bad operand type");
        op = std::make_shared<TRuntimeValue>();
        op->DataType = static_cast<TDataType>(type);
        switch (op->DataType) {
          case TDataType::Float: op->FloatValue = r.Double("operand"); break;
          case TDataType::Int: op->IntegerValue = r.Int("operand"); break;
          case TDataType::StackIndex: {
            op->StackIndex = r.Int("operand");
            // With 3 locals and 2 parameters the frame slots -2 to -4 and -6 to -7 pass, while -1
            // and -5 are refused. Zero and above is checked against the heap of the global
            // function instead.
            const int32_t s = op->StackIndex;
            // Globals index the heap; frame slots reach from the deepest
            // argument up to the last local (-1 is the frame marker).
            const bool ok = s >= 0 ? s < root->LocalDataSize
                                   : s <= -2 && s >= -(fn->LocalDataSize + 2 + fn->ParameterCount) && s != -(fn->LocalDataSize + 2);
            if (!ok) Fail("stack index out of range");
            break;
          }
          case TDataType::Register:
            op->Register = r.Byte("operand");
            if (op->Register >= SCRIPT_REGISTER_COUNT) Fail("register out of range");
            break;
          case TDataType::Symbol:
            op->SymbolIndex = r.Int("operand");
            if (op->SymbolIndex < 0 || op->SymbolIndex >= m) Fail("symbol index out of range");
            // A plain pointer is enough: the symbols live in shared objects that stay in place
            // when the list is moved into _symbols.
            op->Symbol = symbols[static_cast<size_t>(op->SymbolIndex)].get();
            break;
          case TDataType::InstructionIndex:
            // Compared with the announced count, so a jump forward to an instruction not read yet
            // is accepted.
            op->InstructionIndex = r.Int("operand");
            if (op->InstructionIndex < 0 || op->InstructionIndex >= n) Fail("jump target out of range");
            break;
          default: break;
        }
      }
      // The checks above judge each operand alone; this one asks whether the three together suit
      // the opcode.
      const auto& kinds = OperandKinds(opcode);
      for (size_t k = 0; k < 3; ++k)
        if (!OperandFits(kinds[k], in->Operands[k])) Fail("operands do not fit " + TInstruction::OpCodeToString(opcode));
      // Relies on the operand table demanding a Symbol in the first place of CALL, since the
      // pointer is followed without a test.
      if (in->OpCode == TOpCode::CALL && !in->Operands[0]->Symbol->IsFunction()) Fail("call of a symbol that is no function");
      instructions.push_back(std::move(in));
    }
    // Leftover bytes mean that the counts and the contents disagree, so the file is refused even
    // though all records were readable.
    if (r.Left() != 0) Fail("trailing bytes after the last instruction");
  } catch (const TFormatError& e) {
    if (error) *error = e.what();
    return false;
  }
  // Reached only when every check has passed. Symbol pointers obtained before a successful load
  // may no longer be valid afterwards.
  _instructions = std::move(instructions);
  _symbols = std::move(symbols);
  SourceHash = hash;
  return true;
}

// Prints the instructions from first up to but not including last, one per line, and stops early
// at the end of the list. Operands look like r1, [-2], @10 or #5; absent ones are left out.
std::string DisassembleInstructions(const TCompiledScript& script, size_t first, size_t last) {
  std::string out;
  const auto& list = script.Instructions();
  for (size_t i = first; i < last && i < list.size(); ++i) {
    const TInstruction& in = *list[i];
    out += TInstruction::OpCodeToString(static_cast<int>(in.OpCode));
    // A blank before the first printed operand, a comma before the later ones.
    const char* sep = " ";
    for (auto& op : in.Operands) {
      if (!op) continue;
      out += sep;
      sep = ", ";
      switch (op->DataType) {
        case TDataType::Register: out += "r" + std::to_string(op->Register); break;
        case TDataType::StackIndex: out += "[" + std::to_string(op->StackIndex) + "]"; break;
        case TDataType::InstructionIndex: out += "@" + std::to_string(op->InstructionIndex); break;
        case TDataType::Int: out += "#" + std::to_string(op->IntegerValue); break;
        case TDataType::Symbol: out += "\"" + (op->Symbol ? op->Symbol->Identifier : "?") + "\""; break;
        default: out += op->ToString(); break;
      }
    }
    out += "\n";
  }
  return out;
}

// A function's end is not stored; it is the nearest larger entry point, or the end of the list.
// With entries 0, 10 and 25 the second covers 10 to 24. Expects a declared function, as an
// undeclared one need not have a valid entry point.
std::string DisassembleFunction(const TCompiledScript& script, const TFunctionSymbol& fn) {
  size_t first = static_cast<size_t>(fn.EntryPoint), last = script.Instructions().size();
  for (auto& s : script.Symbols())
    if (auto* f = s->AsFunction(); f && f->IsDeclared && f->EntryPoint > fn.EntryPoint)
      last = std::min(last, static_cast<size_t>(f->EntryPoint));
  return DisassembleInstructions(script, first, last);
}

// The 64-bit FNV-1a hash: each byte is mixed in by xor, then multiplied, wrapping modulo 2^64. Any
// change to it makes the hashes in files already saved differ from newly computed ones.
uint64_t ScriptSourceHash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  // Unsigned, so bytes above 127 give the same hash whether or not plain char is signed.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}
