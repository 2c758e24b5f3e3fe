// A figure and its anchor taken in turn, one after the other in the same
// loop, so that a change in the machine's load falls on both alike. Each
// iteration times a batch of the figure's calls and then a batch of the
// anchor's; the benchmark reports the medians of each per call, the ratio of
// the medians and the spread of the per-iteration ratios (the distance
// between their first and third quartiles, in percent of their median),
// which tells how far the ratio can be trusted.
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
        std::vector<double> ratios;
        for (size_t i = 0; i < figures_.size(); i++)
            if (anchors_[i] > 0)
                ratios.push_back(figures_[i] / anchors_[i]);
        double figure = Quantile(figures_, 0.5), anchor = Quantile(anchors_, 0.5);
        double middle = Quantile(ratios, 0.5);
        state.counters["figure"] = figure * unitsPerSecond;
        state.counters["anchor"] = anchor * unitsPerSecond;
        state.counters["ratio"] = anchor > 0 ? figure / anchor : 0;
        state.counters["spread"] =
            middle > 0 ? 100 * (Quantile(ratios, 0.75) - Quantile(ratios, 0.25)) / middle : 0;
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
