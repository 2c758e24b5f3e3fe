// A figure and its anchor taken in turn, one after the other in the same
// loop, so that a change in the machine's load falls on both alike. Each
// iteration times a batch of the figure's calls and then a batch of the
// anchor's; the benchmark reports the medians of each per call, the ratio of
// the medians and its spread: the takes are cut into eight runs of
// consecutive takes, each run gives its own ratio of medians, and half the
// range of those ratios, in percent of the whole ratio, tells how far the
// ratio moves while the machine's load changes.
//
// A pair that runs inside this process alone (a paint and a copy, a
// registry read and its statement) is timed by this thread's CPU time, so
// that the time spent waiting for a core on a shared machine counts for
// neither; a pair that waits for other processes is timed by the wall clock.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace bench {

class InTurn {
  public:
    enum Timing { WallClock, ThreadCpu };
    explicit InTurn(Timing timing = WallClock) : timing_(timing) {}

    // Times `batch` calls of `figure`, then `batch` calls of `anchor`; the
    // iteration's time (manual time) is the figure's.
    template <typename Figure, typename Anchor>
    bool Take(benchmark::State& state, int batch, Figure figure, Anchor anchor) {
        double begin = Now();
        for (int i = 0; i < batch; i++)
            if (!figure())
                return false;
        double middle = Now();
        for (int i = 0; i < batch; i++)
            if (!anchor())
                return false;
        double end = Now();
        state.SetIterationTime(middle - begin);
        Add((middle - begin) / batch, (end - middle) / batch);
        return true;
    }

    // One pair timed by the caller, in seconds.
    void Add(double figureSeconds, double anchorSeconds) {
        figures_.push_back(figureSeconds);
        anchors_.push_back(anchorSeconds);
    }

    // Counters "figure" and "anchor" in `unitsPerSecond` (1e3: ms, 1e6: us),
    // "ratio", "spread" (percent) and "pairs".
    void Report(benchmark::State& state, double unitsPerSecond) const {
        double figure = Quantile(figures_, 0.5), anchor = Quantile(anchors_, 0.5);
        double ratio = anchor > 0 ? figure / anchor : 0;
        size_t runs = std::min<size_t>(8, figures_.size());
        double lowest = ratio, highest = ratio;
        for (size_t run = 0; run < runs; run++) {
            size_t from = run * figures_.size() / runs, to = (run + 1) * figures_.size() / runs;
            std::vector<double> f(figures_.begin() + from, figures_.begin() + to);
            std::vector<double> a(anchors_.begin() + from, anchors_.begin() + to);
            double runAnchor = Quantile(a, 0.5);
            if (runAnchor <= 0)
                continue;
            lowest = std::min(lowest, Quantile(f, 0.5) / runAnchor);
            highest = std::max(highest, Quantile(f, 0.5) / runAnchor);
        }
        state.counters["figure"] = figure * unitsPerSecond;
        state.counters["anchor"] = anchor * unitsPerSecond;
        state.counters["ratio"] = ratio;
        state.counters["spread"] = ratio > 0 ? 100 * (highest - lowest) / 2 / ratio : 0;
        state.counters["pairs"] = double(figures_.size());
    }

  private:
    // Seconds on the pair's clock.
    double Now() const {
        timespec now{};
        clock_gettime(timing_ == ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    static double Quantile(std::vector<double> values, double q) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[size_t(q * double(values.size() - 1) + 0.5)];
    }

    Timing timing_;
    std::vector<double> figures_, anchors_;
};

} // namespace bench
