// The debug statistic graphs: series and their limits, the drawing of
// lines and legends on a recording driver, the console's eight graphs fed
// frame by frame, and the entity graphs' four costliest classes.
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "core/Console.h"
#include "core/Engine.h"
#include "core/Graphs.h"
#include "core/Services.h"
#include "platform/Clock.h"
#include "world/Map.h"

using media_fixtures::FontDescription;
using media_fixtures::FontSheet;

namespace {

// The console and the entity times are static, so they are cleared both before and after each
// test. The console gets a font built from generated sheets, because legends need one to measure
// and draw their text.
class GraphsTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    const char* files[] = {"normal.png", "bold.png", "italic.png", "bolditalic.png"};
    for (int s = 0; s < 4; ++s) PutPNG(std::string("bin/fonts/console/") + files[s], *FontSheet(s));
    Put("bin/fonts/console/font.ini", FontDescription("pak::bin\\fonts\\console\\"));
    TConsole::Reset();
    TConsole::_font = LoadFont("pak::bin\\fonts\\console\\font.ini");
    ASSERT_TRUE(TConsole::_font);
    EntityFrameTimes.clear();
    CollectEntityFrameTimes = 0;
  }
  void TearDown() override {
    TConsole::Reset();
    TConsole::_font.reset();
    EntityFrameTimes.clear();
    CollectEntityFrameTimes = 0;
    // One test registers a host that lives on its own stack; the console must not keep pointing at
    // it.
    ResetConsoleHost();
    MediaTest::TearDown();
  }
  // Lines as the graph asked for them (the drawing layer centres lines on pixels).
  std::vector<std::array<float, 4>> Lines() const {
    // Works on a copy, so the driver's record stays as it was, and takes off the half pixel added
    // for centring.
    std::vector<std::array<float, 4>> out = driver->Lines;
    for (auto& l : out)
      for (float& v : l) v -= 0.5f;
    return out;
  }
  static std::vector<float> Values(const TDataSeries& s) {
    std::vector<float> out;
    for (const auto& p : s.Points) out.push_back(p->Value);
    return out;
  }
  // A timing record of one class for this frame.
  static void Timed(const TTypeId& type, float update, float render) {
    // Times are given in milliseconds and shown in microseconds, so 0.006 appears as 6 on the
    // graph. The record keeps a pointer to the type, which is fine for the static type objects
    // used here.
    auto r = std::make_shared<TEntityFrameTime>();
    r->EntityType = &type;
    r->UpdateTime = update;
    r->RenderTime = render;
    EntityFrameTimes.push_back(r);
  }
};

TEST_F(GraphsTest, SeriesAreColouredFromThePaletteAndKeepTheirNewestPoints) {
  TDebugGraph g;
  EXPECT_EQ(g.Title, "Untitled");
  // With no series yet, index -1 creates the default one and adds the point to it.
  ASSERT_TRUE(g.AddDataPoint(5, -1));
  ASSERT_EQ(g._series.size(), 1u);
  EXPECT_EQ(g._series[0]->Name, "Default Series");
  for (int i = 1; i < 130; ++i) g.AddDataPoint(float(i), -1);
  std::vector<float> values = Values(*g._series[0]);
  ASSERT_EQ(values.size(), 120u);
  // 130 points went in: the 5 and then 1 to 129. The newest 120 remain, so the oldest is 10.
  EXPECT_EQ(values.front(), 10);
  EXPECT_EQ(values.back(), 129);
  EXPECT_EQ(g._series[0]->PointAddedThisFrame, 1);

  // Nine series against a palette of seven colours, so the eighth is red again.
  for (int i = 1; i < 9; ++i) g.AddDataSeries("s" + std::to_string(i));
  std::vector<std::array<int, 3>> colours;
  for (const auto& s : g._series) colours.push_back({s->Red, s->Green, s->Blue});
  EXPECT_EQ(colours, (std::vector<std::array<int, 3>>{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 255},
                                                      {255, 255, 0}, {0, 255, 255}, {255, 255, 255}, {255, 0, 0},
                                                      {0, 255, 0}}));
  // Index -1 names the first series; an index past the end names none.
  g.AddDataPoint(1000, -1);
  EXPECT_EQ(g._series[0]->Points.back()->Value, 1000);
  EXPECT_TRUE(g.AddDataPoint(7, 3));
  EXPECT_EQ(Values(*g._series[3]), std::vector<float>{7});
  // Nine series have indexes 0 to 8, so 9 is refused. Of the negative indexes tried, only -1 has a
  // meaning.
  EXPECT_FALSE(g.AddDataPoint(7, 9));
  EXPECT_FALSE(g.AddDataPoint(7, -2));
}

