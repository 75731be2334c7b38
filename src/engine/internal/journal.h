// The data file's redo journal: every change of a data file's slots (a record added, rewritten
// or released) is first appended to the journal N.JNL and committed there, and only then
// written into its place in N.DAT. A write into the place may be torn in any way (a power loss
// keeps any subset of its sectors, a kill stops a copy into the mapping half way); the journal
// holds it whole, and the next open writes every whole entry into its place again before
// anything reads the file. A record is therefore found in the form it had before the change or
// in the new one, never in a mix. The engine never looks inside the bytes it journals.
//
// Only data slots go through the journal. The index and the key headers need none: the first
// change after a clean state commits the UpdateMark before anything else is written, and a
// marked file is rebuilt from its records at the next start. The DataHeader is written only
// while the mark is set (a torn header still says "marked"), and the clean mark itself is a
// one-byte write after a commit of everything it vouches for.
//
// N.JNL is grown once to its full size (kJournalSize) and from then on overwritten in place,
// never cut: an entry's commit then changes no size and no block map, only the bytes of its
// page. Entries are told from those an earlier round left behind by the round they carry.
//   offset  size  field
//        0   512  head of the even rounds
//      512   512  head of the odd rounds
//     1024     n  entries of the current round, one after the other
// A head (the rest of its 512 bytes zero):
//        0     4  magic "TRJ2"
//        4     4  zero
//        8     8  round (little-endian, > 0)
//       16     8  check: 64-bit FNV-1a over bytes 0..15
// The current round is the higher of the two heads that check. A head is written only when no
// entry is pending (every entry of the round before is durable in place): at the journal's
// making (round 1, into a file of zeros) and whenever the journal is emptied (a close, a room
// that is full, the replay at open). So the current round holds no entry when an open makes
// its first change. A head goes into the other head's place and is committed there, so the
// head of the round before stays whole beside it; a head torn by a power loss leaves that
// round current, whose entries are all in place already and replay to the same bytes.
// An entry:
//        0     4  magic "TRJF" (written) or "TRJE" (written before, still replayed)
//        4     4  length n of the bytes (little-endian, at most 65536)
//        8     8  offset in the data file where they go (little-endian, > 0: slot 0 is the
//                 header, never journaled)
//       16     8  round
//       24     8  check over bytes 0..23 and the bytes that follow: TRJE 64-bit FNV-1a;
//                 TRJF the word check, 8 bytes per step instead of one (journal.cc: two
//                 lanes of 64-bit words xored in, multiplied by the FNV prime, folded)
//       32     n  the bytes
// The first entry that does not check, has another magic or another round ends the round's
// entries: a power loss may leave a torn last entry over an entry of an earlier round or over
// zeros (the write in place had not begun, since it follows the entry's commit), and behind it
// entries of earlier rounds, which a round never shared with them keeps out. New entries of a
// round are written only after the commit of its head, so none of them is taken for an
// earlier round's. Replaying is idempotent: a power loss during the replay leaves a journal
// that the next open replays again.
// The first layout (magic "TRJ1" at offset 0: entries of 24 bytes of head, magic, length,
// offset and check as above without the round, cut to 0 bytes when emptied) is still replayed
// at open; the journal is then made again in this layout on the first change.
//
// The journal is made on the first change of an open (its name committed before the first
// entry relies on it), stays in the directory with no entry pending when the FileBlock closes,
// and is
// removed by MakeFileBlock with the other files of the name. FileBlocks shared by several
// stations and the new pair that a rebuild builds beside the old one write in place directly,
// and so do the appends held back by SetWriteBehind (a bulk mode the application does not
// use: a kill already loses what it holds, and the UpdateMark it sets rebuilds the rest).
//
// The span undo of stations that share the files (N.UND), with or without the update log: a
// station that holds the write lock makes a run of changes (a record and then its keys) that
// the others must see whole or not at all. Before each write into the data or index file it appends
// the bytes the write replaces; when it gives the lock up, after its changes are published, it cuts
// the file to 0 bytes. A station that takes the write lock and finds records there knows that the
// last holder died inside its run: it writes the saved bytes back, newest first, so that the files
// are as they were when that run began, reloads every header and page, and empties the file.
// Records, from offset 0: magic "TRU1", 4 bytes which file (0 data, 1 index), 8 bytes offset,
// 4 bytes length n, then the n old bytes (little-endian); an incomplete last record ends the
// list (its write had not begun). Bytes beyond the end of the file are not saved: a file that
// grew keeps its new tail, which no header counts once the run is undone. The span undo
// stands against a station's death (a kill); a power loss ends every station, and the next
// open finds the UpdateMark of the run set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/internal/fileblock.h"

namespace tres::engine {

constexpr int kJournalEntryHeader = 32;
constexpr int64_t kJournalHeadSize = 512;
constexpr int64_t kJournalEntriesAt = 2 * kJournalHeadSize;
// The room for a round's entries: an entry that does not fit ends the round (after a commit of
// the data file) and starts the next at kJournalEntriesAt.
constexpr int64_t kJournalLimit = 256 << 10;
constexpr int64_t kJournalSize = kJournalEntriesAt + kJournalLimit;

// Writes n bytes at offset of the data file through the journal when fb journals, else in
// place directly. Statuses as FWriteAt's.
bool JournaledDataWrite(FileBlock& fb, int64_t offset, const void* buf, size_t n);
// Commits the data file and empties the journal (nothing to do when it is empty).
bool JournalClear(FileBlock& fb);
// Before the data file's header is read at open: the whole entries of the journal of the data
// file (open in data) written into their places, the data file committed and the journal
// emptied. A read-only open finds a journal with entries refused as a file to rebuild
// (10010). True when nothing was pending or the replay succeeded. jnl is closed again: the
// first change opens the journal for its entries.
bool JournalRecover(FileEntry& data, FileEntry& jnl, bool readOnly);
// The same for a data file by its file name, not open elsewhere (the rebuild, before it reads
// the old file).
bool RecoverJournalOf(const std::string& dataName);
// Writes back what the span undo holds (a dead station's run), newest first; *undone tells
// whether there was anything. Opens (or makes) N.UND on the first call.
bool UndoDeadSpan(FileBlock& fb, bool* undone);
// Ends the own run: the span undo emptied.
bool EndSpan(FileBlock& fb);
// At an open that no other station shares: a run left by a dead station is undone as at a
// lock, and N.UND removed (its records belong to these files only). Also removed by
// MakeFileBlock, and by the rebuild, which takes the files as the dead station left them.
bool UndoDeadSpanAtOpen(FileBlock& fb);
// Whole entries of the current round in a journal's bytes (either layout), and the offset
// where they end (for isamtool).
int JournalEntries(const std::string& bytes, int64_t* used = nullptr);

}  // namespace tres::engine
