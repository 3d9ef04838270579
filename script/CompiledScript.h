// A compiled script: the instruction array and the symbol array that the
// compiler links and the virtual machine runs, and its precompiled file
// ("MCC", a format version and the source's hash, little-endian; see
// CompiledScript.cpp for the record layout).
//
// Invariants of a script from the compiler or the loader: symbol 0 is the
// function "$_GLOBAL", whose LocalDataSize is the global heap size;
// instruction 0 starts the global code; every symbol's parent precedes it;
// every operand has the kind its opcode takes, registers are below
// SCRIPT_REGISTER_COUNT, jump targets and symbol indexes are in range, CALL
// names a function, and global stack indexes are inside the global heap.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "script/Instruction.h"
#include "script/Symbol.h"

class TCompiledScript : public TObject {
  RF_CLASS(TCompiledScript, TObject)
 public:
  std::vector<TInstructionPtr>& Instructions() { return _instructions; }
  const std::vector<TInstructionPtr>& Instructions() const { return _instructions; }
  std::vector<TSymbolPtr>& Symbols() { return _symbols; }
  // Hash of the text the script was compiled from (ScriptSourceHash), kept
  // in the precompiled file so that a stale one is noticed; 0 when unknown.
  uint64_t SourceHash = 0;
  // The location TCompiler::Compile read it for (its source's, also when
  // a precompiled file stood in); "" otherwise. Not stored in the file.
  std::string Location;
  const std::vector<TSymbolPtr>& Symbols() const { return _symbols; }

  // The first function / variable of the symbol array with that name,
  // compared without regard to case; null when there is none.
  TFunctionSymbol* FindFunction(std::string_view name) const;
  TVariableSymbol* FindVariable(std::string_view name) const;

  // Writes the precompiled file. Does nothing and returns 0 when either array
  // is empty or the file cannot be written; 1 when written.
  int Save(std::string_view location) const;
  // Reads a precompiled file into this script; 1 on success. A missing,
  // truncated or malformed file returns 0 and leaves the script as it was;
  // `error` (when given) receives the reason.
  int Load(std::string_view location, std::string* error = nullptr);

  // The file's bytes, and reading them back (as Save and Load).
  std::vector<uint8_t> SaveToBytes() const;
  bool LoadFromBytes(std::span<const uint8_t> bytes, std::string* error = nullptr);

 private:
  std::vector<TInstructionPtr> _instructions;
  std::vector<TSymbolPtr> _symbols;
};

// Readable listing of instructions [first, last) one per line, as
// "OPCODE r0, [-2]" (r register, [n] stack index, @n jump target, #n int,
// plain float, "text" symbol identifier); for logs, tools and tests.
std::string DisassembleInstructions(const TCompiledScript& script, size_t first, size_t last);
// The listing of one function's code, from its entry point to the next function's.
std::string DisassembleFunction(const TCompiledScript& script, const TFunctionSymbol& fn);

using TCompiledScriptPtr = std::shared_ptr<TCompiledScript>;

// Format version of precompiled files; a file of another version is not read.
constexpr int32_t PRECOMPILED_FORMAT = 2;
// 64-bit FNV-1a of a script's full text (the header and the source).
uint64_t ScriptSourceHash(std::string_view text);

// Upper bounds that compiled scripts and precompiled files respect.
constexpr int32_t MAX_PARAMETERS = 255;     // one byte in the file
constexpr int32_t MAX_LOCAL_SLOTS = 65536;  // locals of one frame, or globals of a script
