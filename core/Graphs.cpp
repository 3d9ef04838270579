/*
 * Keeps short histories of measured values and draws them as line graphs with labels and an
 * optional legend. TDebugGraph owns a list of series, scales them all to one common value range
 * and draws each series over its plot area. TStatGraphs holds eight such graphs: six follow a
 * single value per frame, and two show one series per entity type, ranked so that the largest
 * current times come first. Frame draws each graph before adding the new sample, so the picture
 * shows the values up to the previous call.
 */
#include "core/Graphs.h"

#include <algorithm>
#include <cmath>

#include "core/BitmapFont.h"
#include "core/Console.h"
#include "core/EntityTimes.h"
#include "core/GraphicsSetup.h"
#include "platform/Graphics.h"

RF_REGISTER(TDataPoint) { t.Field("Value", &TDataPoint::Value); }

RF_REGISTER(TDataSeries) {
  t.Field("Name", &TDataSeries::Name);
  t.Field("Red", &TDataSeries::Red);
  t.Field("Green", &TDataSeries::Green);
  t.Field("Blue", &TDataSeries::Blue);
  t.Field("Points", &TDataSeries::Points);
  t.Field("MaxDataPoints", &TDataSeries::MaxDataPoints);
  t.Field("MetaData", &TDataSeries::MetaData);
  t.Field("PointAddedThisFrame", &TDataSeries::PointAddedThisFrame);
}

RF_REGISTER(TDebugGraph) {
  t.Field("Title", &TDebugGraph::Title);
  t.Field("_series", &TDebugGraph::_series);
  t.Field("_maxLegendWidth", &TDebugGraph::_maxLegendWidth);
}

const std::array<std::array<int, 3>, 7> SERIES_PALETTE = {{
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255}}};

namespace {

// Colours repeat after seven series: index 7 is red again, like index 0.
void Paint(TDataSeries& series, size_t index) {
  const auto& c = SERIES_PALETTE[index % SERIES_PALETTE.size()];
  series.Red = c[0];
  series.Green = c[1];
  series.Blue = c[2];
}

float LastValue(const DataSeriesRef& s) { return s->Points.empty() ? 0.0f : s->Points.back()->Value; }

// Series that got a point this frame come before idle ones, then larger last values come first,
// with an empty series counting as 0. The comparisons must stay strict, because std::stable_sort
// needs equal elements to compare false both ways.
bool ByLastPoint(const DataSeriesRef& a, const DataSeriesRef& b) {
  if (a->PointAddedThisFrame != b->PointAddedThisFrame) return a->PointAddedThisFrame > b->PointAddedThisFrame;
  return LastValue(a) > LastValue(b);
}

}  // namespace

DataPointRef TDataSeries::Add(float value) {
  auto point = NewObject<TDataPoint>();
  point->Value = value;
  Points.push_back(point);
  PointAddedThisFrame = 1;
  size_t keep = size_t(std::max(0, MaxDataPoints));
  // Drops the oldest points, and more than one at a time if MaxDataPoints was lowered. A limit of
  // 0 or less keeps nothing, yet the new point is still returned to the caller.
  if (Points.size() > keep) Points.erase(Points.begin(), Points.end() - ptrdiff_t(keep));
  return point;
}

DataSeriesRef TDebugGraph::AddDataSeries(const std::string& name) {
  auto series = NewObject<TDataSeries>();
  series->Name = name;
  // The colour index is the count before the push, so the first series gets palette entry 0.
  Paint(*series, _series.size());
  _series.push_back(series);
  return series;
}

DataPointRef TDebugGraph::AddDataPoint(float value, int seriesIndex) {
  DataSeriesRef series;
  // Index -1 means the first series, created on demand; any other index must already exist, or the
  // value is dropped and null returned.
  if (seriesIndex == -1) {
    if (_series.empty()) AddDataSeries("Default Series");
    series = _series.front();
  } else if (seriesIndex >= 0 && size_t(seriesIndex) < _series.size()) {
    series = _series[size_t(seriesIndex)];
  }
  if (!series) return nullptr;
  return series->Add(value);
}

// The first point replaces the starting 0 and 1, so values from 10 to 20 give exactly that range.
// The range is widened to at least 1, since DrawSeries divides by it: a flat line at 5 gives 5 to
// 6, and no points at all give 0 to 1.
void TDebugGraph::ValueRange(float& low, float& high) const {
  bool any = false;
  low = 0;
  high = 1;
  for (const DataSeriesRef& s : _series)
    for (const DataPointRef& p : s->Points) {
      if (!any || p->Value < low) low = p->Value;
      if (!any || p->Value > high) high = p->Value;
      any = true;
    }
  if (high - low < 1) high = low + 1;
}

