// The fuzz entry points and their generated seed inputs. Each entry point is one
// LLVMFuzzerTestOneInput (libfuzzer_main.cc binds one of them per fuzzer binary); the smoke
// test runs all of them over the seeds, the regression inputs and mutations of both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tres::fuzz {

// Data and index file bytes at open, then the operations of a program on the FileBlock.
int EngineFilesOne(const uint8_t* data, size_t size);
std::vector<std::string> EngineFilesSeeds();
// Settings file bytes: the decoder, LoadConfig, and the screens that show the settings.
int SettingsOne(const uint8_t* data, size_t size);
std::vector<std::string> SettingsSeeds();
// Help file bytes: the parser and the help window drawing and following what it parsed.
int HelpFileOne(const uint8_t* data, size_t size);
std::vector<std::string> HelpFileSeeds();
// DiaFile bytes at open beside sound data and index files, in every open mode.
int DiaFileOne(const uint8_t* data, size_t size);
std::vector<std::string> DiaFileSeeds();

// Import file bytes: PlanImport, and the export of what it accepts planned again.
int ImportFileOne(const uint8_t* data, size_t size);
std::vector<std::string> ImportFileSeeds();

struct Target {
  const char* name;  // also the directory of its regression inputs
  int (*one)(const uint8_t*, size_t);
  std::vector<std::string> (*seeds)();
};
std::span<const Target> Targets();

}  // namespace tres::fuzz
