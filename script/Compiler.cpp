/*
 * Turns script text into a linked TCompiledScript, or takes a precompiled file when one fits.
 * InternalCompile puts the common header before the source, has the lexer cut the whole into
 * tokens and gives them to TParser, a recursive descent parser that walks the same tokens twice:
 * pass 1 declares functions and variables, pass 2 resolves names and emits code through
 * TCodeEmitter. Link then flattens the symbol tree into the script's arrays. Expressions
 * communicate over the virtual machine's stack, each leaving one value that its user pops. An
 * error fills g_error and unwinds to InternalCompile, which returns null.
 */
#include "script/Compiler.h"

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/Text.h"
#include "script/Emitter.h"
#include "script/Lexer.h"
#include "script/ScriptIO.h"

namespace {

// Shared by every compile in the process and reset only by InternalCompile, so two compiles must
// not run at the same time. A Compile that returns a precompiled script leaves the previous
// contents in place; judge success by the returned pointer, not by this.
TCompileError g_error;

using K = TTokenKind;

// Carries nothing because ThrowError has already put the details into g_error. InternalCompile
// catches it, and the parser with its half-built symbols is dropped, so no parse method has to
// restore its state on the way out.
struct TCompileAbort {};

// Value of an int literal: decimal, or hex digits after "0x" up to the first
// character that is not one. Wraps to 32 bits.
int32_t IntLiteralValue(const std::string& text) {
  // Unsigned so that overflow wraps in a defined way: 4294967295 comes out as -1. "0xFF" gives 15
  // * 16 + 15 = 255, and "0x" without digits gives 0. The prefix is matched in lower case only;
  // "0X10" takes the decimal branch and stops at the X with 0.
  uint32_t value = 0;
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    for (size_t i = 2; i < text.size(); ++i) {
      char c = text[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else break;
      value = value * 16 + d;
    }
  } else {
    for (char c : text) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
  }
  return static_cast<int32_t>(value);
}

// Recursive descent parser with one token of position: a statement method is entered with its
// first token current and returns with its last token current, so callers look at what follows
// through PeekIs and LookAheadToken. Both passes must consume the same tokens and ask for internal
// variables in the same order, or pass 2 would not find what pass 1 declared.
class TParser {
 public:
  TParser(const std::vector<TToken>& tokens, std::string file) : _tokens(tokens), _file(std::move(file)) {}

  // Two passes let code call a function that is declared further down. All per-pass state is set
  // back at the top of the loop, while the symbol tree under _root is kept, since pass 2 looks up
  // what pass 1 put there. Resetting _internalCounter makes "$_INTERNAL0" of pass 2 name the same
  // loop variable as in pass 1.
  TCompiledScriptPtr Run() {
    _rootOwner = std::make_shared<TFunctionSymbol>();
    _root = _rootOwner.get();
    _root->Identifier = "$_GLOBAL";
    _root->IsDeclared = 1;
    for (_pass = 1; _pass <= 2; ++_pass) {
      _index = 0;
      _current = nullptr;
      _scope = _root;
      _trackers.clear();
      _internalCounter = 0;
      _depth = 0;
      _staticInit = false;
      _emit.Begin(_pass == 2);
      _emit.SetScope(_root);
      while (NextToken()) ParseStatement();
    }
    // Ends the global code, which is everything placed in _root: top-level statements and the
    // initialisers of globals and statics. The line below relies on this instruction being there,
    // as it takes the last one of the list.
    _emit.Return();
    // A text of nothing but comments has no token to take a position from.
    if (!_current) _root->Instructions.back()->File = _file;
    return Link();
  }

 private:
  // ---- tokens ----

  // Advances; null at the end, where the last token stays current so that
  // errors keep a position.
  const TToken* NextToken() {
    if (_index >= _tokens.size()) return nullptr;
    _current = &_tokens[_index++];
    _emit.At(_current);
    return _current;
  }
  // The n-th token ahead of the current one, or null past the end.
  const TToken* PeekToken(size_t n) const {
    // _index already points past the current token, so n = 1 is _tokens[_index]. Callers pass 1 or
    // more.
    size_t i = _index + n - 1;
    return i < _tokens.size() ? &_tokens[i] : nullptr;
  }
  bool PeekIs(size_t n, K kind) const {
    const TToken* t = PeekToken(n);
    return t && t->ID == kind;
  }
  const TToken& LookAheadToken(size_t n) {
    const TToken* t = PeekToken(n);
    if (!t) ThrowError("Expecting look ahead token but encountered end of file.");
    return *t;
  }
  const TToken& Next() {
    if (!NextToken()) ThrowError("Encountered unexpected end of file.");
    return *_current;
  }
  void CheckToken(K kind) {
    if (_current->ID != kind) ThrowError("Encountered unexpected token \"" + _current->Identifier + "\".");
  }
  const TToken& ExpectToken(K kind) {
    Next();
    CheckToken(kind);
    return *_current;
  }

  // Takes the position from the current token, so call it before advancing past the token at
  // fault. At the end of the text that is the last token read; with no token at all only the file
  // name is known.
  [[noreturn]] void ThrowError(const std::string& message) {
    g_error.Message = message;
    g_error.File = _current ? _current->File : _file;
    g_error.Line = _current ? _current->Line : 0;
    g_error.Offset = _current ? _current->Offset : 0;
    g_error.LineLiteral = _current ? _current->LineLiteral() : "";
    throw TCompileAbort{};
  }

  // Counts one level for as long as it lives. ParseStatement and ParseFactor each hold one, and
  // statement and expression recursion passes through them, so the limit bounds the native stack
  // that a deeply nested script can use. Both kinds share the one counter.
  struct TNest {
    explicit TNest(TParser& p) : _p(p) {
      if (++_p._depth > TCompiler::MAX_NESTING)
        _p.ThrowError("Statements or expressions are nested too deeply (limit is " + std::to_string(TCompiler::MAX_NESTING) + ").");
    }
    ~TNest() { --_p._depth; }
    TParser& _p;
  };

  // ---- symbols ----

  bool InFunction() const { return _scope != _root; }
  // _scope is either _root or the function being parsed, both function symbols, so the result is
  // not null.
  TFunctionSymbol* CurrentFunction() const { return _scope->AsFunction(); }

