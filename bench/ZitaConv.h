#pragma once
// ZitaConv: zita-convolver 4 as the outside reference of the convolution
// benchmarks: two inputs and two outputs, stereo noise kernels of `taps`
// taps, quantum and smallest partition `block`, the given largest
// partition, its own threads (time it by the process's processor time).
// second() runs one second of stereo 48 kHz noise through it in blocks.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <time.h>
#include <zita-convolver.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Signals.h"

// zitatasks: the ids of this process's threads.
inline std::set<long> zitatasks() {
  std::set<long> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
    closedir(d);
  }
  return ids;
}

// zitaasleep: thread `id` sleeps (or is gone).
inline bool zitaasleep(long id) {
  std::ifstream f("/proc/self/task/" + std::to_string(id) + "/stat");
  std::string s;
  if (!std::getline(f, s)) return true;
  const std::size_t close = s.rfind(')');
  return close == std::string::npos || close + 2 >= s.size() || s[close + 2] == 'S';
}

// zitastart: starts the convolver's threads and waits until each has begun
// to wait for work. A level thread marks itself running only when it first
// runs, and a stop asked before that is lost: the thread then waits for
// work for ever and the stop is never reported. A thread that has not gone
// to sleep within a few seconds is no longer waited for.
inline void zitastart(Convproc& c, int priority = 0, int policy = 0) {
  const std::set<long> before = zitatasks();
  c.start_process(priority, policy);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (long id : zitatasks()) {
    if (before.count(id) != 0) continue;
    while (!zitaasleep(id) && std::chrono::steady_clock::now() < until) {
      timespec ts{0, 200000};
      nanosleep(&ts, nullptr);
    }
  }
}

// zitastop: stops the convolver's threads and waits until they have stopped
// before its buffers go: cleanup while a thread still runs frees what that
// thread reads.
inline void zitastop(Convproc& c) {
  c.stop_process();
  while (!c.check_stop()) {
    timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  c.cleanup();
}

struct ZitaConv {
  static constexpr int32_t kRate = 48000;
  Convproc c;
  std::vector<double> l, r;
  int32_t block;

  ZitaConv(int32_t taps, int32_t b, int32_t maxpart)
      : l(testsig::noise(kRate, 1)), r(testsig::noise(kRate, 2)), block(b) {
    const auto K = static_cast<unsigned int>(taps);
    c.configure(2, 2, K, static_cast<unsigned int>(b), static_cast<unsigned int>(b), static_cast<unsigned int>(maxpart),
                0.0f);
    const auto kl = testsig::noise<float>(K, 10, 0.01), kr = testsig::noise<float>(K, 11, 0.01);
    c.impdata_create(0, 0, 1, const_cast<float*>(kl.data()), 0, taps);
    c.impdata_create(1, 1, 1, const_cast<float*>(kr.data()), 0, taps);
    zitastart(c);
  }
  ~ZitaConv() { zitastop(c); }
  ZitaConv(const ZitaConv&) = delete;
  ZitaConv& operator=(const ZitaConv&) = delete;

  void second() {
    for (int32_t at = 0; at + block <= kRate; at += block) {
      float* a = c.inpdata(0);
      float* b = c.inpdata(1);
      for (int32_t i = 0; i < block; ++i) {
        a[i] = static_cast<float>(l[static_cast<size_t>(at + i)]);
        b[i] = static_cast<float>(r[static_cast<size_t>(at + i)]);
      }
      c.process(true);
      benchmark::DoNotOptimize(c.outdata(0));
      benchmark::DoNotOptimize(c.outdata(1));
    }
  }
};
