// Rebuild of a FileBlock (N is its name without extension): every record in use of its data
// file copied into a new pair built beside it, every key built afresh, then the new pair put
// in place of the old one.
//
//   N.DAT   the data file: read slot by slot, and only replaced once its successor is complete
//   N.IX    the index: replaced together with the data file
//   N$.DAT  the new data file, built beside N.DAT with every record in use, in the order of key
//           1 (records of equal keys in the order read): slot i holds the i-th record of the
//           index, so that a walk of key 1 reads the data file front to back. Every record is
//           renumbered (RefNrs say nothing after a rebuild; nothing stored keeps one)
//   N$.IX   the new index, filled key by key from the new data file
//   N.SAV   left only by an interrupted rebuild of an earlier release, which moved the old data
//           file there: its records are taken in first, and it is removed at the end
//   N.UND   a dead station's saved bytes: removed, the run is rebuilt as it stands
//
// Order of writes and commits, on which the recovery after a kill or a power loss relies:
//   0. The journal of N.DAT replayed into it (record writes a crash cut short completed).
//   1. UpdateMark 1 written into N.DAT and committed: from here on every start rebuilds until
//      step 6 has happened, whatever else is on disk.
//   2. N$.DAT and N$.IX made; the records read in (then the records an import hands in), each
//      one's keys and place kept in memory; put in the order of key 1 and written to N$.DAT in
//      that order (read again from the old file: in one go where they lay side by side); keys
//      entered. Nothing of them is committed yet: nothing reads them before step 6, and steps
//      4 and 6 make contents and names durable.
//   3. The caller's report of removed duplicates (RebuildDuplicates::Commit) made durable: the
//      dump of a removed record is on disk before the old file that holds it goes.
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
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/netisam.h"

namespace tres::engine {

// Where the records removed for a duplicated unique key go: the caller keeps the report and
// its layout. Each call answers 0 or the status the rebuild then ends with.
class RebuildDuplicates {
 public:
  virtual ~RebuildDuplicates() = default;
  // The record, of recLen bytes, removed because its key keyNr (key) is another's already.
  virtual uint16_t Write(int keyNr, std::string_view key, const uint8_t* record,
                         uint32_t recLen) = 0;
  // Step 3: what Write was given made durable.
  virtual uint16_t Commit() = 0;
  // A failed rebuild: released without a commit.
  virtual void Close() = 0;
};

struct RebuildCalls {
  // Key keyNr (1 .. numKeys) of a record of recLen bytes.
  std::function<std::string(const uint8_t* record, int keyNr)> buildKey;
  // When set, applied to every record of the old file as it goes to the new one (and to the
  // dump of one removed for a duplicate key 1); the keys are built from the record as read, so
  // it must leave the bytes they are built from as they are.
  std::function<void(uint8_t* record)> transform;
  // Whole records (a multiple of recLen bytes, each in use) that the new data file takes with
  // the old file's records (read after them, then put in key order with them; of equal unique
  // keys the old file's stays): in N.DAT and N.IX after the switch-over of step 6 and, when
  // the rebuild fails or is killed before it, nowhere. Their keys must not collide with each
  // other or with the file's (a collision removes one as a duplicate), and they are taken as
  // given: transform does not see them.
  std::span<const uint8_t> appended;
};

// The FileBlock must not be open; keys holds at least numKeys descriptions. Results in
// NetIsamOK and NetIsamStatus, the status also returned. RebuildProgress, when set, is called
// with the key number (0 while records are copied), the records read and written; a callback
// that leaves NetIsamOK false ends the rebuild with 10460. Neither N.DAT nor N.SAV there:
// 10410.
uint16_t RebuildFileBlock(std::string_view name, uint32_t recLen, uint16_t numKeys,
                          std::span<const KeyDescription> keys, const RebuildCalls& calls,
                          RebuildDuplicates& duplicates);

// True when an interrupted rebuild of an earlier release left N.SAV: a start must rebuild
// from it before it trusts N.DAT.
bool RebuildLeftover(std::string_view name);

// Removes N$.DAT and N$.IX where a start found N.DAT sound and clean: what a crash left
// between a switch-over's swap and its removal (the old files, with the records the rebuild
// dropped), never a pair still being built, since a rebuild marks N.DAT before it makes N$.
// A file that cannot be removed stays for the next rebuild; the status is left as it was.
void DiscardBesideLeftovers(std::string_view name);

}  // namespace tres::engine