  // The variable a name refers to from the current scope; null when none.
  TVariableSymbol* FindVariable(const std::string& name) {
    // Walks outwards from the current scope and passes over symbols of the same name that are no
    // variables. By pass 2 the declarations of the whole text are in the tree, so a use that
    // stands above its "var" line resolves too.
    for (TSymbol* scope = _scope; scope; scope = scope->Scope)
      if (auto* named = scope->ChildrenNamed(name))
        for (TSymbol* child : *named)
          if (child->IsVariable()) return child->AsVariable();
    return nullptr;
  }

  // Pass 2: the variable that pass 1 declared under this name in the current scope.
  TVariableSymbol* DeclaredVariable(const std::string& name) {
    if (auto* named = _scope->ChildrenNamed(name))
      for (TSymbol* child : *named)
        if (child->IsVariable() && child->Identifier == name) return child->AsVariable();
    ThrowError("Attempt to access undeclared variable \"" + name + "\" in expression.");
  }

  // Pass 1: a new variable in the current scope, global storage when asked.
  TVariableSymbol* Declare(const std::string& name, bool global, int isConst, int internal, int sync) {
    // Blocks open no scope, so two "var i" in different loops of one function collide here.
    if (_scope->FindSymbol(name, false)) ThrowError("Encountered identifier redefinition \"" + name + "\".");
    if (global) {
      if (_root->LocalDataSize >= MAX_LOCAL_SLOTS)
        ThrowError("Script has too many global variables (limit is " + std::to_string(MAX_LOCAL_SLOTS) + ").");
      // The symbol belongs to the scope that declares it but its slot is counted in _root. A
      // static in a function is thus visible by name from that function while its storage is in
      // the global heap and outlives the call.
      return TVariableSymbol::Create(_scope, name, VARIABLE_GLOBAL, _root->LocalDataSize++, isConst, internal, sync);
    }
    return DeclareLocal(name, isConst, internal, sync);
  }

  TVariableSymbol* DeclareLocal(const std::string& name, int isConst, int internal, int sync) {
    TFunctionSymbol* fn = CurrentFunction();
    if (fn->LocalDataSize >= MAX_LOCAL_SLOTS)
      ThrowError("Function \"" + fn->Identifier + "\" has too many local variables (limit is " + std::to_string(MAX_LOCAL_SLOTS) + ").");
    // Stack indexes of locals run downwards from -2: the first local gets -2, the second -3.
    // LocalDataSize must be raised along with each one, since ParseFunction uses the final count
    // to place the parameters beneath the locals.
    const int32_t index = -(fn->LocalDataSize + 2);
    ++fn->LocalDataSize;
    return TVariableSymbol::Create(_scope, name, VARIABLE_LOCAL, index, isConst, internal, sync);
  }

  // A compiler temporary: a local named "$_INTERNAL" + counter, made in
  // pass 1 and found again by name in pass 2.
  TVariableSymbol* GetInternalVariable() {
    // The name depends on nothing but the order of the calls, so this must be called the same
    // number of times, in the same order, in both passes.
    std::string name = "$_INTERNAL" + std::to_string(_internalCounter++);
    if (_pass == 1) return DeclareLocal(name, 0, 0, 0);
    return DeclaredVariable(name);
  }

  // Pass 2 checks of a variable that is about to be written.
  TVariableSymbol* AssignTarget(const std::string& name) {
    // Declarators don't come through here: ParseDeclaration stores its initial value directly,
    // which is how a constant gets its one value.
    TVariableSymbol* var = FindVariable(name);
    if (!var) ThrowError("Attempt to assign value to undeclared variable \"" + name + "\".");
    if (var->IsConstant) ThrowError("Attempt to assign value to constant variable \"" + name + "\".");
    return var;
  }

  // Pass 2: a variable read (or incremented) inside an expression.
  TVariableSymbol* ExpressionVariable(const std::string& name) {
    TVariableSymbol* var = FindVariable(name);
    if (!var) ThrowError("Attempt to access undeclared variable \"" + name + "\" in expression.");
    // A static initialiser runs in the global code, where this function's frame does not exist.
    if (_staticInit && var->VariableType != VARIABLE_GLOBAL)
      ThrowError("Attempt to access local variable \"" + name + "\" in the initialiser of a static variable.");
    return var;
  }

  // ---- statements ----

  // statement -> ';' | block | funcstat | declaration | ifstat | whilestat | dostat
  //            | forstat | switchstat | retstat | breakstat | contstat
  //            | ('++' | '--') NAME ';' | callstat ';' | assignment ';'
  void ParseStatement() {
    // Taken before the switch so that every kind of statement counts, nested blocks and loop
    // bodies included.
    TNest nest(*this);
    switch (_current->ID) {
      case K::Semicolon: return;
      case K::LeftBrace: ParseBlock(); return;
      case K::Function:
      case K::Event: ParseFunction(); return;
      case K::Var:
        ParseDeclaration();
        ExpectToken(K::Semicolon);
        return;
      case K::Const:
      // The semicolon is not consumed here, unlike after "var"; it is then read as an empty
      // statement of its own.
      case K::Static: ParseDeclaration(); return;
      case K::If: ParseIf(); return;
      case K::While: ParseWhile(); return;
      case K::Do: ParseDo(); return;
      case K::For: ParseFor(); return;
      case K::Switch: ParseSwitch(); return;
      case K::Return: ParseReturn(); return;
      case K::Break:
      case K::Continue: ParseBreak(_current->ID == K::Break); return;
      case K::Increment:
      case K::Decrement:
        ParseAssignment();
        ExpectToken(K::Semicolon);
        return;
      case K::Identifier:
        // One token of look-ahead tells a call from an assignment. The result of a call used as a
        // statement stays in its register and is not pushed, so there is nothing to pop
        // afterwards.
        if (LookAheadToken(1).ID == K::LeftParen) ParseCall();
        else ParseAssignment();
        ExpectToken(K::Semicolon);
        return;
      default: ThrowError("Encountered unexpected token \"" + _current->Identifier + "\".");
    }
  }