int TDebugGraph::Render(float x, float y, float width, float height) {
  GraphicsRef g = CurrentGraphics();
  if (!g) return 0;
  TBitmapFont* font = TConsole::Font().get();
  // Taken from the driver, so it already includes the global alpha. It is restored through the
  // driver too; the global SetAlpha would apply that multiplier a second time.
  float alpha = g->GetAlpha();
  g->SetLineWidth(1);
  g->SetColor(0, 0, 0);
  g->SetAlpha(0.8f);
  g->DrawRect(x, y, width, height);
  g->SetColor(255, 255, 255);
  g->SetAlpha(alpha);
  DrawHollowRect(int(x), int(y), int(width), int(height));

  float low = 0, high = 1;
  ValueRange(low, high);

  float plotWidth = width;
  _maxLegendWidth = 0;
  // A legend appears only with two or more series and lists just those with a point this frame.
  // Its width is taken from the plot, with 15 pixels added for spacing, and all curves are then
  // squeezed into what remains.
  if (_series.size() >= 2) {
    for (const DataSeriesRef& s : _series)
      if (s->PointAddedThisFrame) _maxLegendWidth = std::max(_maxLegendWidth, TextWidth(s->Name, font, 0));
    if (_maxLegendWidth > 0) _maxLegendWidth += 15;
    plotWidth = std::max(0.0f, width - float(_maxLegendWidth));
    float rowY = y + 2;
    for (const DataSeriesRef& s : _series) {
      if (!s->PointAddedThisFrame) continue;
      g->SetColor(s->Red, s->Green, s->Blue);
      // The name is escaped so that brackets in it are shown as text and not read as markup.
      DrawText("[o]" + EscapeBBCode(s->Name) + "[/o]", x + plotWidth + 5, rowY, font, 1);
      rowY += float(std::max(1, TextHeight("|", font, 0)));
    }
    g->SetColor(255, 255, 255);
  }

  // The labels drop the fraction, so a top value of 16.7 is shown as 16 while the curve still uses
  // the exact range.
  std::string top = std::to_string(int(high)), bottom = std::to_string(int(low));
  int lineHeight = TextHeight("|", font, 0);
  DrawText(Title, x + 3, y + 2, font, 0);
  DrawText(top, x + plotWidth - 3 - float(TextWidth(top, font, 0)), y + 2, font, 0);
  DrawText(bottom, x + plotWidth - 3 - float(TextWidth(bottom, font, 0)), y + height - 2 - float(lineHeight), font,
           0);

  for (const DataSeriesRef& s : _series) DrawSeries(*s, x, y, plotWidth, height, low, high - low);
  g->SetColor(255, 255, 255);
  return 0;
}

int TDebugGraph::DrawSeries(TDataSeries& series, float x, float y, float width, float height, float low,
                            float range) {
  GraphicsRef g = CurrentGraphics();
  if (!g || series.Points.empty()) return 0;
  // Divides by the number of points, not the gaps, so the curve stops one step short of the right
  // edge: 4 points over 200 pixels lie at 0, 50, 100 and 150. A single point draws nothing.
  float step = width / float(series.Points.size());
  auto at = [&](size_t i, float& px, float& py) {
    px = x + step * float(i);
    // Flips the axis so that larger values are higher up: with low 0, range 10 and height 100, the
    // value 5 lies 50 above the bottom.
    py = y + height - (series.Points[i]->Value - low) / range * height;
  };
  g->SetColor(series.Red, series.Green, series.Blue);
  for (size_t i = 1; i < series.Points.size(); ++i) {
    float x0, y0, x1, y1;
    at(i - 1, x0, y0);
    at(i, x1, y1);
    g->DrawLine(x0, y0, x1, y1);
  }
  return 0;
}

bool EntityFrameTimeSortUpdate(const DataSeriesRef& a, const DataSeriesRef& b) { return ByLastPoint(a, b); }
bool EntityFrameTimeSortRender(const DataSeriesRef& a, const DataSeriesRef& b) { return ByLastPoint(a, b); }

// ---- The console's graphs ----

