// The interpreter's own form of a compiled script: every instruction decoded
// once into a flat record (registers, slot, jump target and literal read out
// of the operand objects), checked so that running it cannot leave the
// registers, the frame or the instruction array. Built when a process is
// created and shared by its threads; private to the machine.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "script/CompiledScript.h"

class TNativeFunction;

// Opcodes past the instruction set, used only in decoded code.
constexpr uint8_t OP_INVALID = 250;  // malformed instruction: a script error when run

struct TCode {
  uint8_t Op = OP_INVALID;
  uint8_t A = 0;        // register of operand 0
  uint8_t B = 0;        // register of operand 1
  int32_t S = 0;        // stack index, jump target, int literal or NULLIFY type
  double F = 0.0;       // float literal
  const std::string* Text = nullptr;  // LOAD_STR
  TFunctionSymbol* Fn = nullptr;      // CALL
  // Native of a CALL, resolved on first use and again after the registry changed.
  mutable TNativeFunction* Native = nullptr;
  mutable uint32_t NativeGeneration = 0;
};

struct TDecodedScript {
  std::vector<TCode> Code;
  const TCompiledScript* Script = nullptr;
  int32_t GlobalSize = 0;
  // Functions the script declares and its global variables, first of each
  // name (without regard to case).
  std::unordered_map<std::string, TFunctionSymbol*, NoCaseHash, NoCaseEqual> Functions;
  std::unordered_map<std::string, TVariableSymbol*, NoCaseHash, NoCaseEqual> Globals;
  std::vector<TVariableSymbol*> SyncVariables;  // in symbol order

  static std::shared_ptr<const TDecodedScript> Decode(const TCompiledScript& script);
};