  // The statement after the current token (body of if, while, do, for).
  void ParseSubStatement() {
    Next();
    ParseStatement();
  }

  // block -> '{' { statement } '}'     (a block opens no scope)
  void ParseBlock() {
    for (;;) {
      if (!NextToken()) ThrowError("Expecting block end, but encountered end of file.");
      if (_current->ID == K::RightBrace) return;
      ParseStatement();
    }
  }

  void RequireFunction(const char* message) {
    if (!InFunction()) ThrowError(message);
  }

  // funcstat -> (FUNCTION | EVENT) NAME '(' [ NAME { [','] NAME } ] ')' block
  void ParseFunction() {
    // Functions cannot nest, which keeps the scope depth at two and lets the end of this method go
    // back to _root without saving the old scope.
    if (InFunction()) ThrowError("Functions can only be declared in the global scope.");
    const std::string name = ExpectToken(K::Identifier).Identifier;
    ExpectToken(K::LeftParen);
    std::vector<std::string> parameters;
    for (;;) {
      const TToken& t = Next();
      if (t.ID == K::RightParen) break;
      // Commas between parameters are skipped wherever they stand, so "(a b)" and "(a, b)" both
      // declare two.
      if (t.ID == K::Comma) continue;
      CheckToken(K::Identifier);
      parameters.push_back(t.Identifier);
    }
    const int32_t count = static_cast<int32_t>(parameters.size());
    TFunctionSymbol* fn = nullptr;
    if (_pass == 1) {
      if (_root->FindSymbol(name, false)) ThrowError("Encountered identifier redefinition \"" + name + "\".");
      if (count > MAX_PARAMETERS)
        ThrowError("Function \"" + name + "\" has too many parameters (limit is " + std::to_string(MAX_PARAMETERS) + ").");
      // Parameters are created as the function's first children, in order, with stack index 0 as a
      // placeholder. Their real index depends on the number of locals, which is known only once
      // pass 1 has read the body.
      fn = TFunctionSymbol::Create(_root, name, 0, 0, 1, count);
      for (auto& p : parameters) TVariableSymbol::Create(fn, p, VARIABLE_PARAMETER, 0, 0, 0, 0);
    } else {
      if (auto* named = _root->ChildrenNamed(name))
        for (TSymbol* child : *named)
          if (auto* f = child->AsFunction(); f && f->IsDeclared && f->Identifier == name) {
            fn = f;
            break;
          }
      if (!fn) ThrowError("Function \"" + name + "\" was not declared in the first pass.");
      // The frame is sized now: parameter k of P sits below the return address.
      int32_t k = 0;
      // Pass 1 has counted the locals, internal ones included, so the offsets are final. With 2
      // locals and 3 parameters the parameters get -7, -6 and -5, the locals hold -2 and -3, and
      // -4 is left for the return address. This has to happen before the body is parsed, because
      // its loads and stores use these indexes.
      for (auto& child : fn->Children)
        if (auto* v = child->AsVariable(); v && v->VariableType == VARIABLE_PARAMETER && k < count)
          v->StackIndex = -(fn->LocalDataSize + 2 + count - k++);
    }
    ExpectToken(K::LeftBrace);
    _scope = fn;
    _emit.SetScope(fn);
    ParseBlock();
    // Emitted even when the body ends in a return statement, so control cannot run on into the
    // next function's code, which Link puts right behind this one.
    _emit.Return();
    _scope = _root;
    _emit.SetScope(_root);
  }

  // declaration -> (VAR | CONST | STATIC) [INTERNAL] [SYNC] declarator { ',' declarator }
  // declarator  -> NAME [ '=' expression ]
  TVariableSymbol* ParseDeclaration() {
    const K keyword = _current->ID;
    const int isConst = keyword == K::Const;
    int internal = 0, sync = 0;
    if (LookAheadToken(1).ID == K::Internal) {
      Next();
      internal = 1;
    }
    if (LookAheadToken(1).ID == K::Sync) {
      Next();
      sync = 1;
    }
    // At the top level all three keywords give global storage; inside a function only "static"
    // does.
    const bool global = keyword == K::Static || !InFunction();
    TVariableSymbol* var = nullptr;
    do {
      const std::string name = ExpectToken(K::Identifier).Identifier;
      // The variable exists before its initialiser is parsed, and pass 2 fetches the symbol from
      // pass 1 instead of making another.
      var = _pass == 1 ? Declare(name, global, isConst, internal, sync) : DeclaredVariable(name);
      if (PeekIs(1, K::Assign)) {
        Next();
        // Initialisers of globals and statics are part of the global code.
        TSymbol* placement = _emit.Placement();
        const bool staticInit = _staticInit;
        // Sends the initialiser's code to _root even from inside a function, so a static is set
        // once with the global code and not on each call. The old placement is put back before the
        // next declarator, or the rest of the function would land in the global code.
        if (global) _emit.SetPlacement(_root);
        // Names are still looked up from the function's scope while the code runs in the global
        // one; the flag makes ExpressionVariable refuse locals and parameters there.
        if (global && InFunction()) _staticInit = true;
        ParseExpression();
        _emit.Pop(0);
        _emit.Store(0, var);
        _emit.SetPlacement(placement);
        _staticInit = staticInit;
      }
    } while (PeekIs(1, K::Comma) && NextToken());
    return var;
  }

