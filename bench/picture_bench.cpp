// The cost of one picture file of the default network (500 nodes, 950 × 650
// pixels) after 3000 instants: drawing it on a PNG image, then compressing
// it as a PNG file, and drawing it annotated. No display needed:
//
//   build/bench/bench_picture_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "display/image.hpp"
#include "display/network_picture.hpp"
#include "kernel/machine.hpp"
#include "lab/overlay.hpp"
#include "sim/init.hpp"
#include "sim/main.hpp"

namespace {

/// The default network after 3000 instants, made once.
const quorvel::node_array& network() {
  static std::unique_ptr<quorvel::node_array> nodes = [] {
    std::vector<std::string> words = {"quorvel", "-nox"};
    quorvel::configure(words);
    quorvel::reset_counters();
    auto made = std::make_unique<quorvel::node_array>(quorvel::parameters.nb_nodes);
    static auto react = quorvel::kernel::make_machine(quorvel::main(*made));
    for (int i = 0; i < 3000; ++i) react();
    return made;
  }();
  return *nodes;
}

void draw(benchmark::State& state) {
  const auto& nodes = network();
  const auto [width, height] = quorvel::network_picture_size();
  quorvel::image picture(width, height, quorvel::image_format::png);
  for (auto _ : state) quorvel::draw_network(picture, nodes, {400.0, 300.0});
}

void compress(benchmark::State& state) {
  const auto& nodes = network();
  const auto [width, height] = quorvel::network_picture_size();
  quorvel::image picture(width, height, quorvel::image_format::png);
  quorvel::draw_network(picture, nodes, {400.0, 300.0});
  std::size_t bytes = 0;
  for (auto _ : state) bytes = picture.encoded().size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void draw_annotated(benchmark::State& state) {
  const auto& nodes = network();
  const auto [width, height] = quorvel::lab::overlaid_picture_size();
  quorvel::image picture(width, height, quorvel::image_format::png);
  const quorvel::lab::overlay_notes notes;
  for (auto _ : state) quorvel::lab::draw_overlaid(picture, nodes, {400.0, 300.0}, notes, 3000);
}

}  // namespace

BENCHMARK(draw)->Unit(benchmark::kMillisecond);
BENCHMARK(compress)->Unit(benchmark::kMillisecond);
BENCHMARK(draw_annotated)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
