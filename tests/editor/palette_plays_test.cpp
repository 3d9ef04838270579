// A map with one object of every kind of the editor's palette, made by the
// palette's own scripts from the staged archive, plays in a server's match:
// the game state loads it with every object and runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>

#include "../ui/MatchFixture.h"
#include "editor/EditorObjects.h"
#include <cstdlib>

using namespace match_fixture;
namespace fs = std::filesystem;

namespace {

class PalettePlays : public MatchTest {
 protected:
  void TearDown() override {
    ClearEditorObjects();
    MatchTest::TearDown();
  }
};

TEST_F(PalettePlays, AMapWithEveryKindLoadsAndRunsInAServersMatch) {
  StartEngine(true);
  if (HasFatalFailure()) return;
  // The palette's scripts as the archive holds them.
  std::vector<EditorObjectRef> kinds;
  const fs::path source = fs::path(ROTFALL_SOURCE_DIR) / "content" / "Bin" / "Objects";
  for (const auto& f : fs::recursive_directory_iterator(source)) {
    if (f.path().extension() != ".mc") continue;
    std::string rel = fs::relative(f.path(), source).string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    auto kind = NewObject<TEditorObject>();
    kind->ScriptPath = "pak::Bin\\Objects\\" + rel;
    ASSERT_EQ(kind->LoadScript(), 1) << rel;
    ASSERT_TRUE(kind->TypeID) << rel;
    kinds.push_back(kind);
  }
  ASSERT_GE(kinds.size(), 25u);

  auto state = StartState();
  state->LoadMap(HUB);
  ASSERT_TRUE(state->_map);
  std::map<std::string, int> placed;
  int n = 0;
  for (const EditorObjectRef& kind : kinds) {
    EntityRef e = kind->CreateObject(nullptr);
    ASSERT_TRUE(e) << kind->ScriptPath;
    // Along the yard's floor.
    e->X = float(48 + (n % 10) * 24);
    e->Y = float(240 + (n / 10) * 24);
    e->LayerIndex = 0;
    ++n;
    ++placed[e->GetType().Name()];
  }
  std::string pattern = (fs::temp_directory_path() / "rfplays.XXXXXX").string();
  ASSERT_TRUE(mkdtemp(pattern.data()));
  const std::string path = pattern + "/every kind.map";
  std::string error;
  ASSERT_EQ(state->_map->Save(path, &error), 1) << error;

  auto next = StartState();
  next->LoadMap(path);
  ASSERT_TRUE(next->_map);
  std::map<std::string, int> loaded;
  for (const EntityRef& e : EntityList.Items()) ++loaded[e->GetType().Name()];
  // Notes are the designers' own: the game leaves them out.
  for (const auto& [kind, count] : placed) EXPECT_GE(loaded[kind], kind == "TNote" ? 0 : count) << kind;
  for (int i = 0; i < 300; ++i) {
    clock.Advance(16);
    next->Update();
  }
  EXPECT_EQ(next->_map, WorldMap());
  fs::remove_all(pattern);
}

}  // namespace