  // assignment -> ('++' | '--') NAME | NAME ('++' | '--') | NAME assignop expression
  TVariableSymbol* ParseAssignment() {
    if (_current->ID == K::Increment || _current->ID == K::Decrement) {
      const TOpCode op = _current->ID == K::Increment ? TOpCode::INC : TOpCode::DEC;
      const std::string name = ExpectToken(K::Identifier).Identifier;
      // In pass 1 the variable may be declared further down, so it is neither looked up nor
      // checked, and null goes to the emitter, which Begin has told not to expect the second pass
      // yet.
      TVariableSymbol* var = _pass == 2 ? AssignTarget(name) : nullptr;
      EmitStep(op, var);
      return var;
    }
    CheckToken(K::Identifier);
    const std::string name = _current->Identifier;
    const TToken& t = Next();
    TOpCode op;
    switch (t.ID) {
      case K::Increment:
      case K::Decrement: {
        TVariableSymbol* var = _pass == 2 ? AssignTarget(name) : nullptr;
        EmitStep(t.ID == K::Increment ? TOpCode::INC : TOpCode::DEC, var);
        return var;
      }
      case K::Assign: op = TOpCode::MOV; break;
      case K::AddAssign: op = TOpCode::ADD; break;
      case K::SubAssign: op = TOpCode::SUB; break;
      case K::MulAssign: op = TOpCode::MUL; break;
      case K::DivAssign: op = TOpCode::DIV; break;
      case K::ModAssign: op = TOpCode::MOD; break;
      case K::AndAssign: op = TOpCode::BIT_AND; break;
      case K::OrAssign: op = TOpCode::BIT_OR; break;
      case K::XorAssign: op = TOpCode::BIT_XOR; break;
      case K::ShlAssign: op = TOpCode::BIT_SHL; break;
      case K::ShrAssign: op = TOpCode::BIT_SHR; break;
      default: ThrowError("Encountered unexpected token \"" + t.Identifier + "\".");
    }
    TVariableSymbol* var = _pass == 2 ? AssignTarget(name) : nullptr;
    // The right side is evaluated before the variable is loaded, so its side effects count. With x
    // = 5, "x += x++" pushes 5, raises x to 6, then loads 6 and adds 5, giving 11. Plain "=" takes
    // the same path with MOV in place of the arithmetic.
    ParseExpression();
    _emit.Load(0, var);
    _emit.Pop(1);
    _emit.Binary(op, 0, 1);
    _emit.Store(0, var);
    return var;
  }

  // LOAD 1, INC/DEC 1, STORE 1
  void EmitStep(TOpCode op, TVariableSymbol* var) {
    _emit.Load(1, var);
    _emit.Unary(op, 1);
    _emit.Store(1, var);
  }

  // call -> NAME '(' [ expression { [','] expression } ] ')'
  // Leaves the result in register 4. A name that is no function here calls
  // the host native of that name.
  void ParseCall() {
    // Arguments are pushed from left to right and left on the stack for the call. Commas are
    // optional, so "f(a b)" passes two values, but "f(a -b)" passes one, because the expression
    // goes on as a subtraction.
    const std::string name = _current->Identifier;
    ExpectToken(K::LeftParen);
    int32_t count = 0;
    for (;;) {
      const K next = LookAheadToken(1).ID;
      if (next == K::RightParen) {
        Next();
        break;
      }
      if (next == K::Comma) {
        Next();
        continue;
      }
      ParseExpression();
      ++count;
    }
    if (count > MAX_PARAMETERS)
      ThrowError("Call of function \"" + name + "\" has too many arguments (limit is " + std::to_string(MAX_PARAMETERS) + ").");
    // Pass 1 parses the arguments only to move past them; whether the name is a script function is
    // not known until all declarations have been read.
    if (_pass == 1) return;
    TSymbol* found = _scope->FindName(name);
    TFunctionSymbol* fn = found ? found->AsFunction() : nullptr;
    if (!fn) {
      // Makes an undeclared function symbol whose parameter count is that of this call, with
      // nameless parameters to match. It has no instructions, and a later call that resolves to
      // this symbol has to pass the same count.
      fn = TFunctionSymbol::Create(_scope, name, 0, 0, 0, count);
      for (int32_t i = 0; i < count; ++i) TVariableSymbol::Create(fn, "", VARIABLE_PARAMETER, 0, 0, 0, 0);
    }
    if (fn->ParameterCount != count)
      ThrowError("Attempt to call function \"" + name + "\" with invalid number of parameters.");
    _emit.Call(fn);
  }

  // Pops the condition and jumps to `target` when it compares equal to 0.
  void EmitTest(TJumpTargetSymbol* target) {
    // Falls through when the condition holds. Uses registers 0 and 1, so nothing that must survive
    // a condition may be kept there.
    _emit.Pop(0);
    _emit.Nullify(1, true);
    _emit.Binary(TOpCode::CMP, 0, 1);
    _emit.Jump(TOpCode::JMP_EQ, target);
  }

  void ParseCondition() {
    ExpectToken(K::LeftParen);
    ParseExpression();
    ExpectToken(K::RightParen);
  }

  // ifstat -> IF '(' expression ')' statement [ ELSE statement ]
  // An "else if" chain is walked in a loop, so its length costs no nesting.
  void ParseIf() {
    RequireFunction("If statements can only be declared within a functions scope.");
    std::vector<TJumpTargetSymbol*> ends;
    for (;;) {
      ParseCondition();
      TJumpTargetSymbol* elseLabel = _emit.NewLabel();
      EmitTest(elseLabel);
      ParseSubStatement();
      // The innermost open "if" looks here first, so an "else" belongs to the nearest "if" before
      // it.
      if (!PeekIs(1, K::Else)) {
        _emit.Bind(elseLabel);
        break;
      }
      Next();
      TJumpTargetSymbol* endLabel = _emit.NewLabel();
      // Keeps a branch that was taken from running into the else part; it has to come before
      // elseLabel is bound.
      _emit.Jump(TOpCode::JMP, endLabel);
      _emit.Bind(elseLabel);
      ends.push_back(endLabel);
      if (PeekIs(1, K::If)) {
        Next();
        continue;
      }
      ParseSubStatement();
      break;
    }
    // The end labels of a chain all fall on the same place, behind its last branch.
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) _emit.Bind(*it);
  }

  // whilestat -> WHILE '(' expression ')' statement
  void ParseWhile() {
    RequireFunction("While statements can only be declared within a functions scope.");
    TJumpTargetSymbol* start = _emit.NewLabel();
    TJumpTargetSymbol* end = _emit.NewLabel();
    _emit.Bind(start);
    ParseCondition();
    EmitTest(end);
    // "continue" goes back to start and so tests the condition again, while "break" goes to the
    // end label.
    ParseLoopBody({start, end});
    _emit.Jump(TOpCode::JMP, start);
    _emit.Bind(end);
  }

