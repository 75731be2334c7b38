/*
 * Keeps the one table of fuzz targets in static storage, so the span that callers iterate stays
 * valid after the return.
 */
#include "fuzz_targets.h"

namespace tres::fuzz {

std::span<const Target> Targets() {
  static const Target kTargets[] = {
      {"engine_files", EngineFilesOne, EngineFilesSeeds}, {"settings", SettingsOne, SettingsSeeds},
      {"help_file", HelpFileOne, HelpFileSeeds},          {"dia_file", DiaFileOne, DiaFileSeeds},
      {"import_file", ImportFileOne, ImportFileSeeds},
  };
  return kTargets;
}

}  // namespace tres::fuzz
