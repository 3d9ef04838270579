// Framing game packets: writing a frame (compression attempted on every
// packet) and decoding it again, for a small control packet, a snapshot-
// sized payload that compresses well and one that does not.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "net/Packet.h"

namespace {

// The compressible form has runs of 16 equal bytes cycling through 0 to 4, so it repeats every 80
// bytes: byte 100 is 6 % 5 = 1. The other form takes the low byte of a generator with a fixed
// seed, giving the same noise in each run.
std::vector<uint8_t> Payload(size_t size, bool compressible) {
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = compressible ? uint8_t((i / 16) % 5) : uint8_t(rng());
  return bytes;
}

// The packet is filled once, outside the timing; each pass frames it into a new stream, so output
// does not pile up.
void Frame(benchmark::State& state, size_t size, bool compressible) {
  std::vector<uint8_t> payload = Payload(size, compressible);
  auto p = TPacket::Create(PACKET_WORLD_STATE);
  p->Stream->WriteBytes(payload.data(), int64_t(payload.size()));
  for (auto _ : state) {
    TBankStream out;
    p->WriteFrame(out);
    benchmark::DoNotOptimize(out.Bank()->Size());
  }
  // Throughput counts payload bytes, not the frame's size, so that compressible and noisy payloads
  // of equal length compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Writes one frame beforehand and times only the decoding.
void Decode(benchmark::State& state, size_t size, bool compressible) {
  std::vector<uint8_t> payload = Payload(size, compressible);
  auto p = TPacket::Create(PACKET_WORLD_STATE);
  p->Stream->WriteBytes(payload.data(), int64_t(payload.size()));
  TBankStream frame;
  p->WriteFrame(frame);
  for (auto _ : state) {
    // A new stream over the same bank starts at the frame's first byte again, and a new packet
    // carries nothing over from the pass before.
    TBankStream in(frame.Bank(), true, false);
    TPacket back;
    back.Recieve(in);
    benchmark::DoNotOptimize(back.Data->Size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_FrameControl(benchmark::State& s) { Frame(s, 8, false); }
void BM_FrameSnapshotCompressible(benchmark::State& s) { Frame(s, 16384, true); }
void BM_FrameSnapshotNoise(benchmark::State& s) { Frame(s, 16384, false); }
void BM_DecodeControl(benchmark::State& s) { Decode(s, 8, false); }
void BM_DecodeSnapshotCompressible(benchmark::State& s) { Decode(s, 16384, true); }
void BM_DecodeSnapshotNoise(benchmark::State& s) { Decode(s, 16384, false); }

BENCHMARK(BM_FrameControl);
BENCHMARK(BM_FrameSnapshotCompressible);
BENCHMARK(BM_FrameSnapshotNoise);
BENCHMARK(BM_DecodeControl);
BENCHMARK(BM_DecodeSnapshotCompressible);
BENCHMARK(BM_DecodeSnapshotNoise);

}  // namespace
