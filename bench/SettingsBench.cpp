// Settings load: INI settings files of a few MB, each loaded and every value
// in it looked up once, in a scattered order as readers of a settings file
// do. Two shapes: 100,000 sections of two keys, and one section of 100,000
// keys. Target for each: well under a second of CPU for the load and the
// lookups together (0.5 s); the summary table says which were met and the
// program exits non-zero when one is missed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "platform/Files.h"
#include "qelDataStorage.h"

namespace {

constexpr int kCount = 100000;
constexpr double kTargetCpu = 0.5;

// The n-th of kCount in a scattered order (7919 is prime, so every one comes
// once).
int Scattered(int i) {
    return static_cast<int>((static_cast<long long>(i) * 7919) % kCount);
}

struct TShape {
    const char* measure;
    std::string text;
    // Reads value n and says whether it is the one written.
    bool (*lookup)(TqelDataStorage&, int n);
};

std::string ManySections() {
    std::string text;
    for (int i = 0; i < kCount; ++i)
        text += "[QELSettings/Section" + std::to_string(i) + "]\r\nID=" + std::to_string(i) +
                "\r\nValue=v" + std::to_string(i) + "\r\n\r\n";
    return text;
}

std::string ManyKeys() {
    std::string text = "[QELSettings/Keys]\r\n";
    for (int i = 0; i < kCount; ++i)
        text += "Key" + std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
    return text;
}

struct TResult {
    double cpu = 0, wall = 0;  // seconds
    long found = 0;
};

TResult Run(const std::string& file, const TShape& shape) {
    TResult r;
    const int64_t cpu0 = bench::Nanos(CLOCK_PROCESS_CPUTIME_ID);
    const int64_t wall0 = bench::Nanos(CLOCK_MONOTONIC);
    {
        TqelDataStorage storage;
        storage.SetStorageType(TqelDataStorage::stINI);
        storage.SetStorageName(file);
        for (int i = 0; i < kCount; ++i) r.found += shape.lookup(storage, Scattered(i));
    }
    r.cpu = static_cast<double>(bench::Nanos(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / 1e9;
    r.wall = static_cast<double>(bench::Nanos(CLOCK_MONOTONIC) - wall0) / 1e9;
    return r;
}

}  // namespace

int main() {
    char folder[] = "/tmp/settings-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return 2;
    const std::string file = std::string(folder) + "/big.ini";

    const TShape shapes[] = {
        {"INI 100,000 sections", ManySections(),
         [](TqelDataStorage& s, int n) {
             return s.ReadString("QELSettings/Section" + std::to_string(n), "Value") ==
                    "v" + std::to_string(n);
         }},
        {"INI one section of 100,000 keys", ManyKeys(),
         [](TqelDataStorage& s, int n) {
             // Asked in another letter case, as the file's readers may.
             return s.ReadString("qelsettings/keys", "KEY" + std::to_string(n)) ==
                    "v" + std::to_string(n);
         }},
    };

    bench::TSummary summary;
    std::printf("  %-44s %10s %10s %10s %10s   (load + lookups)\n", "measure", "file bytes",
                "CPU s", "wall s", "values");
    for (const TShape& shape : shapes) {
        if (!platform::WriteFileAtomic(file, shape.text)) return 2;
        const TResult r = Run(file, shape);
        std::printf("  %-44s %10zu %10.3f %10.3f %10ld\n", shape.measure, shape.text.size(), r.cpu,
                    r.wall, r.found);
        summary.Add(std::string(shape.measure) + " (s CPU)", bench::Fmt("%.3f", r.cpu), "-", "-",
                    bench::Fmt("<= %.2f s CPU, all found", kTargetCpu),
                    r.cpu <= kTargetCpu && r.found == kCount);
    }
    ::unlink(file.c_str());
    ::rmdir(folder);
    return summary.Print() ? 0 : 1;
}
