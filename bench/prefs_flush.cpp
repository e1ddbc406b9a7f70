// What one transaction per frame saves: a frame of 1,800 float writes (a level snapshot of 200
// objects, nine floats each) flushed once, against the same writes each flushed on its own.
#include "platform/prefs.h"

#include <benchmark/benchmark.h>

#include <unistd.h>  // Required for: mkdtemp()

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kObjects = 200;
constexpr int kFloatsPerObject = 9;  // position, scale, rotation

// The 1,800 keys (200 x 9, from "snapshot/0/0" to "snapshot/199/8") are built on the first call
// and kept, so the timed loops do not pay for making strings.
const std::vector<std::string>& snapshotKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (int object = 0; object < kObjects; ++object) {
            for (int n = 0; n < kFloatsPerObject; ++n) {
                all.push_back("snapshot/" + std::to_string(object) + "/" + std::to_string(n));
            }
        }
        return all;
    }();
    return keys;
}

// A store in a fresh temporary folder, already holding every key, removed afterwards.
class TempStore {
public:
    TempStore()
    {
        std::string pattern = (fs::temp_directory_path() / "pp-bench-prefs-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
        prefs_ = pp::openSqlitePrefs(dir_ / "prefs.db");
        // Every key is stored and flushed before timing starts, so the first measured frame
        // replaces existing values just as the later ones do.
        for (const std::string& key : snapshotKeys()) {
            prefs_->setFloat(key, 0.0f);
        }
        prefs_->flush();
    }
    ~TempStore()
    {
        // The store is closed before its folder goes, and the error_code overload keeps a failed
        // removal from throwing out of the destructor.
        prefs_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;

    pp::Prefs& prefs() { return *prefs_; }

private:
    fs::path dir_;
    std::unique_ptr<pp::Prefs> prefs_;
};

void BM_OneFlushPerFrame(benchmark::State& state)
{
    TempStore store;
    float value = 0.0f;
    for (auto _ : state) {
        for (const std::string& key : snapshotKeys()) {
            // The running value gives a key a new number each frame: the first key gets 0.25, then
            // 450.25 one frame (1,800 x 0.25) later, so the writes are real changes.
            store.prefs().setFloat(key, value += 0.25f);
        }
        store.prefs().flush();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(snapshotKeys().size()));
}
BENCHMARK(BM_OneFlushPerFrame)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_FlushEveryWrite(benchmark::State& state)
{
    TempStore store;
    float value = 0.0f;
    // One iteration is again a whole frame of 1,800 writes, so its time compares directly with
    // BM_OneFlushPerFrame; the difference is 1,800 flushes against one.
    for (auto _ : state) {
        for (const std::string& key : snapshotKeys()) {
            store.prefs().setFloat(key, value += 0.25f);
            store.prefs().flush();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(snapshotKeys().size()));
}
BENCHMARK(BM_FlushEveryWrite)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The console table as usual, plus the seconds per frame of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregate rows and failed runs are left out, and the iteration check guards the
            // division: 0.6 s over 300 iterations is stored as 0.002 s. The key is the bare
            // function name, without the suffix that MinTime adds to the printed name, so main()
            // can look it up.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                secondsPerFrame[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }

    std::map<std::string, double> secondsPerFrame;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto one = reporter.secondsPerFrame.find("BM_OneFlushPerFrame");
    const auto each = reporter.secondsPerFrame.find("BM_FlushEveryWrite");
    // A filter on the command line can leave either benchmark out. There is then no ratio to
    // print, and the run still counts as a success.
    if (one == reporter.secondsPerFrame.end() || each == reporter.secondsPerFrame.end() ||
        one->second <= 0.0) {
        return 0;
    }
    std::printf("prefs_flush ratio: %.1f\u00d7 (per-write transactions / one flush)\n",
                each->second / one->second);
    return 0;
}
