/*
 * Examines the files of a FileBlock through a FileSystem, opening them for reading only, and puts
 * what it finds into words. VerifyFileBlock works in stages: data header and slots, key headers,
 * each key's tree, then index entries against records. A stage leaves its results in Files, the
 * in-use flags and the entry lists, and the next one builds on them, so the order is fixed and a
 * header too damaged to measure by ends the run. Other faults are collected as text while the
 * checks go on. DumpFileBlock walks the same structures but prints them instead of judging them,
 * and ReadDataFileHeader answers through NetIsamStatus.
 */
#include "engine/inspect.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <sstream>

#include "engine/internal/journal.h"
#include "engine/internal/status.h"
#include "engine/layout.h"
#include "engine/netisam.h"
#include "platform/files.h"

namespace tres::engine {

namespace {

// A read-only file with whole-read helpers; its handle closes it.
class RawFile {
 public:
  // The handle is opened through fs_, so fs_ has to stay declared before file_: members are
  // initialised in the order of their declaration.
  RawFile(platform::FileSystem& fs, const std::string& name)
      : fs_(fs), file_(fs_, fs_.Open(name, platform::kOpenRead)) {
    // A file that did not open keeps the size 0; callers ask Ok() first to tell it from an empty
    // one.
    if (file_.IsOpen()) size_ = fs_.Size(file_.fd());
  }
  bool Ok() const { return file_.IsOpen(); }
  int64_t Size() const { return size_; }
  // A short read counts as a failure, so true means that all n bytes of buf were filled.
  bool Read(int64_t off, void* buf, size_t n) {
    return platform::ReadFully(fs_, file_.fd(), buf, n, off) == static_cast<int64_t>(n);
  }

