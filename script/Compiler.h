// The script compiler: script text to a linked TCompiledScript.
//
// A recursive-descent parser reads the token list twice. Pass 1 declares
// every function and variable and sizes the frames; pass 2 resolves names
// and drives the code emitter (Emitter.h). So functions and globals may be
// used before the line that declares them, and most name errors come from
// pass 2. Every script is compiled with the common header
// "pak::Bin\Config\Scripts\header.mc" in front of it, and line numbers count
// from the header's first line.
//
// One compilation runs at a time: the error record is shared and stays until
// the next compilation. Hosts call Compile and, on a null result, show
// GetError().
#pragma once

#include <string>
#include <string_view>

#include "script/CompiledScript.h"

struct TCompileError {
  std::string Message;  // empty after a successful compilation
  std::string File;
  int32_t Line = 0;
  int32_t Offset = 0;
  std::string LineLiteral;  // the line and a caret under the column
};

class TCompiler {
 public:
  static constexpr const char* HEADER_LOCATION = "pak::Bin\\Config\\Scripts\\header.mc";
  // Nesting of statements and parenthesised expressions the parser accepts.
  static constexpr int MAX_NESTING = 200;

  // Compiles the script at a file location. Outside developer mode a
  // precompiled file (location + ".c") is used instead when it exists and
  // loads; a damaged one is logged and the source is compiled. A source file
  // that cannot be read throws TStreamReadException; it is not a compile error.
  static TCompiledScriptPtr Compile(std::string_view location);
  // Compiles text under the file name "Compiled String".
  static TCompiledScriptPtr CompileString(std::string_view text);
  // Compiles header + text under a file name; null when the text is blank or
  // on the first error (see GetError).
  static TCompiledScriptPtr InternalCompile(std::string_view text, std::string_view file);

  // file(line,offset) - message, two line feeds and the line picture.
  static std::string GetError();
  static const TCompileError& LastError();
};
