// Small line charts of the debug statistics ("sys_stat_graphs").
//
// A TDebugGraph holds coloured TDataSeries of TDataPoint values; the console
// feeds its eight graphs once per rendered frame and draws them over the
// game:
//
//   TDebugGraph g;
//   g.Title = "Update Time (ms)";
//   g.Render(x, y, w, h);          // what it had up to the previous frame
//   g.AddDataPoint(updateMs, -1);  // then this frame's value
//
// The two entity graphs keep one series per entity class and show the four
// costliest classes of the frame (TStatGraphs::FeedEntities).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Object.h"

class TDataPoint : public TObject {
  RF_CLASS(TDataPoint, TObject)
 public:
  float Value = 0;
};
using DataPointRef = std::shared_ptr<TDataPoint>;

class TDataSeries : public TObject {
  RF_CLASS(TDataSeries, TObject)
 public:
  std::string Name;
  int32_t Red = 255, Green = 255, Blue = 255;
  std::vector<DataPointRef> Points;  // oldest first
  int32_t MaxDataPoints = 120;
  ObjectRef MetaData;  // entity series: the class timing record it follows
  int32_t PointAddedThisFrame = 0;

  // Appends a point and drops the oldest beyond MaxDataPoints.
  DataPointRef Add(float value);
};
using DataSeriesRef = std::shared_ptr<TDataSeries>;

// The series colours, by series index modulo 7.
extern const std::array<std::array<int, 3>, 7> SERIES_PALETTE;

class TDebugGraph : public TObject {
  RF_CLASS(TDebugGraph, TObject)
 public:
  std::string Title = "Untitled";
  std::vector<DataSeriesRef> _series;
  int32_t _maxLegendWidth = 0;

  // Box, legend (two or more series), title, smallest and largest value,
  // then every series; in the console font.
  virtual int Render(float x, float y, float width, float height);
  // Joins the series' points with lines, spread evenly over the plot width;
  // low values at the bottom.
  virtual int DrawSeries(TDataSeries& series, float x, float y, float width, float height, float low, float range);
  // Index -1: the first series ("Default Series" made when there is none).
  // Null for an index that names no series.
  virtual DataPointRef AddDataPoint(float value, int seriesIndex);
  virtual DataSeriesRef AddDataSeries(const std::string& name);

  // Smallest and largest value over every point (0 and 1 without points);
  // the range is at least 1.
  void ValueRange(float& low, float& high) const;
};
using DebugGraphRef = std::shared_ptr<TDebugGraph>;

// Entity series ordered by their last point this frame, largest first,
// series without a point this frame last.
bool EntityFrameTimeSortUpdate(const DataSeriesRef& a, const DataSeriesRef& b);
bool EntityFrameTimeSortRender(const DataSeriesRef& a, const DataSeriesRef& b);

// What the graphs show in one frame.
struct TGraphSample {
  float UpdateTime = 0, RenderTime = 0;  // ms
  float Ping = 0;                        // ms
  int64_t BytesSent = 0, BytesReceived = 0;      // totals so far
  int64_t PacketsSent = 0, PacketsReceived = 0;  // totals so far
  int64_t Memory = 0;                            // bytes
};

// The console's eight graphs.
class TStatGraphs {
 public:
  static constexpr int ENTITY_SERIES_POINTS = 60;
  static constexpr int ENTITY_SERIES_SHOWN = 4;

  TStatGraphs();
  // One frame: draws every graph in a window of the given size, then adds
  // this frame's values (so a graph shows values up to the previous frame).
  // The entity graphs read the map's per-class frame times and set the
  // map's collection flag again.
  void Frame(const TGraphSample& sample, int windowWidth, int windowHeight);
  // Adds one point per timing record (update or render time x 1000) to the
  // working list, sorts it and shows the first four series, recoloured.
  void FeedEntities(bool update);
  // Forgets every value (and the previous totals).
  void Clear();

  DebugGraphRef Graphs[8];
  // The per-class series of the two entity graphs, sorted, all classes.
  std::vector<DataSeriesRef> EntityUpdateSeries, EntityRenderSeries;

 private:
  int64_t _lastBytes = 0, _lastPackets = 0;
};
