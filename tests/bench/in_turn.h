// A figure and its anchor taken in turn, one right after the other in the
// same loop, so that a change in the machine's load falls on both alike. Each
// pair gives one ratio (figure / anchor, taken a moment apart); the benchmark
// reports the median of those ratios, the medians of the figure and the
// anchor for reading, and how far the ratio could move in another run: half
// the width of the median's 95 % confidence band (from the order of the
// pairs' ratios, which needs no assumption about their spread), in percent of
// the ratio.
//
// A pair's ratio, not the ratio of two medians: on a shared machine the load
// changes from one take to the next, and only a figure and an anchor taken a
// moment apart see the same load. The first pairs a benchmark takes are left
// out (a fresh process or device pays once for what every later take finds
// ready), and the order alternates, figure first and then anchor first, so
// that neither always runs in the other's wake.
//
// A pair that runs inside this process alone (a paint and a copy, a
// registry read and its statement) is timed by this thread's CPU time, so
// that the time spent waiting for a core on a shared machine counts for
// neither; a pair that waits for other processes is timed by the wall clock.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace bench {

class InTurn {
  public:
    enum Timing { WallClock, ThreadCpu };
    // `warmUp`: the first pairs that are taken but not counted.
    explicit InTurn(Timing timing = WallClock, int warmUp = 1) : timing_(timing), warmUp_(warmUp) {}

    // Times `batch` calls of `figure` and `batch` calls of `anchor`, in
    // alternating order; the iteration's time (manual time) is the figure's.
    template <typename Figure, typename Anchor>
    bool Take(benchmark::State& state, int batch, Figure figure, Anchor anchor) {
        bool anchorFirst = FigureSecondNext();
        double figureSeconds = 0, anchorSeconds = 0;
        if (anchorFirst && !Time(batch, anchor, &anchorSeconds))
            return false;
        if (!Time(batch, figure, &figureSeconds))
            return false;
        if (!anchorFirst && !Time(batch, anchor, &anchorSeconds))
            return false;
        state.SetIterationTime(figureSeconds);
        Add(figureSeconds / batch, anchorSeconds / batch);
        return true;
    }

    // One pair of calls that time themselves: each returns its seconds, or a
    // negative figure when it failed, which ends the run with the reason.
    template <typename Figure, typename Anchor>
    bool TakeTimed(benchmark::State& state, Figure figure, Anchor anchor, const char* figureFailed,
                   const char* anchorFailed) {
        bool anchorFirst = FigureSecondNext();
        double anchorSeconds = anchorFirst ? anchor() : 0;
        double figureSeconds = figure();
        if (!anchorFirst)
            anchorSeconds = anchor();
        if (figureSeconds < 0 || anchorSeconds < 0) {
            state.SkipWithError(figureSeconds < 0 ? figureFailed : anchorFailed);
            return false;
        }
        state.SetIterationTime(figureSeconds);
        Add(figureSeconds, anchorSeconds);
        return true;
    }

    // For a caller that times its pairs itself: whether this pair should take
    // its anchor first (it alternates from one pair to the next).
    bool FigureSecondNext() { return order_++ % 2 == 1; }

    // One pair timed by the caller, in seconds.
    void Add(double figureSeconds, double anchorSeconds) {
        if (skipped_ < warmUp_) {
            skipped_++;
            return;
        }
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
        std::sort(ratios.begin(), ratios.end());
        double ratio = Median(ratios);
        double spread = 0;
        if (ratio > 0) {
            // The median's band: the pairs' ratios at ranks n/2 -+ 0.98 sqrt(n).
            double n = double(ratios.size()), half = 0.98 * std::sqrt(n);
            size_t low = size_t(std::max(0.0, std::floor((n - 1) / 2 - half)));
            size_t high = size_t(std::min(n - 1, std::ceil((n - 1) / 2 + half)));
            spread = 100 * (ratios[high] - ratios[low]) / 2 / ratio;
        }
        state.counters["figure"] = Median(figures_) * unitsPerSecond;
        state.counters["anchor"] = Median(anchors_) * unitsPerSecond;
        state.counters["ratio"] = ratio;
        state.counters["spread"] = spread;
        state.counters["pairs"] = double(figures_.size());
    }

  private:
    // Seconds on the pair's clock.
    double Now() const {
        timespec now{};
        clock_gettime(timing_ == ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    }

    template <typename Call> bool Time(int batch, Call call, double* seconds) const {
        double begin = Now();
        for (int i = 0; i < batch; i++)
            if (!call())
                return false;
        *seconds = Now() - begin;
        return true;
    }

    static double Median(std::vector<double> values) {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    Timing timing_;
    int warmUp_;
    int skipped_ = 0;
    unsigned order_ = 0;
    std::vector<double> figures_, anchors_;
};

} // namespace bench