TEST_F(GraphsTest, LinesSpreadOverThePlotWithLowValuesAtTheBottom) {
  // Points are spaced by width divided by their number, not by the gaps between them: three points
  // in 300 stand 100 apart and the lines end at 200. Heights are scaled between lowest and highest
  // value, so 0, 10, 5 give y = 100, 0, 50. With the range taken as 1, the values 2 and 2.5 give
  // 100 and 50.
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<std::array<float, 4>> lines;
  } cases[] = {
      {"rising and falling", {0, 10, 5}, {{{0, 100, 100, 0}}, {{100, 0, 200, 50}}}},
      {"all equal: flat at the bottom", {7, 7, 7, 7}, {{{0, 100, 75, 100}}, {{75, 100, 150, 100}}, {{150, 100, 225, 100}}}},
      {"one point: no line", {3}, {}},
      // A range below 1 counts as 1.
      {"small range", {2, 2.5f}, {{{0, 100, 150, 50}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDebugGraph g;
    for (float v : c.values) g.AddDataPoint(v, -1);
    driver->Lines.clear();
    g.Render(0, 0, 300, 100);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(g._maxLegendWidth, 0) << "one series has no legend";
  }
}

TEST_F(GraphsTest, LegendListsOnlySeriesThatGotAPointThisFrame) {
  TDebugGraph g;
  g.AddDataSeries("short");
  g.AddDataSeries("a much longer name");
  g.AddDataSeries("quiet");
  g.AddDataPoint(1, 0);
  g.AddDataPoint(2, 1);
  g.AddDataPoint(3, 2);
  // Adding a point marks its series for the legend. Clearing the marks makes these two look as if
  // their points came in an earlier frame.
  g._series[1]->PointAddedThisFrame = 0;
  g._series[2]->PointAddedThisFrame = 0;
  g.Render(0, 0, 300, 100);
  // The width follows the longest listed name, here "short" alone, plus 15. Once the second series
  // is marked again, its longer name sets the width.
  EXPECT_EQ(g._maxLegendWidth, TextWidth("short", TConsole::_font.get(), 0) + 15);
  g._series[1]->PointAddedThisFrame = 1;
  g.Render(0, 0, 300, 100);
  EXPECT_EQ(g._maxLegendWidth, TextWidth("a much longer name", TConsole::_font.get(), 0) + 15);
}

TEST_F(GraphsTest, EntityGraphsShowTheFourCostliestClassesOfTheFrame) {
  TStatGraphs graphs;
  // The classes serve only as six different names; nothing of what they do matters here.
  const TTypeId* types[6] = {&TDataPoint::StaticType(),  &TDataSeries::StaticType(), &TDebugGraph::StaticType(),
                             &TFrameTiming::StaticType(), &TGameFlag::StaticType(),   &TConsoleFunction::StaticType()};
  float update[6] = {0.001f, 0.006f, 0.003f, 0.005f, 0.002f, 0.004f};
  // Render times use the same table backwards, so update and render graphs must rank the classes
  // differently: class 1 is the slowest to update, class 4 the slowest to render.
  for (int i = 0; i < 6; ++i) Timed(*types[i], update[i], update[5 - i]);
  // True feeds the update times into graph 6, false the render times into graph 7. Both read the
  // same records, which feeding leaves in place.
  graphs.FeedEntities(true);
  graphs.FeedEntities(false);
  auto shown = [&](int graph) {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& s : graphs.Graphs[graph]->_series) out.emplace_back(s->Name, s->Points.back()->Value);
    return out;
  };
  using Row = std::pair<std::string, float>;
  std::vector<Row> want = {{"TDataSeries", 6}, {"TFrameTiming", 5}, {"TConsoleFunction", 4}, {"TDebugGraph", 3}};
  // Compares in order, since the ranking is what is tested, and allows a small difference because
  // the values were scaled from floats.
  auto near = [](std::vector<Row> a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].first != b[i].first || std::abs(a[i].second - b[i].second) > 1e-3f) return false;
    return true;
  };
  EXPECT_TRUE(near(shown(6), want));
  // Render times run the other way round.
  EXPECT_TRUE(near(shown(7), {{"TGameFlag", 6}, {"TDebugGraph", 5}, {"TDataPoint", 4}, {"TFrameTiming", 3}}));
  const auto& first = graphs.Graphs[6]->_series;
  // The shown series are red to magenta by rank, following the first four palette colours.
  EXPECT_EQ(std::make_tuple(first[0]->Red, first[0]->Green, first[0]->Blue), std::make_tuple(255, 0, 0));
  EXPECT_EQ(std::make_tuple(first[3]->Red, first[3]->Green, first[3]->Blue), std::make_tuple(255, 0, 255));
  // All six classes keep a series here although the graph shows four, so a class that climbs later
  // still has its earlier points.
  EXPECT_EQ(graphs.EntityUpdateSeries.size(), 6u);
  EXPECT_EQ(first[0]->MaxDataPoints, 60);

  // The next frame: the slowest class is not timed, so it falls to the end;
  // its series keeps its points.
  EntityFrameTimes.clear();
  for (int i = 0; i < 6; ++i)
    if (i != 1) Timed(*types[i], update[i], 0);
  graphs.FeedEntities(true);
  EXPECT_EQ(shown(6)[0].first, "TFrameTiming");
  EXPECT_EQ(graphs.EntityUpdateSeries.back()->Name, "TDataSeries");
  EXPECT_EQ(graphs.EntityUpdateSeries.back()->Points.size(), 1u);
  // The leader was timed in both frames and has two points; the class left out this time still has
  // its one.
  EXPECT_EQ(graphs.EntityUpdateSeries.front()->Points.size(), 2u);

  // Sixty points at most.
  for (int f = 0; f < 70; ++f) graphs.FeedEntities(true);
  EXPECT_EQ(graphs.EntityUpdateSeries.front()->Points.size(), 60u);
}

