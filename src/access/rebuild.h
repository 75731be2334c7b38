// Pack and rebuild of one FileBlock (N is its name without extension):
//
//   N.DAT   the data file: read slot by slot, and only replaced once its successor is complete
//   N.IX    the index: replaced together with the data file
//   N$.DAT  the new data file, built beside N.DAT with every record in use (renumbered densely)
//   N$.IX   the new index, filled key by key from the new data file
//   N.SAV   left only by an interrupted rebuild of an earlier release, which moved the old data
//           file there: its records are taken in first, and it is removed at the end
//   N.MSG   report of records removed for a duplicated unique key (created on the first one,
//           mode 0600: it holds record dumps)
//
// Order of writes and commits, on which the recovery after a kill or a power loss relies:
//   1. UpdateMark 1 written into N.DAT and committed: from here on every start rebuilds until
//      step 6 has happened, whatever else is on disk.
//   2. N$.DAT and N$.IX made; records copied (then the records an import hands in); keys
//      entered. Nothing of them is committed yet:
//      nothing reads them before step 6, and steps 4 and 6 make contents and names durable.
//   3. N.MSG (if a duplicate was removed) committed: the dump of a removed record is on disk
//      before the old file that holds it goes.
//   4. N$ closed: pages, KeyHeaders and the DataHeader (UpdateMark 0) written, both committed.
//   5. N.DIA, a log of the old files, removed and the directory committed.
//   6. N$.IX put in the place of N.IX, directory committed; N$.DAT put in the place of N.DAT,
//      directory committed (each in one step: the names swapped). Between the two N.DAT is the
//      old file with its UpdateMark set, so a start then rebuilds from it; after the second
//      one N.DAT and N.IX are the complete new pair, marked clean.
//   6a. The old files, now N$.IX and N$.DAT, removed (not committed: a crash that keeps them
//      leaves them for the next start, which removes them).
//   7. N.SAV, if there was one, removed and the directory committed.
// A failure before step 6 removes N$.DAT and N$.IX and leaves N.DAT and N.SAV as they were:
// N.DAT stays marked, except that the mark of a clean N.DAT without N.SAV (a Pack) is cleared
// again once N$ is gone, so that a Pack refused for lack of room does not leave a pair that
// every start must rebuild (and, the disk still full, cannot); a kill keeps the mark. A failure
// during steps 6 and 7 leaves a state from which the next start rebuilds again.
// Records present in both N.SAV and N.DAT (the partial copy an earlier release made) are taken
// once: a record of N.DAT byte for byte equal to one of N.SAV is skipped.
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

namespace tres::access {

// Builds key keyNr of a record of the rebuild's record length.
using RebuildKeyCallback = std::function<std::string(const uint8_t* record, int keyNr)>;

// Results in NetIsamOK and NetIsamStatus like every engine operation. The FileBlock must not
// be open. engine::RebuildProgress, when set, is called with the key number (0 while records
// are copied), the records read and written; a callback that leaves NetIsamOK false ends the
// rebuild with 10460. Neither N.DAT nor N.SAV there: 10410.
// appended: whole records (a multiple of recLen bytes, each in use) that the new data file
// takes after the old file's records; they are in N.DAT and N.IX after the switch-over of
// step 6 and, when the rebuild fails or is killed before it, nowhere. Their keys must not
// collide with each other or with the file's (a collision removes one into N.MSG), and they
// are taken as given, in the vault's form: transform does not see them.
void RebuildFileBlock(std::string_view name, uint32_t recLen, uint16_t numKeys,
                      const KeyDescriptorTable& keys, const RebuildKeyCallback& buildKey,
                      const RebuildTransform& transform = {},
                      std::span<const uint8_t> appended = {});

// True when an interrupted rebuild of an earlier release left N.SAV: a start must rebuild
// from it before it trusts N.DAT.
bool RebuildLeftover(std::string_view name);

// Removes N$.DAT and N$.IX where a start found N.DAT sound and clean: what a crash left
// between a switch-over's swap and its removal (the old files, with the records the pack
// dropped), never a pair still being built, since a pack marks N.DAT before it makes N$.
// A file that cannot be removed stays for the next rebuild; the status is left as it was.
void DiscardBesideLeftovers(std::string_view name);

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
// start.
engine::RebuildProgressProc RebuildProgressDisplay();
void ShowLastRebuildProgress();

}  // namespace tres::access