  // The tracker is on the stack only while the body is parsed, so break and continue in the body
  // count this loop as number 1. It is pushed in both passes.
  void ParseLoopBody(TLoopTracker tracker) {
    _trackers.push_back(tracker);
    ParseSubStatement();
    _trackers.pop_back();
  }

  // dostat -> DO statement WHILE '(' expression ')'
  void ParseDo() {
    RequireFunction("Do statements can only be declared within a functions scope.");
    TJumpTargetSymbol* start = _emit.NewLabel();
    TJumpTargetSymbol* end = _emit.NewLabel();
    _emit.Bind(start);
    ParseLoopBody({start, end});
    ExpectToken(K::While);
    ParseCondition();
    EmitTest(end);
    _emit.Jump(TOpCode::JMP, start);
    _emit.Bind(end);
  }

  // forstat -> FOR '(' forinit ';' expression [ ';' NAME assignment ] ')' statement
  //          | FOR '(' [VAR] NAME ';' EACHIN NAME [ ';' [VAR] NAME ] ')' statement
  // forinit -> VAR declaration | assignment
  void ParseFor() {
    RequireFunction("For statements can only be declared within a functions scope.");
    ExpectToken(K::LeftParen);
    // Three tokens decide the form: a name (after an optional "var"), a semicolon and "eachin".
    // Nothing has been consumed yet, so either branch starts from the opening parenthesis.
    const size_t k = PeekIs(1, K::Var) ? 2 : 1;
    if (PeekIs(k, K::Identifier) && PeekIs(k + 1, K::Semicolon) && PeekIs(k + 2, K::EachIn)) {
      ParseForEachIn();
      return;
    }
    Next();
    if (_current->ID == K::Var) ParseDeclaration();
    else ParseAssignment();
    ExpectToken(K::Semicolon);
    // Code is emitted in the order the text is read, so the step comes before the body and jumps
    // link them: test, step, body. For "i = 0; i < 2; i++" control goes test, body, step, test,
    // body, step, test, exit.
    TJumpTargetSymbol* test = _emit.NewLabel();
    TJumpTargetSymbol* exit = _emit.NewLabel();
    TJumpTargetSymbol* body = _emit.NewLabel();
    TJumpTargetSymbol* step = _emit.NewLabel();
    _emit.Bind(test);
    ParseExpression();
    EmitTest(exit);
    _emit.Jump(TOpCode::JMP, body);
    _emit.Bind(step);
    if (PeekIs(1, K::Semicolon)) {
      Next();
      // The step has to start with a name: "i++" and "i += 2" are accepted, "++i" is not. Without
      // a step the label leads straight to the jump back to the test.
      ExpectToken(K::Identifier);
      ParseAssignment();
    }
    _emit.Jump(TOpCode::JMP, test);
    _emit.Bind(body);
    ExpectToken(K::RightParen);
    // "continue" goes to step, so the counter still advances.
    ParseLoopBody({step, exit});
    _emit.Jump(TOpCode::JMP, step);
    _emit.Bind(exit);
  }

  // The item or index variable of a for-eachin loop.
  TVariableSymbol* LoopVariable() {
    const bool declare = PeekIs(1, K::Var);
    if (declare) Next();
    const std::string name = ExpectToken(K::Identifier).Identifier;
    // Without "var" the name has to be an existing variable, and only pass 2 can check that. With
    // "var" it becomes an ordinary local of the function and stays visible after the loop.
    if (_pass == 1) return declare ? Declare(name, false, 0, 0, 0) : nullptr;
    return declare ? DeclaredVariable(name) : AssignTarget(name);
  }

  void ParseForEachIn() {
    TVariableSymbol* item = LoopVariable();
    ExpectToken(K::Semicolon);
    ExpectToken(K::EachIn);
    const std::string listName = ExpectToken(K::Identifier).Identifier;
    TVariableSymbol* list = nullptr;
    if (_pass == 2) {
      list = FindVariable(listName);
      if (!list) ThrowError("Attempt to enumerate an undeclared variable \"" + listName + "\".");
    }
    TVariableSymbol* index;
    if (PeekIs(1, K::Semicolon)) {
      Next();
      index = LoopVariable();
    } else {
      // Without an index variable of its own the loop counts in a hidden local, so nested loops
      // each have a separate one.
      index = GetInternalVariable();
    }
    ExpectToken(K::RightParen);

    _emit.LoadInt(1, 0);
    _emit.Store(1, index);
    TJumpTargetSymbol* test = _emit.NewLabel();
    TJumpTargetSymbol* next = _emit.NewLabel();
    TJumpTargetSymbol* exit = _emit.NewLabel();
    _emit.Bind(test);
    // List and count are read anew in each round, so a change the body makes to the list is seen
    // by the next test. Register 2 holds the list, 1 the index and 0 the count; with 3 items the
    // body runs for 0, 1 and 2, and index 3 leaves through JMP_GE.
    _emit.Load(2, list);
    _emit.Binary(TOpCode::ENUM_CNT, 2, 0);
    _emit.Load(1, index);
    _emit.Binary(TOpCode::CMP, 1, 0);
    _emit.Jump(TOpCode::JMP_GE, exit);
    _emit.EnumItem(2, 1, item);
    ParseLoopBody({next, exit});
    _emit.Bind(next);
    EmitStep(TOpCode::INC, index);
    _emit.Jump(TOpCode::JMP, test);
    _emit.Bind(exit);
  }

