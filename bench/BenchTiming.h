// What the benchmark programs share for timing: medians of timed runs after an untimed warm-up.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace vx::bench {

// Points HOME and the XDG data and configuration folders into `folder`, so that the program's log and profile of a
// run stay there. Call before the Qt application object exists.
inline void KeepSettingsIn(const QString& folder)
{
    qputenv("HOME", folder.toUtf8());
    qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toUtf8());
}

// A benchmark's failures: the first is said on standard error with the program's name; any fails the run.
class FailureNote {
public:
    explicit FailureNote(const char* program) : m_program(program) {}
    void operator()(const char* what)
    {
        if (!m_failed)
            std::fprintf(stderr, "%s: %s\n", m_program, what);
        m_failed = true;
    }
    bool Any() const { return m_failed; }

private:
    const char* m_program;
    bool m_failed = false;
};

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds of `job`: the median of `runs` timed runs after one warm-up; `prepare` (when given) runs untimed
// before each run.
inline double MedianMs(int runs, const std::function<void()>& job, const std::function<void()>& prepare = {})
{
    std::vector<double> ms;
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up
        if (prepare)
            prepare();
        const auto start = std::chrono::steady_clock::now();
        job();
        if (run > 0)
            ms.push_back(MillisecondsSince(start));
    }
    return Median(ms);
}

// Two jobs timed in turn on every run, so that both see the same load on the machine: the median milliseconds of each
// over `runs` timed runs after one warm-up.
inline std::pair<double, double> MedianPairMs(int runs, const std::function<void()>& first,
                                              const std::function<void()>& second)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int run = 0; run <= runs; ++run) {   // run 0 warms up
        auto start = std::chrono::steady_clock::now();
        first();
        const double firstMs = MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        second();
        if (run > 0) {
            a.push_back(firstMs);
            b.push_back(MillisecondsSince(start));
        }
    }
    return {Median(a), Median(b)};
}

} // namespace vx::bench