// Each frame draws what the graphs had and then adds the frame's values.
TEST_F(GraphsTest, ConsoleFeedsItsGraphsOncePerFrame) {
  TFakeClock clock(0);
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Config().Graphics_Width = 800;
  engine->Config().Graphics_Height = 600;
  // The network figures the console reads, changed per frame below.
  class TFigures final : public TNoConsoleHost {
   public:
    // Holds a reference, so changes to the figures below reach the console without a new host. The
    // figures are declared first and so outlive it.
    explicit TFigures(const TNetStatistics& net) : _net(net) {}
    TNetStatistics NetStatistics() override { return _net; }

   private:
    const TNetStatistics& _net;
  };
  TNetStatistics net;
  TFigures figures(net);
  SetConsoleHost(&figures);
  TConsole::_graphsOn = 1;
  struct Frame {
    float update, render, ping;
    int64_t sent, received, packetsSent, packetsReceived;
  } frames[] = {{2, 5, 40, 100, 50, 1, 2}, {3, 6, 42, 180, 90, 4, 2}, {4, 7, 41, 180, 90, 4, 2}};
  for (const Frame& f : frames) {
    engine->_updateTime = f.update;
    engine->_renderTime = f.render;
    net.Ping = f.ping;
    net.BytesSent = f.sent;
    net.BytesReceived = f.received;
    net.PacketsSent = f.packetsSent;
    net.PacketsReceived = f.packetsReceived;
    // Set to 0 before each frame, so the 1 checked afterwards can only come from this Render.
    CollectEntityFrameTimes = 0;
    TConsole::Render();
    EXPECT_EQ(CollectEntityFrameTimes, 1) << "the entity graphs ask for the next frame's times";
  }
  auto& g = TConsole::_graphs->Graphs;
  EXPECT_EQ(g[0]->Title, "Update Time (ms)");
  EXPECT_EQ(Values(*g[0]->_series[0]), (std::vector<float>{2, 3, 4}));
  EXPECT_EQ(Values(*g[1]->_series[0]), (std::vector<float>{5, 6, 7}));
  EXPECT_EQ(Values(*g[2]->_series[0]), (std::vector<float>{40, 42, 41}));
  // The byte and packet figures are running totals and the graphs show their growth: 100 + 50 =
  // 150 at first, then 270 - 150 = 120, then 0 when nothing moved.
  EXPECT_EQ(Values(*g[3]->_series[0]), (std::vector<float>{150, 120, 0}));
  EXPECT_EQ(Values(*g[4]->_series[0]), (std::vector<float>{3, 3, 0}));
  EXPECT_EQ(g[5]->Title, "Memory Alloc (kb)");
  // Memory use differs from run to run, so only its sign can be checked.
  EXPECT_GT(g[5]->_series[0]->Points.back()->Value, 0);
  EXPECT_EQ(g[6]->Title, "Entity Update Times (us)");
  EXPECT_EQ(g[7]->Title, "Entity Render Times (us)");

  // Graphs off: the console's frame leaves the map's timing off.
  TConsole::_graphsOn = 0;
  TConsole::Render();
  EXPECT_EQ(CollectEntityFrameTimes, 0);
  // The engine is held by a global pointer; letting go keeps it out of later tests.
  GameEngine = nullptr;
}