  // switchstat -> SWITCH '(' expression ')' '{' { CASE expression ':' { statement } }
  //               [ DEFAULT ':' { statement } ] '}'
  void ParseSwitch() {
    RequireFunction("Switch statements can only be declared within a functions scope.");
    ParseCondition();
    ExpectToken(K::LeftBrace);
    TJumpTargetSymbol* end = _emit.NewLabel();
    // The switch value stays on the stack while the cases run. The null start target makes a plain
    // "continue" an error here, and IsSwitch tells jumps that leave from further in that a value
    // has to be removed.
    _trackers.push_back({nullptr, end, true});
    for (;;) {
      if (!NextToken()) ThrowError("Encountered end of file but expected block end.");
      if (_current->ID == K::RightBrace) break;
      if (_current->ID == K::Case) {
        TJumpTargetSymbol* next = _emit.NewLabel();
        ParseExpression();
        ExpectToken(K::Colon);
        // The case value lies on top and goes to register 0, the switch value beneath it to
        // register 1. The latter is pushed back at once for the next case and for the final pop,
        // so PUSH must not disturb the comparison result that the jump tests. For "switch (2)" and
        // "case 1" this compares 2 with 1, puts 2 back and goes on to the next case.
        _emit.Pop(0);
        _emit.Pop(1);
        _emit.Binary(TOpCode::CMP, 1, 0);
        _emit.Push(1);
        _emit.Jump(TOpCode::JMP_NE, next);
        ParseCaseStatements(true);
        // There is no fall-through: a case that ends without "break" leaves the switch as well,
        // and so does an empty one such as the first in "case 1: case 2:".
        _emit.Jump(TOpCode::JMP, end);
        _emit.Bind(next);
      } else if (_current->ID == K::Default) {
        ExpectToken(K::Colon);
        // Reads up to the closing brace, so the default part has to come last; a "case" after it
        // reaches ParseStatement and is reported as an unexpected token.
        ParseCaseStatements(false);
      } else {
        ThrowError("Encountered unexpected token \"" + _current->Identifier + "\".");
      }
    }
    _trackers.pop_back();
    _emit.Bind(end);
    // Removes the switch value on every path that arrives at the end label: a finished case, a
    // "break", or no match. This is why ParseBreak does not discard the value of the switch it
    // targets.
    _emit.Pop(0);
  }

  // Statements of one case, up to the next CASE or DEFAULT (when allowed) or '}'.
  void ParseCaseStatements(bool untilCase) {
    for (;;) {
      const TToken* t = PeekToken(1);
      if (!t) ThrowError("Encountered end of file but expected block end.");
      if (t->ID == K::RightBrace || (untilCase && (t->ID == K::Case || t->ID == K::Default))) return;
      Next();
      ParseStatement();
    }
  }

  // Leaving switches without passing their end: their values are still on
  // the stack and would stand where the frame expects its marker.
  void DiscardSwitchValues(size_t from) {
    for (size_t i = from; i < _trackers.size(); ++i)
      if (_trackers[i].IsSwitch) _emit.Discard(0);
  }

  // retstat -> RETURN [ expression ] ';'
  void ParseReturn() {
    RequireFunction("Return statements can only be declared within a functions scope.");
    if (LookAheadToken(1).ID == K::Semicolon) {
      _emit.Nullify(REGISTER_RETURN, false);
    } else {
      ParseExpression();
      // The result is taken off the stack first, as it lies above any switch values. Discarding
      // those uses register 0 and leaves the return register alone.
      _emit.Pop(REGISTER_RETURN);
    }
    DiscardSwitchValues(0);
    _emit.Return();
    ExpectToken(K::Semicolon);
  }

  // breakstat -> BREAK [ INT ] ';'      contstat -> CONTINUE [ INT ] ';'
  void ParseBreak(bool isBreak) {
    int32_t n = 1;
    if (PeekIs(1, K::IntLiteral)) n = IntLiteralValue(Next().Identifier);
    ExpectToken(K::Semicolon);
    // Pass 1 only steps over the tokens; the level and the target are checked in pass 2.
    if (_pass == 1) return;
    if (_trackers.empty())
      ThrowError(isBreak ? "Break statements can only be declared within loops." : "Continue statements can only be declared within loops.");
    if (n < 1 || static_cast<size_t>(n) > _trackers.size()) ThrowError("Loop index \"" + std::to_string(n) + "\" is invalid.");
    // Level 1 is the innermost tracker, and switches count as levels. With a loop, a switch and
    // the statement inside it, "continue 2" gives target 2 - 2 = 0, the loop.
    const size_t target = _trackers.size() - static_cast<size_t>(n);
    TJumpTargetSymbol* label = isBreak ? _trackers[target].EndJumpTarget : _trackers[target].StartJumpTarget;
    if (!label)
      ThrowError(isBreak ? "This loop dosen't support break statements." : "This loop dosen't support continue statements.");
    // Only switches inside the target are unwound. In the case of "continue 2" from a switch in a
    // loop, one value is discarded before the jump; a "break" out of the switch itself discards
    // none here.
    DiscardSwitchValues(target + 1);
    _emit.Jump(TOpCode::JMP, label);
  }

  // ---- expressions ----

  // expression -> comparison { ('&&' | '||') comparison }
  void ParseExpression() {
    // && and || have the same rank and group from the left, so "a || b && c" is "(a || b) && c".
    // No jump is emitted between the operands: both sides are always evaluated, calls included.
    ParseComparison();
    for (;;) {
      const TToken* t = PeekToken(1);
      TOpCode op;
      if (t && t->ID == K::LogAnd) op = TOpCode::LOG_AND;
      else if (t && t->ID == K::LogOr) op = TOpCode::LOG_OR;
      else return;
      Next();
      ParseComparison();
      _emit.Pop(1);
      _emit.Pop(0);
      _emit.Binary(op, 0, 1);
    }
  }

  // comparison -> additive { ('==' | '!=' | '<' | '>' | '<=' | '>=') additive }
  void ParseComparison() {
    // Comparisons also group from the left, so "1 < 2 < 3" compares the result of "1 < 2" with 3.
    ParseAdditive();
    for (;;) {
      const TToken* t = PeekToken(1);
      if (!t) return;
      TOpCode op;
      switch (t->ID) {
        case K::Equal: op = TOpCode::IS_EQ; break;
        case K::NotEqual: op = TOpCode::IS_NE; break;
        case K::Less: op = TOpCode::IS_L; break;
        case K::Greater: op = TOpCode::IS_G; break;
        case K::LessEqual: op = TOpCode::IS_LE; break;
        case K::GreaterEqual: op = TOpCode::IS_GE; break;
        default: return;
      }
      Next();
      ParseAdditive();
      _emit.Pop(1);
      _emit.Pop(0);
      _emit.Binary(op, 0, 1);
    }
  }