TStatGraphs::TStatGraphs() {
  // The order is fixed by use: Frame fills 0 to 5 from its values array in this order, and
  // FeedEntities fills 6 with update times and 7 with render times.
  const char* titles[8] = {"Update Time (ms)",  "Render Time (ms)",         "Latency (ms)",
                           "Bytes Per Frame",   "Packets Per Frame",        "Memory Alloc (kb)",
                           "Entity Update Times (us)", "Entity Render Times (us)"};
  for (int i = 0; i < 8; ++i) {
    Graphs[i] = NewObject<TDebugGraph>();
    Graphs[i]->Title = titles[i];
  }
}

void TStatGraphs::Clear() {
  for (DebugGraphRef& g : Graphs) g->_series.clear();
  EntityUpdateSeries.clear();
  EntityRenderSeries.clear();
  // With the totals back at 0, the next Frame plots the sample's whole byte and packet counts as
  // one frame's traffic.
  _lastBytes = _lastPackets = 0;
}

void TStatGraphs::FeedEntities(bool update) {
  std::vector<DataSeriesRef>& list = update ? EntityUpdateSeries : EntityRenderSeries;
  // All flags are cleared first, so entity types without a record this time sort behind those that
  // get a new point.
  for (const DataSeriesRef& s : list) s->PointAddedThisFrame = 0;
  for (const EntityFrameTimeRef& record : EntityFrameTimes) {
    if (!record || !record->EntityType) continue;
    DataSeriesRef series;
    for (const DataSeriesRef& s : list) {
      // A series is recognised by the entity type of the record kept in its MetaData, not by its
      // name. That record is replaced by the newest one below, which leaves the type the same.
      auto* followed = dynamic_cast<TEntityFrameTime*>(s->MetaData.get());
      if (followed && followed->EntityType == record->EntityType) series = s;
    }
    if (!series) {
      series = NewObject<TDataSeries>();
      series->Name = record->EntityType->Name();
      series->MaxDataPoints = ENTITY_SERIES_POINTS;
      list.push_back(series);
    }
    series->MetaData = record;
    // Scaled by 1000 to match the microsecond titles: a time of 0.25 is plotted as 250.
    series->Add((update ? record->UpdateTime : record->RenderTime) * 1000.0f);
  }
  // The stable sort leaves equal series in their previous order, so ties do not swap places from
  // frame to frame.
  std::stable_sort(list.begin(), list.end(), update ? EntityFrameTimeSortUpdate : EntityFrameTimeSortRender);
  TDebugGraph& graph = *Graphs[update ? 6 : 7];
  // The graph shares the leading series with the full list instead of copying them; those beyond
  // the limit still collect points and can move up later. Colours follow the rank, so an entity
  // type changes colour when its place changes.
  graph._series.assign(list.begin(), list.begin() + ptrdiff_t(std::min<size_t>(list.size(), ENTITY_SERIES_SHOWN)));
  for (size_t i = 0; i < graph._series.size(); ++i) Paint(*graph._series[i], i);
}

void TStatGraphs::Frame(const TGraphSample& sample, int windowWidth, int windowHeight) {
  // Sizes follow the window: at 1280 x 720 the six small graphs are 320 x 57.6 from x = 950, each
  // 77.6 below the last. The two entity graphs are 896 x 100.8 from x = 10, so they end at 906,
  // left of that column.
  float w = float(windowWidth) * 0.25f, h = float(windowHeight) * 0.08f;
  float x = float(windowWidth) - w - 10, y = 20;
  int64_t bytes = sample.BytesSent + sample.BytesReceived;
  int64_t packets = sample.PacketsSent + sample.PacketsReceived;
  float values[6] = {sample.UpdateTime,
                     sample.RenderTime,
                     sample.Ping,
                     float(bytes - _lastBytes),
                     float(packets - _lastPackets),
                     float(sample.Memory / 1024)};
  _lastBytes = bytes;
  _lastPackets = packets;
  for (int i = 0; i < 6; ++i) {
    for (const DataSeriesRef& s : Graphs[i]->_series) s->PointAddedThisFrame = 0;
    Graphs[i]->Render(x, y, w, h);
    Graphs[i]->AddDataPoint(values[i], -1);
    y += h + 20;
  }
  float ew = w * 2.8f, eh = h * 1.75f;
  Graphs[6]->Render(10, 20, ew, eh);
  CollectEntityFrameTimes = 1;
  FeedEntities(true);
  Graphs[7]->Render(10, 20 + eh + 20, ew, eh);
  CollectEntityFrameTimes = 1;
  FeedEntities(false);
}
