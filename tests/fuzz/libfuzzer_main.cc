// One libFuzzer binary per target: TRES_FUZZ_ENTRY names the entry point of fuzz_targets.h.
//
// The entry points work in a scratch directory that becomes the current directory, so the
// command line is made independent of it first: corpus directories, input files and the
// path flags become absolute, and crash files go to the directory the fuzzer was started in
// unless -artifact_prefix says otherwise.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"

namespace {

std::string Absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  bool prefixGiven = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && a[0] != '-') {
      a = Absolute(a);
    } else {
      for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
        const size_t n = std::strlen(flag);
        if (a.compare(0, n, flag) != 0) continue;
        const bool dir = a.back() == '/';
        a = flag + Absolute(a.substr(n)) + (dir ? "/" : "");
        if (std::strcmp(flag, "-artifact_prefix=") == 0) prefixGiven = true;
      }
    }
    args.push_back(a);
  }
  if (!prefixGiven)
    args.insert(args.begin() + 1,
                "-artifact_prefix=" + std::filesystem::current_path().string() + "/");
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
  tres::fuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tres::fuzz::TRES_FUZZ_ENTRY(data, size);
}
