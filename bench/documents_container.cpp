// Container loading against raw snappy decompression of the same bytes: a
// version-3 container image in memory holding compressed entries is loaded
// into a fresh file-system manager (checks, table of contents, checksum,
// decompression, item copies), and the same compressed entries are
// decompressed with snappy alone. Throughput is counted in uncompressed
// bytes.
#include <benchmark/benchmark.h>
#include <snappy.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/Crc32.h"

namespace {

struct Image {
  std::string bytes;                 // the whole container
  std::vector<std::string> stored;   // compressed entries
  int64_t plain = 0;                 // uncompressed bytes in all entries
};

std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int b = 0; b < 4; ++b) s[b] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 255);
  return s;
}

// image: `count` entries of `size` bytes of sample-like data, compressed,
// plain table of contents; checksum kind 1 (CRC-32) or 0 (none).
Image image(int count, int size, int kind) {
  Image img;
  std::mt19937 g(1);
  std::string data;
  std::string toc = "<TOC>";
  for (int i = 0; i < count; ++i) {
    std::string plain(static_cast<std::size_t>(size), '\0');
    for (int k = 0; k < size; ++k) plain[k] = static_cast<char>((k / 7 + (g() & 3)) & 255);
    std::string z;
    snappy::Compress(plain.data(), plain.size(), &z);
    toc += "<ITEM><ENTRY>K" + std::to_string(i) + ".WAV</ENTRY><ADDRESS>" + std::to_string(data.size()) +
           "</ADDRESS><DIM>" + std::to_string(z.size()) + "</DIM><COMPDIM>" + std::to_string(size) +
           "</COMPDIM></ITEM>";
    data += z;
    img.stored.push_back(z);
    img.plain += size;
  }
  toc += "</TOC>";
  int32_t crc = 0;
  const std::string covered = data + toc;
  if (kind == 1) crc32up(covered.data(), static_cast<int32_t>(covered.size()), crc);
  std::string h = "Talvon4 " + le32(static_cast<int32_t>(24 + toc.size())) + le32(static_cast<int32_t>(data.size())) +
                  le32(crc);
  h += static_cast<char>(kind);
  h += std::string(3, '\0');
  img.bytes = h + toc + data;
  return img;
}

Image make(const benchmark::State& state) {
  return image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}

void BM_ContainerLoad(benchmark::State& state) {
  const Image img = make(state);
  CoreHndl<CorePool> pool(new CorePool());
  for (auto _ : state) {
    CoreFsys fs(pool);
    const bool ok = fs.load(CoreStrg("0"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false,
                            reinterpret_cast<const uint8_t*>(img.bytes.data()),
                            static_cast<int32_t>(img.bytes.size()), true);
    if (!ok) state.SkipWithError("container did not load");
    benchmark::DoNotOptimize(fs.count());
  }
  state.SetBytesProcessed(state.iterations() * img.plain);
}

void BM_RawSnappy(benchmark::State& state) {
  const Image img = make(state);
  std::string out(static_cast<std::size_t>(state.range(1)), '\0');
  for (auto _ : state) {
    for (const std::string& z : img.stored) {
      snappy::RawUncompress(z.data(), z.size(), out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * img.plain);
}

}  // namespace

// {entries, bytes per entry, checksum kind}. The CRC-32 of the format is
// computed bit by bit, so kind 1 shows its cost and kind 0 the rest.
BENCHMARK(BM_ContainerLoad)
    ->Args({16, 65536, 1})
    ->Args({16, 65536, 0})
    ->Args({4, 1 << 20, 1})
    ->Args({4, 1 << 20, 0})
    ->Args({256, 4096, 0});
BENCHMARK(BM_RawSnappy)->Args({16, 65536, 0})->Args({4, 1 << 20, 0})->Args({256, 4096, 0});
