/*
 * Runs the Main of scripts on the virtual machine. RunAsMapScript leaves its process and thread in
 * the state, while ExpectOneErrorEach makes a fresh process for each body and relies on the error
 * handler filling the caller's errors.
 */
#include "support/ScriptRun.h"

#include <gtest/gtest.h>

#include "script/Compiler.h"
#include "script/VirtualMachine.h"

std::string RunAsMapScript(TGameState& state, const TCompiledScriptPtr& script) {
  EXPECT_TRUE(script) << TCompiler::GetError();
  // EXPECT_TRUE records the failure but does not leave the function, so a null script is turned
  // away here.
  if (!script) return "";
  state._mapScript = script;
  state._mapScriptProcess = TVirtualMachine::CreateProcess(script);
  state._mapScriptThread = state._mapScriptProcess->CreateThread();
  testing::internal::CaptureStdout();
  state._mapScriptThread->Invoke("Main", 0);
  return testing::internal::GetCapturedStdout();
}

void ExpectOneErrorEach(std::span<const std::pair<const char*, const char*>> cases, std::vector<std::string>& errors) {
  for (auto& [body, error] : cases) {
    // Cleared for each case, so the count below covers this body alone.
    errors.clear();
    auto script = TCompiler::CompileString("function Main() {\n" + std::string(body) + "\n}\n");
    ASSERT_TRUE(script) << body;
    auto process = TVirtualMachine::CreateProcess(script);
    process->CreateThread()->Invoke("Main", 0);
    ASSERT_EQ(errors.size(), 1u) << body;
    EXPECT_NE(errors[0].find(error), std::string::npos) << body << "\n" << errors[0];
  }
}
