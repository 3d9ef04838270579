// The call stack a native sees names the active script functions,
// outermost first, through nested calls, calls the host makes from inside a
// native, and recursion.
#include <gtest/gtest.h>

#include <string>

#include "script/VmTestHost.h"

namespace {

std::string g_seen;

int sf_Where(TScriptThread& t) {
  std::string names;
  for (TFunctionSymbol* f : t.GetCallStack()) names += (names.empty() ? "" : ",") + f->Identifier;
  g_seen += "[" + names + "]";
  return 0;
}

int sf_Nest(TScriptThread& t) {
  t.Invoke("c", 0);
  return 0;
}

class CallStackTest : public VmTest {};

TEST_F(CallStackTest, NamesTheActiveFunctionsOutermostFirst) {
  TVirtualMachine::RegisterFunction("Where", sf_Where);
  TVirtualMachine::RegisterFunction("Nest", sf_Nest);
  auto run = Start(
      "function a() { Where(); b(2); Nest(); Where(); }\n"
      "function b(n) { var x = 1; if (n > 0) b(n - 1); else Where(); }\n"
      "function c() { Where(); }\n");
  ASSERT_TRUE(run.Thread);
  g_seen.clear();
  ASSERT_TRUE(run.Thread->Invoke("a", 0));
  EXPECT_EQ(g_seen, "[a][a,b,b,b][a,c][a]");
  EXPECT_TRUE(run.Thread->GetCallStack().empty());
  EXPECT_TRUE(_errors.empty());
}

}  // namespace