  // additive -> term { ('+' | '-') term }
  void ParseAdditive() {
    ParseTerm();
    for (;;) {
      const TToken* t = PeekToken(1);
      TOpCode op;
      if (t && t->ID == K::Add) op = TOpCode::ADD;
      else if (t && t->ID == K::Sub) op = TOpCode::SUB;
      else return;
      Next();
      ParseTerm();
      EmitArithmetic(op);
    }
  }

  // term -> factor { ('*' | '/' | '%' | '<<' | '>>' | '&' | '|' | '^') factor }
  void ParseTerm() {
    // Shifts and bit operators rank with multiplication and go from left to right: "1 | 2 * 3" is
    // (1 | 2) * 3 = 9. They bind tighter than + and -.
    ParseFactor();
    for (;;) {
      const TToken* t = PeekToken(1);
      if (!t) return;
      TOpCode op;
      switch (t->ID) {
        case K::Mul: op = TOpCode::MUL; break;
        case K::Div: op = TOpCode::DIV; break;
        case K::Mod: op = TOpCode::MOD; break;
        case K::Shl: op = TOpCode::BIT_SHL; break;
        case K::Shr: op = TOpCode::BIT_SHR; break;
        case K::BitAnd: op = TOpCode::BIT_AND; break;
        case K::BitOr: op = TOpCode::BIT_OR; break;
        case K::BitXor: op = TOpCode::BIT_XOR; break;
        default: return;
      }
      Next();
      ParseFactor();
      EmitArithmetic(op);
    }
  }

  // The right operand was pushed last and so comes off first, into register 1. For "7 - 2"
  // register 1 gets 2 and register 0 gets 7, which keeps the order right for operators that don't
  // commute.
  void EmitArithmetic(TOpCode op) {
    _emit.Pop(1);
    _emit.Pop(0);
    _emit.Binary(op, 0, 1);
    _emit.Push(0);
  }

  // factor -> [ '+' | '-' | '!' | '~' ] primary
  void ParseFactor() {
    TNest nest(*this);
    const TToken& t = Next();
    TOpCode prefix;
    switch (t.ID) {
      case K::Add: prefix = TOpCode::ABS; break;  // unary plus is the absolute value
      case K::Sub: prefix = TOpCode::NEG; break;
      case K::LogNot: prefix = TOpCode::LOG_NOT; break;
      case K::BitNot: prefix = TOpCode::BIT_NOT; break;
      default: ParsePrimary(); return;
    }
    // One prefix at most: a second one, as in "!!x", reaches ParsePrimary and is an invalid
    // factor, while "!(!x)" works. The prefix applies after a postfix step has been emitted, so
    // "-x++" negates the old value.
    Next();
    ParsePrimary();
    _emit.Pop(0);
    _emit.Unary(prefix, 0);
    _emit.Push(0);
  }

  // primary -> ('++' | '--') NAME | FLOAT | INT | STRING | call | NAME [ '++' | '--' ]
  //          | NULL | '(' expression ')'
  void ParsePrimary() {
    // A reference into the token list, not to _current itself, so it stays valid while further
    // tokens are read.
    const TToken& t = *_current;
    switch (t.ID) {
      case K::Increment:
      case K::Decrement: {
        const bool up = t.ID == K::Increment;
        const std::string name = ExpectToken(K::Identifier).Identifier;
        TVariableSymbol* var = nullptr;
        if (_pass == 2) {
          var = ExpressionVariable(name);
          if (var->IsConstant) ThrowError("Attempt to assign value to constant variable \"" + name + "\".");
          if (up && var->IsInternal && InFunction() && ToLower(_scope->Identifier) != "oneditorcreate")
            ThrowError("Attempt to assign value to internal variable outside of OnEditorCreate or global scope - \"" + name + "\".");
        }
        EmitStep(up ? TOpCode::INC : TOpCode::DEC, var);
        _emit.Load(0, var);
        _emit.Push(0);
        return;
      }
      case K::FloatLiteral:
        _emit.LoadFloat(0, TextToDouble(t.Identifier));
        _emit.Push(0);
        return;
      case K::IntLiteral:
        _emit.LoadInt(0, IntLiteralValue(t.Identifier));
        _emit.Push(0);
        return;
      case K::StringLiteral: {
        // Text symbols are made in pass 2 only, when the load that refers to them is emitted.
        if (_pass == 1) return;
        TSymbol* text = _root->FindOwn(t.Identifier);
        if (!text) text = TStringSymbol::Create(_scope, t.Identifier);
        _emit.LoadStr(0, text);
        _emit.Push(0);
        return;
      }
      case K::Identifier: {
        if (PeekIs(1, K::LeftParen)) {
          ParseCall();
          _emit.Push(REGISTER_RETURN);
          return;
        }
        const std::string name = t.Identifier;
        TVariableSymbol* var = _pass == 2 ? ExpressionVariable(name) : nullptr;
        _emit.Load(0, var);
        _emit.Push(0);
        // The old value is already on the stack and the step works in register 1, so the
        // expression keeps the value from before the change. The prefix form above steps first and
        // loads afterwards.
        if (PeekIs(1, K::Increment) || PeekIs(1, K::Decrement)) {
          const bool up = Next().ID == K::Increment;
          if (var && var->IsConstant) ThrowError("Attempt to assign value to constant variable \"" + name + "\".");
          EmitStep(up ? TOpCode::INC : TOpCode::DEC, var);
        }
        return;
      }
      case K::Null: _emit.PushNull(); return;
      case K::LeftParen:
        ParseExpression();
        ExpectToken(K::RightParen);
        return;
      default: ThrowError("Encountered invalid factor \"" + t.Identifier + "\" in expression.");
    }
  }

  // ---- linking ----