 private:
  platform::FileSystem& fs_;
  platform::FileHandle file_;
  int64_t size_ = 0;
};

// What the checks need of one key; keyLen is not stored in the file but worked out from PageLen,
// and offset is where the key's page begins within a row.
struct KeyInfo {
  KeyHeader h;
  int keyLen = 0;
  int32_t offset = 0;
  bool valid = false;
};

// Filled in two steps: CheckDataFile sets dh, then ReadKeyHeaders sets keys and rowSize, using
// dh.NumKeys.
struct Files {
  DataHeader dh;
  std::vector<KeyInfo> keys;  // index 0 unused
  // The sum of all keys' page lengths. Row p of the index file holds page p of each key side by
  // side, and row 0 holds the key headers.
  int32_t rowSize = 0;
};

// Walks a free chain; returns the slots in it, reporting problems.
std::vector<int32_t> WalkChain(const std::string& what, int32_t first, int32_t numberFree,
                               int32_t numRec, const std::function<bool(int32_t, int32_t&)>& link,
                               std::vector<std::string>& problems) {
  std::vector<int32_t> chain;
  // Keeps the walk finite: each turn must add a new number from 1 to numRec, so a chain that loops
  // ends at its first repeat.
  std::set<int32_t> seen;
  int32_t cur = first;
  // -1 ends a chain; any other value has to be a slot number.
  while (cur != -1) {
    if (cur < 1 || cur > numRec) {
      problems.push_back(what + ": free chain link " + std::to_string(cur) + " outside 1.." +
                         std::to_string(numRec));
      break;
    }
    if (!seen.insert(cur).second) {
      problems.push_back(what + ": free chain returns to " + std::to_string(cur));
      break;
    }
    chain.push_back(cur);
    int32_t next = 0;
    if (!link(cur, next)) {
      problems.push_back(what + ": free slot " + std::to_string(cur) + " cannot be read");
      break;
    }
    // Link 0 marks a slot in use, so it cannot lead on. The slot itself is already in the chain
    // and is counted below.
    if (next == 0) {
      problems.push_back(what + ": free slot " + std::to_string(cur) + " has link 0");
      break;
    }
    cur = next;
  }
  // Also compared after a broken walk, so one bad link can give two problems. With NumberFree 3
  // and the chain 5, 3, -1 the message says that it holds 2 slots.
  if (static_cast<int32_t>(chain.size()) != numberFree)
    problems.push_back(what + ": free chain holds " + std::to_string(chain.size()) +
                       " slots, NumberFree says " + std::to_string(numberFree));
  return chain;
}

}  // namespace

// Writes two upper-case digits per byte after an "x": the bytes 41 0F become "x410F", and an empty
// key becomes "x". The loop variable is unsigned so that bytes from 80 up do not give a negative
// index.
std::string HexBytes(std::string_view s) {
  static const char* d = "0123456789ABCDEF";
  std::string out = "x";
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

namespace {

// --- data-file checks -------------------------------------------------------------------------

// The DataHeader against the file, the free chain of the data file, and which slots hold a
// record. False when the header is too damaged for any other check.
bool CheckDataFile(RawFile& data, Files& f, std::vector<bool>& inUse, std::vector<std::string>& P) {
  uint8_t hb[kDataHeaderSize];
  if (data.Size() < kDataHeaderSize || !data.Read(0, hb, sizeof hb)) {
    P.push_back("data file shorter than its header");
    return false;
  }
  f.dh = DataHeader::Decode(hb);
  const DataHeader& dh = f.dh;
  if (dh.RecLen < kMinRecLen) P.push_back("RecLen " + std::to_string(dh.RecLen) + " below 21");
  if (dh.NumKeys > kMaxKeys) P.push_back("NrKeys " + std::to_string(dh.NumKeys) + " above 100");
  // OpenFiles refuses a file with this mark as needing a rebuild; here it is one more problem and
  // the checks go on.
  if (dh.UpdateMark != 0) P.push_back("UpdateMark set: the last use ended without close");
  if (dh.NumRec < 0 || dh.NumberFree < 0 || dh.NumberFree > dh.NumRec)
    P.push_back("NumRec " + std::to_string(dh.NumRec) + " / NumberFree " +
                std::to_string(dh.NumberFree) + " inconsistent");
  // RecLen is the stride to every slot and NumKeys sizes the key tables, so nothing further can be
  // located without them. The other faults above do not stop the checks.
  if (dh.RecLen < kMinRecLen || dh.NumKeys > kMaxKeys) return false;
  // Slot 0 is the header, hence the 1 added: NumRec 9 with RecLen 100 needs 1000 bytes. The
  // product is formed in 64 bits because two large header values would overflow 32.
  const int64_t need = (static_cast<int64_t>(dh.NumRec) + 1) * dh.RecLen;
  const bool slotsThere = data.Size() >= need;
  if (!slotsThere)
    P.push_back("data file has " + std::to_string(data.Size()) + " bytes, slots need " +
                std::to_string(need));
  // The link field is the start of a slot, and slot n starts at n * RecLen.
  auto link = [&](int32_t slot, int32_t& next) {
    uint8_t b[kSlotLinkSize];
    if (!data.Read(static_cast<int64_t>(slot) * dh.RecLen, b, sizeof b)) return false;
    next = SlotLink(b);
    return true;
  };
  const std::vector<int32_t> chain =
      WalkChain("data", dh.FirstFree, dh.NumberFree, dh.NumRec, link, P);
  // Every slot is a record (link 0) or in the free chain.
  if (!slotsThere || dh.NumRec < 0) return true;
  // Indexed by slot number, with element 0 for the header slot and never set. Returning before
  // this point leaves the vector empty, which VerifyFileBlock takes as a sign to leave out the
  // comparison with the keys.
  inUse.assign(static_cast<size_t>(dh.NumRec) + 1, false);
  std::vector<bool> free(inUse.size(), false);
  // WalkChain adds a slot only after its range check, so the index stays within the vector.
  for (int32_t c : chain) free[static_cast<size_t>(c)] = true;
  for (int32_t slot = 1; slot <= dh.NumRec; ++slot) {
    int32_t l = 0;
    if (!link(slot, l)) break;
    if (l == 0) {
      inUse[static_cast<size_t>(slot)] = true;
    } else if (!free[static_cast<size_t>(slot)]) {
      P.push_back("data: slot " + std::to_string(slot) + " has link " + std::to_string(l) +
                  " but is not in the free chain");
    }
  }
  return true;
}

// --- key headers ----------------------------------------------------------------------------

// Reads and checks every KeyHeader; false when one is too damaged to go on.
bool ReadKeyHeaders(RawFile& index, Files& f, std::vector<std::string>& P) {
  // Keys are numbered from 1 as in the engine. CheckDataFile has already limited NumKeys to
  // kMaxKeys.
  f.keys.resize(static_cast<size_t>(f.dh.NumKeys + 1));
  int32_t off = 0;
  int32_t rows = 0;
  for (int k = 1; k <= f.dh.NumKeys; ++k) {
    KeyInfo& ki = f.keys[static_cast<size_t>(k)];
    uint8_t kb[kKeyHeaderSize];
    if (!index.Read(off, kb, sizeof kb)) {
      P.push_back("key " + std::to_string(k) + ": header cannot be read");
      return false;
    }
    ki.h = KeyHeader::Decode(kb);
    ki.offset = off;
    // PageLen must be kPageHeaderSize + kMaxEntries * (keyLen + kEntryFixed) for a keyLen from 1
    // to kMaxKeyLen. A wrong length ends the reading, because the place of the next header and the
    // row size both depend on it.
    if (ki.h.PageLen < kPageHeaderSize || (ki.h.PageLen - kPageHeaderSize) % kMaxEntries != 0 ||
        (ki.h.PageLen - kPageHeaderSize) / kMaxEntries - kEntryFixed < 1 ||
        (ki.h.PageLen - kPageHeaderSize) / kMaxEntries - kEntryFixed > kMaxKeyLen) {
      P.push_back("key " + std::to_string(k) + ": PageLen " + std::to_string(ki.h.PageLen) +
                  " invalid");
      return false;
    }
    ki.keyLen = (ki.h.PageLen - kPageHeaderSize) / kMaxEntries - kEntryFixed;
    ki.valid = true;
    // The keys share the rows, so the one with the most pages decides how many rows the file must
    // have.
    rows = std::max(rows, ki.h.NumPages);
    off += ki.h.PageLen;
  }
  f.rowSize = off;
  // Row 0 with the headers comes on top of the page rows: 4 rows of 1000 bytes need a file of
  // 5000. A shorter file is reported but does not stop the run, as TreeCheck tests each key's
  // pages against the size again.
  const int64_t needIx = (static_cast<int64_t>(rows) + 1) * f.rowSize;
  if (index.Size() < needIx)
    P.push_back("index file has " + std::to_string(index.Size()) + " bytes, rows need " +
                std::to_string(needIx));
  return true;
}

// --- tree checks ----------------------------------------------------------------------------

// One key's tree: ordered, all leaves at one depth, page fill, no page reachable twice, every
// page in the tree or in the free chain, EntryCount. Fills the entries in tree order and the
// height.
class TreeCheck {
 public:
  // Keeps references to the index, the key data and both output lists, which must outlive it. The
  // initialisers lean on the declaration order: h_ is taken from ki_, and dups_ from h_.
  TreeCheck(RawFile& index, const Files& f, int k,
            std::vector<std::pair<std::string, int32_t>>& out, std::vector<std::string>& P)
      : index_(index),
        rowSize_(f.rowSize),
        ki_(f.keys[static_cast<size_t>(k)]),
        h_(ki_.h),
        what_("key " + std::to_string(k)),
        dups_(h_.AllowDups != 0),
        out_(out),
        P_(P),
        page_(kMaxPageLen) {}

  // The two early returns leave height as the caller set it.
  void Run(int& height) {
    if (h_.NumPages < 0 || h_.NumberFree < 0 || h_.NumberFree > h_.NumPages) {
      P_.push_back(what_ + ": NumPages / NumberFree inconsistent");
      return;
    }
    // Ties the page count to the real file size before the loop in ReportLostPages runs up to it.
    // rowSize_ cannot be 0, since ReadKeyHeaders accepted at least one page length. A last page
    // that the division still lets through fails when it is read.
    if (h_.NumPages > index_.Size() / rowSize_) {
      // Pages the file cannot hold: nothing below could be read.
      P_.push_back(what_ + ": NumPages " + std::to_string(h_.NumPages) + " beyond the file");
      return;
    }
    std::vector<int32_t> chain = WalkChain(
        what_, h_.FirstFree, h_.NumberFree, h_.NumPages,
        [&](int32_t p, int32_t& next) {
          uint8_t b[kSlotLinkSize];
          if (!index_.Read(PageOffset(p), b, sizeof b)) return false;
          next = SlotLink(b);
          return true;
        },
        P_);
    // The free pages go in before the tree is walked, so that a page which is both free and in the
    // tree is caught by Walk.
    used_.insert(chain.begin(), chain.end());
    // Root 0 is an empty tree. The root has no limits, which a Bound with has false expresses.
    if (h_.Root != 0) Walk(h_.Root, 1, Bound{}, Bound{});
    height = leafDepth_ < 0 ? 0 : leafDepth_;
    // Counts the entries Walk got to, so a subtree given up as damaged also shows up here as a
    // difference.
    if (total_ != h_.EntryCount)
      P_.push_back(what_ + ": tree holds " + std::to_string(total_) + " entries, EntryCount says " +
                   std::to_string(h_.EntryCount));
    ReportLostPages();
  }

 private:
  // One end of the range allowed for a subtree; with has false that side is open. ref matters for
  // keys that allow duplicates, where it orders equal keys.
  struct Bound {
    bool has = false;
    std::string key;
    int32_t ref = 0;
  };

  // Page p lies in row p at the key's offset: with rows of 1000 bytes and offset 300, page 4
  // begins at 4300.
  int64_t PageOffset(int32_t p) const { return static_cast<int64_t>(p) * rowSize_ + ki_.offset; }

  // Strict order of (a) before (b) under the key order.
  bool Less(const Bound& a, const Bound& b) const {
    int c = CompareKeys(reinterpret_cast<const uint8_t*>(a.key.data()), a.key.size(),
                        reinterpret_cast<const uint8_t*>(b.key.data()), b.key.size());
    if (c != 0) return c < 0;
    // With duplicates allowed, equal keys are ordered by their reference number. In a unique key
    // two equal keys are not in order either way, so a duplicate is reported as out of order.
    return dups_ && a.ref < b.ref;
  }

  // The page p at depth (the root is 1) whose entries must lie between lo and hi, and its
  // subtrees.
  void Walk(int32_t p, int depth, const Bound& lo, const Bound& hi) {
    std::string where = what_ + ": page " + std::to_string(p);
    if (p < 1 || p > h_.NumPages) {
      P_.push_back(what_ + ": page number " + std::to_string(p) + " outside 1.." +
                   std::to_string(h_.NumPages));
      return;
    }
    // Limits the recursion on damaged child pointers. The page is not yet in used_ here, so
    // ReportLostPages counts it too unless it turns up elsewhere.
    if (depth > 8) {
      P_.push_back(where + ": tree deeper than 8 levels");
      return;
    }
    // Entered before its subtrees are visited, so a child pointer leading back to an ancestor
    // stops here instead of recursing for ever.
    if (!used_.insert(p).second) {
      P_.push_back(where + ": reached twice (or also free)");
      return;
    }
    if (!index_.Read(PageOffset(p), page_.data(), static_cast<size_t>(h_.PageLen))) {
      P_.push_back(where + ": cannot be read");
      return;
    }
    // page_ is one buffer for all levels, and the calls for the subtrees overwrite it. The loop
    // below still needs this page's entries after they return, hence a copy per level.
    std::vector<uint8_t> copy(page_.begin(), page_.begin() + h_.PageLen);
    PageView v(copy.data(), ki_.keyLen);
    int n = v.Count();
    // Must come before any entry is looked at: a larger Count would lead past the end of the page.
    if (n > kMaxEntries) {
      P_.push_back(where + ": Count " + std::to_string(n) + " above 62");
      return;
    }
    // The root may hold as little as one entry; any other page must have at least kOrder. The page
    // is still walked after the report.
    if (depth == 1 ? n < 1 : n < kOrder)
      P_.push_back(where + ": " + std::to_string(n) + " entries");
    const bool leaf = v.P0() == 0;
    CheckEntries(v, n, leaf, where);
    if (leaf) {
      // The first leaf reached sets the depth the others are measured against, and later serves as
      // the height.
      if (leafDepth_ < 0) leafDepth_ = depth;
      if (leafDepth_ != depth)
        P_.push_back(where + ": leaf at depth " + std::to_string(depth) + ", others at " +
                     std::to_string(leafDepth_));
    }
    // A branch with n entries has n + 1 subtrees. For n = 2 they must lie between lo and entry 1,
    // entry 1 and entry 2, and entry 2 and hi; prev and next move along these gaps.
    Bound prev = lo;
    for (int i = 0; i <= n; ++i) {
      Bound next = hi;
      if (i < n) {
        next.has = true;
        next.key = std::string(v.Key(i + 1));
        next.ref = v.RefNr(i + 1);
      }
      // The subtree before an entry is visited before the entry is added to out_, which gives the
      // entries in tree order. Sub counts from 0, Key and RefNr from 1.
      if (!leaf) Walk(v.Sub(i), depth + 1, prev, next);
      if (i < n) {
        // For the first entry prev is lo, so this also checks the page against its lower bound.
        if (prev.has && !Less(prev, next))
          P_.push_back(where + ": entry " + std::to_string(i + 1) + " out of order");
        ++total_;
        out_.emplace_back(next.key, next.ref);
        prev = next;
      }
    }
    if (n > 0 && hi.has && !Less(prev, hi))
      P_.push_back(where + ": last entry not below its upper bound");
  }

  // Key lengths within the key's, and child pointers all set (a branch) or all 0 (a leaf).
  void CheckEntries(const PageView& v, int n, bool leaf, const std::string& where) {
    for (int i = 1; i <= n; ++i) {
      if (entry::StoredKeyLength(v.Entry(i)) > ki_.keyLen)
        P_.push_back(where + ": entry " + std::to_string(i) + " key length " +
                     std::to_string(entry::StoredKeyLength(v.Entry(i))) + " above " +
                     std::to_string(ki_.keyLen));
      // In a branch, a child of 0 is reported here and again by Walk as a page number out of
      // range.
      if ((v.Child(i) == 0) != leaf)
        P_.push_back(where + ": entry " + std::to_string(i) + " child pointers mixed");
    }
  }

  void ReportLostPages() {
    int32_t lost = 0, firstLost = 0;
    // Needs the finished walk: used_ now holds the free pages and the tree's pages. The gaps are
    // counted and given in one line, since a lost subtree could otherwise fill the list.
    for (int32_t p = 1; p <= h_.NumPages; ++p)
      if (!used_.count(p) && lost++ == 0) firstLost = p;
    if (lost == 1)
      P_.push_back(what_ + ": page " + std::to_string(firstLost) + " neither in the tree nor free");
    else if (lost > 1)
      P_.push_back(what_ + ": " + std::to_string(lost) +
                   " pages neither in the tree nor free, first " + std::to_string(firstLost));
  }

  RawFile& index_;
  const int32_t rowSize_;
  const KeyInfo& ki_;
  const KeyHeader& h_;
  const std::string what_;
  const bool dups_;
  std::vector<std::pair<std::string, int32_t>>& out_;
  std::vector<std::string>& P_;
  std::vector<uint8_t> page_;
  std::set<int32_t> used_;
  int leafDepth_ = -1;
  int64_t total_ = 0;
};

// A new TreeCheck per key keeps used_, leafDepth_ and total_ from carrying over, as page numbers
// start at 1 again for each key.
void CheckTree(RawFile& index, const Files& f, int k,
               std::vector<std::pair<std::string, int32_t>>& out, int& height,
               std::vector<std::string>& P) {
  TreeCheck(index, f, k, out, P).Run(height);
}

// --- index against data ---------------------------------------------------------------------

// Every entry names a record in use; every record in use is in every index once, as many
// entries as records; a unique index names each record once.
void CheckKeysAgainstRecords(
    RawFile& data, const Files& f, const std::vector<bool>& inUse,
    const std::vector<std::vector<std::pair<std::string, int32_t>>>& entries,
    const RecordKeyBuilder& buildKey, std::vector<std::string>& P) {
  std::vector<uint8_t> record(static_cast<size_t>(f.dh.RecLen));
  int64_t used = 0;
  for (bool u : inUse) used += u ? 1 : 0;
  for (int k = 1; k <= f.dh.NumKeys; ++k) {
    const std::string what = "key " + std::to_string(k);
    const KeyHeader& h = f.keys[static_cast<size_t>(k)].h;
    // Each record has one entry in each key, so the count in the header must equal the records in
    // use.
    if (h.EntryCount != used)
      P.push_back(what + ": EntryCount " + std::to_string(h.EntryCount) + ", records in use " +
                  std::to_string(used));
    // Counts how often each slot is named; it has the size of inUse, so the range check on ref
    // below covers both.
    std::vector<int> refs(inUse.size(), 0);
    int outside = 0, free = 0, foreign = 0;
    for (const auto& [key, ref] : entries[static_cast<size_t>(k)]) {
      if (ref < 1 || static_cast<size_t>(ref) >= inUse.size()) {
        // The first case is described in full and later ones are only counted; the total follows
        // after the loop if there was more than one. The other two counters work the same way.
        if (outside++ == 0)
          P.push_back(what + ": entry " + HexBytes(key) + " names RefNr " + std::to_string(ref) +
                      " outside the data file's slots 1.." + std::to_string(inUse.size() - 1));
      } else if (!inUse[static_cast<size_t>(ref)]) {
        if (free++ == 0)
          P.push_back(what + ": entry " + HexBytes(key) + " names RefNr " + std::to_string(ref) +
                      ", a free slot");
      } else {
        ++refs[static_cast<size_t>(ref)];
        // Without a key builder the entries are checked by slot number alone.
        if (!buildKey) continue;
        const bool read =
            data.Read(static_cast<int64_t>(ref) * f.dh.RecLen, record.data(), record.size());
        const std::optional<std::string> built =
            read ? buildKey(record.data(), f.dh.RecLen, k) : std::string();
        // A builder result without a value leaves the entry unjudged.
        if (built && *built != key && foreign++ == 0)
          P.push_back(what + ": entry " + HexBytes(key) + " names RefNr " + std::to_string(ref) +
                      ", whose record has the key " + HexBytes(*built));
      }
    }
    if (foreign > 1)
      P.push_back(what + ": " + std::to_string(foreign) +
                  " entries whose key is not their record's");
    if (outside > 1)
      P.push_back(what + ": " + std::to_string(outside) + " entries outside the slots");
    if (free > 1) P.push_back(what + ": " + std::to_string(free) + " entries naming free slots");
    int missing = 0, twice = 0, firstMissing = 0, firstTwice = 0;
    for (size_t r = 1; r < inUse.size(); ++r) {
      if (!inUse[r]) continue;
      if (refs[r] == 0 && missing++ == 0) firstMissing = static_cast<int>(r);
      // Tested for unique keys only. With duplicates allowed, a double still tends to show
      // elsewhere: for records 1 to 3 and entries naming 1, 1 and 2, record 3 is reported as
      // missing.
      if (refs[r] > 1 && h.AllowDups == 0 && twice++ == 0) firstTwice = static_cast<int>(r);
    }
    if (missing > 0)
      P.push_back(what + ": " + std::to_string(missing) +
                  " records in use without an entry, first " + std::to_string(firstMissing));
    if (twice > 0)
      P.push_back(what + ": " + std::to_string(twice) +
                  " records named by more than one entry of a unique key, first " +
                  std::to_string(firstTwice));
  }
}

}  // namespace

// Problems collected before an early return stay in the result, also when the outcome is
// kCannotOpen because the index file did not open.
VerifyResult VerifyFileBlock(platform::FileSystem& fs, std::string_view name, bool collect,
                             bool keysAgainstRecords, const RecordKeyBuilder& buildKey) {
  VerifyResult res;
  auto& P = res.problems;
  RawFile data(fs, FileBlockFileName(name, "DAT"));
  if (!data.Ok()) {
    P.push_back("cannot open " + FileBlockFileName(name, "DAT"));
    res.outcome = VerifyResult::kCannotOpen;
    return res;
  }
  Files f;
  std::vector<bool> inUse;
  if (!CheckDataFile(data, f, inUse, P)) {
    res.outcome = VerifyResult::kDamaged;
    return res;
  }
  const int numKeys = f.dh.NumKeys;
  // Sized before the index is opened, so a caller can index both vectors by key number even if the
  // run ends early; element 0 is unused.
  res.entries.resize(static_cast<size_t>(numKeys + 1));
  res.heights.assign(static_cast<size_t>(numKeys + 1), 0);
  if (numKeys > 0) {
    RawFile index(fs, FileBlockFileName(name, "IX"));
    if (!index.Ok()) {
      P.push_back("cannot open " + FileBlockFileName(name, "IX"));
      res.outcome = VerifyResult::kCannotOpen;
      return res;
    }
    if (!ReadKeyHeaders(index, f, P)) {
      res.outcome = VerifyResult::kDamaged;
      return res;
    }
    for (int k = 1; k <= numKeys; ++k)
      CheckTree(index, f, k, res.entries[static_cast<size_t>(k)],
                res.heights[static_cast<size_t>(k)], P);
    // Empty means that the slots could not be judged. A data file without records still gives one
    // element, so stray entries in its index are found.
    if (keysAgainstRecords && !inUse.empty())
      CheckKeysAgainstRecords(data, f, inUse, res.entries, buildKey, P);
  }
  {
    RawFile jnl(fs, FileBlockFileName(name, "JNL"));
    // No journal is a normal state and gives no problem. The size is held at 0 or above, since a
    // failed size query must not become a huge string length.
    std::string bytes(static_cast<size_t>(jnl.Ok() ? std::max<int64_t>(jnl.Size(), 0) : 0), '\0');
    if (jnl.Ok() && jnl.Read(0, bytes.data(), bytes.size())) {
      const int pending = JournalEntries(bytes);
      // Pending writes go into the problem list, so they alone make the outcome kDamaged.
      if (pending > 0)
        P.push_back("journal holds " + std::to_string(pending) +
                    " record writes that the next open completes");
    }
  }
  // Only dropped now because the comparison with the records needs them; the outer vector keeps
  // its length.
  if (!collect) res.entries.assign(res.entries.size(), {});
  if (!P.empty()) res.outcome = VerifyResult::kDamaged;
  return res;
}

uint16_t ReadDataFileHeader(platform::FileSystem& fs, std::string_view fileName, DataHeader& header,
                            int64_t& bytesRead) {
  ResetStatus();
  bytesRead = 0;
  const int fd = fs.Open(std::string(fileName), platform::kOpenRead | platform::kOpenNoFollow);
  // Open gives a negative errno on failure. A missing file gets a status of its own, while other
  // errors go through DosErrorCode below.
  if (fd == -ENOENT) {
    SetStatus(status::kFileNotFound);
    return NetIsamStatus;
  }
  platform::FileHandle file(fs, fd);
  uint8_t bytes[kDataHeaderSize] = {};
  // n carries the open error or the result of the read, so one branch below handles both.
  const int64_t n = fd < 0 ? fd : platform::ReadFully(fs, fd, bytes, sizeof bytes, 0);
  // On failure bytesRead stays 0; otherwise it is set even for a short read. The caller's header
  // is overwritten only when all its bytes were read.
  if (n < 0) {
    DosErrorCode = DosErrorFromErrno(static_cast<int>(-n), false);
    SetStatus(status::kDosFailure);
  } else if (bytesRead = n; n < static_cast<int64_t>(sizeof bytes)) {
    SetStatus(status::kShortRead);
  } else {
    header = DataHeader::Decode(bytes);
  }
  return NetIsamStatus;
}

// False means that a file could not be opened or a header not read; what was written to out before
// that stays there. Damage in the contents is printed as found and does not make the result false.
bool DumpFileBlock(platform::FileSystem& fs, std::string_view name, std::ostream& out) {
  RawFile data(fs, FileBlockFileName(name, "DAT"));
  if (!data.Ok()) return false;
  uint8_t hb[kDataHeaderSize];
  if (!data.Read(0, hb, sizeof hb)) return false;
  DataHeader dh = DataHeader::Decode(hb);
  out << "DataHeader FirstFree " << dh.FirstFree << " NumberFree " << dh.NumberFree << " NumRec "
      << dh.NumRec << " RecLen " << dh.RecLen << " NrKeys " << dh.NumKeys << " UpdateMark "
      << int(dh.UpdateMark) << "\n";
  auto chain = [&](const char* what, int32_t first, int32_t numRec,
                   const std::function<bool(int32_t, int32_t&)>& link) {
    out << what << " free chain:";
    std::set<int32_t> seen;
    int32_t cur = first;
    // The range is tested before the slot is entered in seen. A sound chain ends with cur at -1;
    // the chain 4, 7, 4 prints "4 7 (broken at 4)".
    while (cur != -1 && cur >= 1 && cur <= numRec && seen.insert(cur).second) {
      out << " " << cur;
      int32_t next;
      if (!link(cur, next)) break;
      cur = next;
    }
    if (cur != -1) out << " (broken at " << cur << ")";
    out << "\n";
  };
  if (dh.RecLen >= kMinRecLen)
    chain("data", dh.FirstFree, dh.NumRec, [&](int32_t s, int32_t& next) {
      uint8_t b[kSlotLinkSize];
      if (!data.Read(static_cast<int64_t>(s) * dh.RecLen, b, sizeof b)) return false;
      next = SlotLink(b);
      return true;
    });
  // Without keys there is no index to print, and with a count above the limit the key headers
  // could not be relied on.
  if (dh.NumKeys == 0 || dh.NumKeys > kMaxKeys) return true;
  RawFile index(fs, FileBlockFileName(name, "IX"));
  if (!index.Ok()) return false;
  std::vector<KeyHeader> hs(static_cast<size_t>(dh.NumKeys + 1));
  std::vector<int32_t> offs(static_cast<size_t>(dh.NumKeys + 1));
  int32_t off = 0;
  for (int k = 1; k <= dh.NumKeys; ++k) {
    uint8_t kb[kKeyHeaderSize];
    if (!index.Read(off, kb, sizeof kb)) return false;
    hs[static_cast<size_t>(k)] = KeyHeader::Decode(kb);
    offs[static_cast<size_t>(k)] = off;
    // The later headers and the row size depend on each length, so a page without room for entries
    // ends the dump before any key is printed.
    if (hs[static_cast<size_t>(k)].PageLen <= kPageHeaderSize) return true;
    off += hs[static_cast<size_t>(k)].PageLen;
  }
  int32_t rowSize = off;
  std::vector<uint8_t> page(kMaxPageLen);
  for (int k = 1; k <= dh.NumKeys; ++k) {
    const KeyHeader& h = hs[static_cast<size_t>(k)];
    int keyLen = (h.PageLen - kPageHeaderSize) / kMaxEntries - kEntryFixed;
    out << "Key " << k << " FirstFree " << h.FirstFree << " NumberFree " << h.NumberFree
        << " NumPages " << h.NumPages << " PageLen " << h.PageLen << " KeyLen " << keyLen
        << " Root " << h.Root << " AllowDups " << int(h.AllowDups) << " EntryCount " << h.EntryCount
        << "\n";
    // The key's header line is already out; its pages are left out because they could not be
    // divided into entries or would not fit the page buffer.
    if (keyLen < 1 || keyLen > kMaxKeyLen || h.PageLen > kMaxPageLen) continue;
    auto pageOff = [&](int32_t p) {
      return static_cast<int64_t>(p) * rowSize + offs[static_cast<size_t>(k)];
    };
    chain("  key", h.FirstFree, h.NumPages, [&](int32_t p, int32_t& next) {
      uint8_t b[kSlotLinkSize];
      if (!index.Read(pageOff(p), b, sizeof b)) return false;
      next = SlotLink(b);
      return true;
    });
    std::set<int32_t> seen;
    // A std::function, so that the lambda can call itself by name. seen is new for each key and
    // stops loops.
    std::function<void(int32_t, int)> walk = [&](int32_t p, int depth) {
      if (p < 1 || p > h.NumPages || depth > 8 || !seen.insert(p).second) {
        out << "  page " << p << " (not followed)\n";
        return;
      }
      if (!index.Read(pageOff(p), page.data(), static_cast<size_t>(h.PageLen))) {
        out << "  page " << p << " (cannot be read)\n";
        return;
      }
      // The shared page buffer is overwritten by the calls for the child pages, while v is still
      // needed to find the next child.
      std::vector<uint8_t> copy(page.begin(), page.begin() + h.PageLen);
      PageView v(copy.data(), keyLen);
      // Count is printed as stored, but at most kMaxEntries entries are read, so a damaged value
      // does not lead past the page.
      int n = std::min(v.Count(), kMaxEntries);
      out << "  page " << p << " Count " << v.Count() << " P0 " << v.P0() << "\n";
      for (int i = 1; i <= n; ++i)
        out << "    " << i << " RefNr " << v.RefNr(i) << " Child " << v.Child(i) << " "
            << HexBytes(v.Key(i)) << "\n";
      // P0 is 0 in a leaf. The children follow after all entries of their parent, so the listing
      // goes page by page and not in key order.
      if (v.P0() != 0)
        for (int i = 0; i <= n; ++i) walk(v.Sub(i), depth + 1);
    };
    if (h.Root != 0) walk(h.Root, 1);
  }
  return true;
}

}  // namespace tres::engine
