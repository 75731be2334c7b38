// Pack and rebuild of one FileBlock (N is its name without extension): the engine's rebuild
// (engine/rebuild.h, which tells the files and the order of writes a crash relies on), with
// the records it removes for a duplicated unique key reported in N.MSG (created on the first
// one, mode 0600: it holds record dumps; made durable before the old files go) and its
// progress shown on the MessageLine.
//
// N.MSG, one block per removed record, every line ended by CR LF:
//   "Key " + key string
//   "with Number " + key number + " duplicate!"
//   "Dump follows"
//   the record's RecLen bytes exactly as stored, then CR LF
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "access/record_file.h"
#include "platform/files.h"
#include "ui/context.h"

namespace tres::access {

// Builds key keyNr of a record of the rebuild's record length.
using RebuildKeyCallback = std::function<std::string(const uint8_t* record, int keyNr)>;

// engine::RebuildFileBlock with N.MSG, made through files, as the report of removed duplicates
// (a failure to write it ends the rebuild with 9500 + the run-time I/O result). Results in
// NetIsamOK and NetIsamStatus like every engine operation, the status also returned. appended:
// whole records in the vault's form that the new data file takes with the old file's (in key order
// with them), all of them with the switch-over or none (engine::RebuildCalls).
uint16_t RebuildFileBlock(platform::FileSystem& files, std::string_view name, uint32_t recLen,
                          uint16_t numKeys, const KeyDescriptorTable& keys,
                          const RebuildKeyCallback& buildKey,
                          const RebuildTransform& transform = {},
                          std::span<const uint8_t> appended = {});

// The MessageLine text of one progress call:
// "Working on key --> " + key (2) + "   records read --> " + read (6) + "   written --> "
// + written (6), numbers left-aligned in their columns, the whole cut to 80 characters.
std::string RebuildProgressText(int keyNr, int32_t read, int32_t written);

// The progress display of Pack and of the rebuild at open, for engine::RebuildProgress: the
// text above on the MessageLine, put on the terminal at once when the key number changes and
// then at the refresh rate of platform/progress.h. The calls in between (one per record) cost
// a read of the clock, not a message. The last state of a key number is shown before the next
// key number's first (the copy phase's final counts), and ShowLastRebuildProgress shows the
// rebuild's very last, so that what stays on the terminal is the truth, not a count from the
// start. Both show on the context's message line.
engine::RebuildProgressProc RebuildProgressDisplay(const ui::Context& ctx);
void ShowLastRebuildProgress(const ui::Context& ctx);

}  // namespace tres::access