TEST_F(GraphsTest, GraphsStandAtTheRightEdgeAndTheEntityGraphsAtTheLeft) {
  TStatGraphs graphs;
  // Two frames give every graph two points, drawn as one line by the third.
  Timed(TDataPoint::StaticType(), 0.001f, 0.002f);
  // Each frame draws before it adds, so two points exist only after the second frame.
  for (int f = 0; f < 2; ++f) graphs.Frame(TGraphSample{}, 800, 600);
  driver->Lines.clear();
  graphs.Frame(TGraphSample{}, 800, 600);
  std::vector<std::array<float, 4>> lines = Lines();
  // Six statistic graphs and two entity graphs, with one line each.
  ASSERT_EQ(lines.size(), 8u);
  // Six graphs 200 x 48 from x = 800 - 200 - 10 and y = 20 downwards, 20 apart.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(lines[size_t(i)][0], 590, 0.01);
    // Equal samples draw flat along the lower edge, so y is the top of the graph plus its height
    // of 48; each graph starts 48 + 20 = 68 below the one above.
    EXPECT_NEAR(lines[size_t(i)][1], 20 + 48 + float(i) * 68, 0.01);  // flat at the bottom
  }
  // The entity graphs 560 x 84 at x = 10, y = 20 and 20 below the first.
  EXPECT_NEAR(lines[6][0], 10, 0.01);
  EXPECT_NEAR(lines[6][1], 20 + 84, 0.01);
  EXPECT_NEAR(lines[7][0], 10, 0.01);
  // Top margin, first graph, gap and second graph add up to 208, the lower edge of the second.
  EXPECT_NEAR(lines[7][1], 20 + 84 + 20 + 84, 0.01);
}

}  // namespace
