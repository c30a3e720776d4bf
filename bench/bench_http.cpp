// The web server's own work per request, without the network: normalising a
// request path, answering a Range header, and making the /metrics and JSON
// texts of one sample (made once per sample, however many scrapes).
//
// "bench_http --serve PICTURE PORT" runs the web server instead, as the
// monitor runs it, serving PICTURE as the light picture on PORT (0: any) until
// SIGINT or SIGTERM. It prints "port N" and "pid N" when it listens, for
// bench/compare-http.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "monitor/publish/HttpPages.h"
#include "monitor/publish/HttpPaths.h"
#include "monitor/publish/HttpServer.h"
#include "monitor/publish/Metrics.h"
#include "readings/ReadingsReport.h"

namespace {

namespace fs = std::filesystem;

cx::tReadingSet Sample() {
    cx::tReadingSet rs;
    rs.sample.time = 46366.5;
    for (int i = 0; i < 10; ++i) {
        rs.sample.T[i] = int16_t(3000 + 100 * i);
        rs.sample.V[i] = int16_t(100 * i);
        rs.sample.F[i] = int16_t(1000 + i);
    }
    for (int i = 0; i < 4; ++i) rs.sample.CPU[i] = int16_t(1000 * i);
    rs.sample.MemUsed = 4000000;
    rs.sample.Clock = 2400000;
    rs.uptime = 3600;
    return rs;
}

void BM_NormaliseRequestPath(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(cx::NormaliseRequestPath("/Pictures/%2e%2e/sub/./cxlight.png"));
    }
}
BENCHMARK(BM_NormaliseRequestPath);

void BM_AnswerRange(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cx::AnswerRange("bytes=100-2000", 6000));
}
BENCHMARK(BM_AnswerRange);

void BM_FormatMetrics(benchmark::State& state) {
    const cx::tReadingSet rs = Sample();
    const cx::tSettings settings;
    for (auto _ : state) benchmark::DoNotOptimize(cx::FormatMetrics(rs, settings));
}
BENCHMARK(BM_FormatMetrics);

// A whole scrape of this machine as the server thread makes it: every hwmon
// sensor, interface and file system read from the kernel, and the process.
void BM_ScrapeThisMachine(benchmark::State& state) {
    const cx::tReadingSet rs = Sample();
    const cx::tSettings settings;
    cx::tLiveMetrics live;
    for (auto _ : state) benchmark::DoNotOptimize(cx::FormatMetrics(rs, settings, &live));
}
BENCHMARK(BM_ScrapeThisMachine);

// The same on the fake machine of the tests (13 temperatures, limits, 3 interfaces).
void BM_ScrapeFleetFixture(benchmark::State& state) {
    const cx::tReadingSet rs = Sample();
    const cx::tSettings settings;
    cx::tLiveMetrics live(std::string(CALORIX_FIXTURES) + "/sysfs/fleet");
    for (auto _ : state) benchmark::DoNotOptimize(cx::FormatMetrics(rs, settings, &live));
}
BENCHMARK(BM_ScrapeFleetFixture);

void BM_FormatReadingsJson(benchmark::State& state) {
    const cx::tReadingSet rs = Sample();
    const cx::tSettings settings;
    for (auto _ : state) benchmark::DoNotOptimize(cx::FormatReadingsJson(rs, settings));
}
BENCHMARK(BM_FormatReadingsJson);

// A host that logs to stderr and draws no charts.
class tBenchHost final : public cx::IHttpHost {
public:
    void LogEvent(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }
    void ReportProblem(std::string_view) override {}
    void OrderChart(cx::tStatsItem, int, tChartDone done) override { done(std::nullopt); }
};

int Serve(const fs::path& picture, int port) {
    // As many connections as the per-address limit lets in, and more.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked in every thread the server starts; sigwait takes them here.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const fs::path folder = fs::absolute(picture).parent_path();
    tBenchHost host;
    cx::tHttpServer server({folder.string() + "/nonexistent-program/", folder.string() + "/"}, host);
    cx::tSettings settings;
    settings.LocalPath = folder.string() + "/";
    settings.Light = picture.filename().string();
    settings.HTTPServerActive = true;
    settings.HTTPServerPort = port;
    server.Reconfigure(settings);
    if (!server.Running()) return 1;
    std::printf("port %d\npid %d\n", server.Port(), int(getpid()));
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--serve") == 0) return Serve(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