  // Flattens the symbol tree (pre-order) into the script's arrays, giving
  // each function its entry point and resolving labels and symbol indexes.
  TCompiledScriptPtr Link() {
    // Entered after pass 2, with each function's code in its own list and labels counted from the
    // start of that list. Starting at the root gives it symbol index 0 and puts the global code at
    // instruction 0.
    auto script = std::make_shared<TCompiledScript>();
    auto& instructions = script->Instructions();
    auto& symbols = script->Symbols();
    std::unordered_map<const TSymbol*, int32_t> index;
    std::function<void(const TSymbolPtr&)> walk = [&](const TSymbolPtr& s) {
      index[s.get()] = static_cast<int32_t>(symbols.size());
      symbols.push_back(s);
      if (auto* fn = s->AsFunction()) {
        // Set before the function's instructions are appended. A label at 5 in a function that
        // starts at 12 becomes 17; this can be done on the spot, since jumps stay within their own
        // function.
        fn->EntryPoint = static_cast<int32_t>(instructions.size());
        for (auto& in : s->Instructions) {
          for (auto& op : in->Operands)
            if (op && op->DataType == TDataType::InstructionIndex && op->JumpTargetSymbol)
              op->InstructionIndex = fn->EntryPoint + op->JumpTargetSymbol->InstructionIndex;
          instructions.push_back(in);
        }
      }
      for (auto& child : s->Children) walk(child);
    };
    walk(_rootOwner);
    // A second round is needed because an instruction may name a symbol that the walk reaches
    // later, such as a function further down. Each symbol used has to be in the tree: looking up
    // an unknown one would yield index 0, the global function.
    for (auto& in : instructions)
      for (auto& op : in->Operands)
        if (op && op->DataType == TDataType::Symbol && op->Symbol) op->SymbolIndex = index[op->Symbol];
    return script;
  }

  // Borrowed from InternalCompile and not copied; the list has to outlive the parser and must not
  // change, as _current points into it.
  const std::vector<TToken>& _tokens;
  std::string _file;
  size_t _index = 0;
  const TToken* _current = nullptr;
  std::shared_ptr<TFunctionSymbol> _rootOwner;
  TFunctionSymbol* _root = nullptr;
  // Where names are declared and looked up. It is separate from the emitter's placement, which
  // differs while a static initialiser is parsed.
  TSymbol* _scope = nullptr;
  int _pass = 1;
  std::vector<TLoopTracker> _trackers;
  int _internalCounter = 0;
  int _depth = 0;
  bool _staticInit = false;  // parsing a static initialiser inside a function
  TCodeEmitter _emit;
};

}  // namespace

namespace {

// The text a script is compiled from: the common header, then the source.
std::optional<std::string> FullText(std::string_view text) {
  // Compile hashes this text to test a precompiled file and InternalCompile hashes it to stamp a
  // new script, so both have to build it here. A change to the header or to the separator makes
  // existing precompiled files count as stale.
  std::string full;
  try {
    full = LoadScriptText(TCompiler::HEADER_LOCATION);
  } catch (const TStreamReadException&) {
    return std::nullopt;
  }
  full += "\n\n";
  full.append(text);
  return full;
}

}  // namespace

TCompiledScriptPtr TCompiler::Compile(std::string_view location) {
  if (!location.empty()) {
    const std::string precompiled = std::string(location) + ".c";
    // Developer mode ignores precompiled files and compiles the source each time.
    if (!ScriptDeveloperMode() && ScriptFileExists(precompiled)) {
      auto script = std::make_shared<TCompiledScript>();
      std::string why;
      if (script->Load(precompiled, &why)) {
        // A release may ship the precompiled file alone; beside its source
        // it must have been made from that very text.
        std::optional<std::string> full;
        if (auto source = LoadScriptFile(location)) full = FullText(DecodeText(*source));
        // full is empty when the source is absent or the header cannot be read; the precompiled
        // file is then accepted without comparing hashes. In any other case a different hash leads
        // to the compile below.
        if (!full || ScriptSourceHash(*full) == script->SourceHash) {
          ScriptLog("Using precompiled script file: " + precompiled, 3);
          script->Location = std::string(location);
          return script;
        }
        why = "its source has changed since it was made";
      }
      ScriptLog("Ignoring precompiled script file " + precompiled + " (" + why + "); compiling the source", 2);
    }
  }
  // Loading happens outside InternalCompile, so an exception from it passes to the caller and is
  // not turned into g_error.
  const std::string text = LoadScriptText(location);
  TCompiledScriptPtr script = InternalCompile(text, location);
  if (script) script->Location = std::string(location);
  return script;
}

// Has no location, so no precompiled file is looked for and the script's Location stays empty. The
// fixed name takes the place of the file in error messages.
TCompiledScriptPtr TCompiler::CompileString(std::string_view text) { return InternalCompile(text, "Compiled String"); }

TCompiledScriptPtr TCompiler::InternalCompile(std::string_view text, std::string_view file) {
  g_error = TCompileError{};
  g_error.File = std::string(file);
  // Checked before the header is added, since the combined text would not be empty. Text made of
  // comments alone passes.
  if (TrimView(text).empty()) {
    g_error.Message = "Script is empty.";
    return nullptr;
  }
  std::optional<std::string> composed = FullText(text);
  if (!composed) {
    g_error.Message = std::string("Failed to read the script header \"") + HEADER_LOCATION + "\".";
    return nullptr;
  }
  std::string full = std::move(*composed);

  TLexer lexer;
  auto tokens = lexer.Analyse(full);
  if (!tokens) {
    g_error.Message = lexer.Error;
    g_error.Line = lexer.ErrorLine;
    g_error.Offset = lexer.ErrorOffset;
    g_error.LineLiteral = lexer.ErrorLineLiteral;
    return nullptr;
  }
  // Set before parsing because ThrowError takes the file name from the current token.
  for (auto& token : *tokens) token.File = std::string(file);

  try {
    TParser parser(*tokens, std::string(file));
    TCompiledScriptPtr script = parser.Run();
    // Covers header and source together, so a change in either is noticed when the precompiled
    // file is next considered.
    if (script) script->SourceHash = ScriptSourceHash(full);
    return script;
  } catch (const TCompileAbort&) {
    return nullptr;
  }
}

// Gives "file(line,offset) - message", a blank line and then the source line concerned.
std::string TCompiler::GetError() {
  return g_error.File + "(" + std::to_string(g_error.Line) + "," + std::to_string(g_error.Offset) + ") - " + g_error.Message +
         "\n\n" + g_error.LineLiteral;
}

// Returns the shared record itself, so the next InternalCompile overwrites what the caller sees;
// copy it to keep it.
const TCompileError& TCompiler::LastError() { return g_error; }
