// fuzz_seeds DIR: writes the generated seed inputs of every target as DIR/<target>/seed-NNN,
// the starting corpus of the libFuzzer binaries.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "fuzz_targets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  tres::fuzz::ScratchDir();  // the seeds are made with the engine in the scratch directory
  for (const auto& t : tres::fuzz::Targets()) {
    const std::filesystem::path dir = out / t.name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& seed : t.seeds()) {
      char file[32];
      std::snprintf(file, sizeof file, "seed-%03d", n++);
      std::ofstream(dir / file, std::ios::binary)
          .write(seed.data(), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("%s: %d seeds in %s\n", t.name, n, dir.c_str());
  }
  return 0;
}
