// The dormant server status window: its client rows follow the list of
// connected clients, and the rows a departed client leaves read " ".
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "editor/ServerWindow.h"
#include "net/NetworkClient.h"

using namespace editor_test;

namespace {

// Both tests compare text with TServerWindow::Row, so the first fixes the column widths that the
// second relies on. The client list is shared static state, which is why the second test empties
// it before and after its work. In between it builds the window over three clients, erases the
// first and calls SyncWindow before reading the rows again.
TEST(ServerWindow, RowsArePaddedOrCutToTheirColumns) {
  // The columns are 4, 25 and 5 characters wide, so a row is 34 characters long.
  EXPECT_EQ(TServerWindow::Row("ID", "NAME", "PING"), "ID  NAME                     PING ");
  EXPECT_EQ(TServerWindow::Row("12345", std::string(30, 'n'), "123456"), "1234" + std::string(25, 'n') + "12345");
}

TEST(ServerWindow, ClientRowsAreRebuiltWhenAClientLeaves) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  std::string error;
  ASSERT_TRUE(InitGadgets(error)) << error;
  auto& clients = TNetworkClient::Clients();
  clients.clear();
  for (int id : {1, 2, 3}) {
    auto c = TNetworkClient::Create();
    c->_id = id;
    c->_ping = float(10 * id);
  }
  auto w = NewObject<TServerWindow>();
  // One header row plus three clients, so client 2 starts at index 2.
  ASSERT_EQ(CountGadgetItems(*w->_playerListBox), 4);
  EXPECT_EQ(GadgetItemText(*w->_playerListBox, 0), TServerWindow::Row("ID", "NAME", "PING"));
  EXPECT_EQ(GadgetItemText(*w->_playerListBox, 2), TServerWindow::Row("2", "", "20"));
  clients.erase(clients.begin());
  w->SyncWindow();
  EXPECT_EQ(GadgetItemText(*w->_playerListBox, 1), TServerWindow::Row("2", "", "20"));
  EXPECT_EQ(GadgetItemText(*w->_playerListBox, 2), TServerWindow::Row("3", "", "30"));
  // Clients 2 and 3 have moved up to rows 1 and 2; the fourth row stays in the list, blanked.
  EXPECT_EQ(GadgetItemText(*w->_playerListBox, 3), " ");
  EXPECT_EQ(w->_playerLastCount, 2);
  EXPECT_EQ(GadgetText(*w->_currentPlayerLabel), "Players: 2/4");
  TGadgetEvent close;
  close.Id = EVENT_WINDOWCLOSE;
  close.Source = w->_window.get();
  EXPECT_EQ(w->ProcessEvent(close), 1);
  w->Dispose();
  clients.clear();
}

}  // namespace
