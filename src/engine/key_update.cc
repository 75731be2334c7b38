// Key insertion and deletion in the B-trees of order 31 (layout.h). Insertion first shifts
// entries into one neighbouring page and splits only when that neighbour is full too;
// deletion replaces an inner entry by its in-order predecessor and rebalances or merges a page
// that drops to 30 entries. Pages are always reached through GetPage again after a recursive
// step, so at most three buffers are in use at a time.
#include <algorithm>
#include <cstring>

#include "engine/internal/extension.h"
#include "engine/internal/key_search.h"
#include "engine/internal/page_stack.h"

namespace tres::engine {

namespace {

constexpr int kUnderflowLimit = kOrder - 1;  // a page with 30 entries or fewer underflows

struct Op {
  FileBlock& fb;
  int k;
  SectionInfo& sec;
  int es;  // entry size of this key
  // The search argument.
  std::string_view key;
  int32_t refNr;
  SearchKey sk;
  // Insertion state.
  bool grown = false;
  bool ok = false;
  uint8_t item[kMaxEntrySize] = {};
  // Deletion state.
  bool found = false;
  bool underflow = false;
  // SaveMode: the KeyHeader image taken at the start, and whether it was logged.
  uint8_t image[kKeyHeaderSize] = {};
  bool headerLogged = false;

  Op(FileBlock& f, int keyNr, std::string_view kk, int32_t r)
      : fb(f),
        k(keyNr),
        sec(f.Key(keyNr)),
        es(f.Key(keyNr).KeyLen + kEntryFixed),
        key(kk),
        refNr(r),
        sk{reinterpret_cast<const uint8_t*>(kk.data()), kk.size(), r, f.Key(keyNr).AllowDups != 0} {
  }

  PageBuffer* Get(int32_t page) { return GetPage(fb, k, page); }
  bool Log(PageBuffer* b) { return !fb.SaveMode || ext::LogPage(fb, *b); }
  bool LogHeaderOnce(int32_t relink) {
    if (!fb.SaveMode || headerLogged) return true;
    headerLogged = true;
    return ext::LogHeader(fb, k, image, relink);
  }
  // A page for a split or a new root. In SaveMode every allocation logs the KeyHeader image
  // of the start with its own Relink (the log component keeps one record per page taken from
  // the free chain, so that a replay re-links each of them).
  PageBuffer* Allocate(int32_t& pageNr) {
    PageBuffer* b = NewPage(fb, k, pageNr);
    if (b == nullptr) return nullptr;
    if (fb.SaveMode) {
      headerLogged = true;
      if (!ext::LogHeader(fb, k, image, sec.Reused ? sec.FirstFree : -2)) return nullptr;
    }
    return b;
  }
};

void CopyEntry(uint8_t* to, const uint8_t* from, int es) {
  std::memcpy(to, from, static_cast<size_t>(es));
}

// Inserts the item after entry r of a page that has room.
void InsertAt(PageView& v, int r, const uint8_t* item) {
  int n = v.Count();
  int es = v.EntrySize();
  if (r < n) std::memmove(v.Entry(r + 2), v.Entry(r + 1), static_cast<size_t>((n - r) * es));
  CopyEntry(v.Entry(r + 1), item, es);
  v.SetCount(n + 1);
}

// Removes entry m of a page.
void RemoveAt(PageView& v, int m) {
  int n = v.Count();
  int es = v.EntrySize();
  if (m < n) std::memmove(v.Entry(m), v.Entry(m + 1), static_cast<size_t>((n - m) * es));
  v.SetCount(n - 1);
}

// Tries to make room in the full page `page` by shifting entries into one neighbour. The item
// belongs after entry r of the page; b is the page's index in its parent.
// Returns 1 done, 0 not possible (neighbour full), -1 failure.
int Rotate(Op& op, int32_t page, int r, int b, int32_t parentPage) {
  PageBuffer* pb = op.Get(parentPage);
  if (pb == nullptr) return -1;
  PageView pv = pb->View();
  bool rightSibling = b < pv.Count();
  int sepIdx = rightSibling ? b + 1 : b;
  int32_t neighbour = rightSibling ? pv.Child(b + 1) : pv.Sub(b - 1);
  PageBuffer* nb = op.Get(neighbour);
  if (nb == nullptr) return -1;
  PageView nv = nb->View();
  if (nv.Count() >= kMaxEntries) return 0;
  PageBuffer* fbuf = op.Get(page);
  if (fbuf == nullptr) return -1;
  PageView fv = fbuf->View();
  if (!op.Log(pb) || !op.Log(nb)) return -1;

  const int es = op.es;
  const int n = nv.Count();
  // The ordered sequence: left page, separator (carrying the right page's P0), right page,
  // with the item inserted at its place in the full page's part.
  uint8_t seq[(2 * kMaxEntries + 2) * kMaxEntrySize];
  int cnt = 0;
  auto push = [&](const uint8_t* e) { CopyEntry(seq + cnt++ * es, e, es); };
  auto pushFull = [&]() {
    if (r == 0) push(op.item);
    for (int i = 1; i <= kMaxEntries; ++i) {
      push(fv.Entry(i));
      if (i == r) push(op.item);
    }
  };
  PageView& left = rightSibling ? fv : nv;
  PageView& right = rightSibling ? nv : fv;
  int32_t rightNr = rightSibling ? neighbour : page;
  if (rightSibling) {
    pushFull();
  } else {
    for (int i = 1; i <= n; ++i) push(nv.Entry(i));
  }
  push(pv.Entry(sepIdx));
  entry::SetChild(seq + (cnt - 1) * es, right.P0());
  if (rightSibling) {
    for (int i = 1; i <= n; ++i) push(nv.Entry(i));
  } else {
    pushFull();
  }
  // cnt == n + 64
  int leftShare = rightSibling ? (n + 64) / 2 : (n + 63) / 2;  // ceil / floor of (n + 63) / 2
  int rightShare = cnt - leftShare - 1;
  const uint8_t* sep = seq + leftShare * es;
  std::memcpy(left.Entry(1), seq, static_cast<size_t>(leftShare * es));
  left.SetCount(leftShare);
  right.SetP0(entry::Child(sep));
  std::memcpy(right.Entry(1), sep + es, static_cast<size_t>(rightShare * es));
  right.SetCount(rightShare);
  CopyEntry(pv.Entry(sepIdx), sep, es);
  pv.SetChild(sepIdx, rightNr);
  MarkChanged(fbuf);
  MarkChanged(nb);
  MarkChanged(pb);
  return 1;
}

// Puts the travelling item after entry r of `page` (full or not).
bool PutItem(Op& op, int32_t page, int r, int parentIndex, int32_t parentPage) {
  PageBuffer* b = op.Get(page);
  if (b == nullptr) return false;
  if (!op.Log(b)) return false;
  PageView v = b->View();
  if (v.Count() < kMaxEntries) {
    InsertAt(v, r, op.item);
    op.grown = false;
    MarkChanged(b);
    return true;
  }
  if (parentIndex != -1) {
    int rot = Rotate(op, page, r, parentIndex, parentPage);
    if (rot < 0) return false;
    if (rot == 1) {
      op.grown = false;
      return true;
    }
  }
  // Split: of the 63 entries, 1..31 stay, 32 moves up, 33..63 go to the new page.
  int32_t newNr = 0;
  PageBuffer* nbuf = op.Allocate(newNr);
  if (nbuf == nullptr) return false;
  b = op.Get(page);
  if (b == nullptr) return false;
  v = b->View();
  PageView nv = nbuf->View();
  const int es = op.es;
  uint8_t seq[(kMaxEntries + 1) * kMaxEntrySize];
  std::memcpy(seq, v.Entry(1), static_cast<size_t>(r * es));
  CopyEntry(seq + r * es, op.item, es);
  std::memcpy(seq + (r + 1) * es, v.Entry(r + 1), static_cast<size_t>((kMaxEntries - r) * es));
  std::memcpy(v.Entry(1), seq, static_cast<size_t>(kOrder * es));
  v.SetCount(kOrder);
  CopyEntry(op.item, seq + kOrder * es, es);
  std::memcpy(nv.Entry(1), seq + (kOrder + 1) * es, static_cast<size_t>(kOrder * es));
  nv.SetCount(kOrder);
  nv.SetP0(entry::Child(op.item));
  entry::SetChild(op.item, newNr);
  MarkChanged(b);
  MarkChanged(nbuf);
  return true;
}

// One level of a descent: the page's buffer and the binary search in it; nullptr with the
// status set on failure (a tree deeper than any tree of 2^31 entries is a cycle).
PageBuffer* Visit(Op& op, int32_t page, int depth, BinResult& r) {
  if (depth >= kMaxDepth) {
    SetStatus(status::kRebuildNeeded);
    return nullptr;
  }
  PageBuffer* b = op.Get(page);
  if (b != nullptr) r = BinSearch(b->View(), op.sk);
  return b;
}

bool Insert(Op& op, int32_t page, int parentIndex, int32_t parentPage, int depth) {
  if (page == 0) {
    op.grown = true;
    op.ok = true;
    std::memset(op.item, 0, sizeof op.item);
    entry::SetRefNr(op.item, op.refNr);
    entry::SetKey(op.item, op.key);
    return true;
  }
  BinResult r{};
  PageBuffer* b = Visit(op, page, depth, r);
  if (b == nullptr) return false;
  PageView v = b->View();
  if (r.Equal()) {
    op.grown = false;
    op.ok = false;
    return true;
  }
  if (!Insert(op, v.Sub(r.R), r.R, page, depth + 1)) return false;
  if (op.grown) return PutItem(op, page, r.R, parentIndex, parentPage);
  return true;
}

// Rebalances child c of page p at index s after c dropped to 30 entries.
bool Rebalance(Op& op, int32_t p, int32_t c, int s) {
  PageBuffer* pb = op.Get(p);
  if (pb == nullptr) return false;
  PageBuffer* cb = op.Get(c);
  if (cb == nullptr) return false;
  PageView pv = pb->View();
  PageView cv = cb->View();
  const int es = op.es;
  const int pn = pv.Count();
  const int cn = cv.Count();
  if (s < pn) {
    // A right sibling exists.
    int32_t rNr = pv.Child(s + 1);
    PageBuffer* rb = op.Get(rNr);
    if (rb == nullptr) return false;
    pb = op.Get(p);
    cb = op.Get(c);
    if (pb == nullptr || cb == nullptr) return false;
    pv = pb->View();
    cv = cb->View();
    if (!op.Log(pb) || !op.Log(cb) || !op.Log(rb)) return false;
    PageView rv = rb->View();
    int rn = rv.Count();
    int k = (rn - cn) / 2;
    CopyEntry(cv.Entry(cn + 1), pv.Entry(s + 1), es);
    cv.SetChild(cn + 1, rv.P0());
    if (k > 0) {
      if (k > 1) std::memcpy(cv.Entry(cn + 2), rv.Entry(1), static_cast<size_t>((k - 1) * es));
      CopyEntry(pv.Entry(s + 1), rv.Entry(k), es);
      pv.SetChild(s + 1, rNr);
      rv.SetP0(rv.Child(k));
      std::memmove(rv.Entry(1), rv.Entry(k + 1), static_cast<size_t>((rn - k) * es));
      rv.SetCount(rn - k);
      cv.SetCount(cn + k);
      op.underflow = false;
      MarkChanged(rb);
    } else {
      std::memcpy(cv.Entry(cn + 2), rv.Entry(1), static_cast<size_t>(rn * es));
      cv.SetCount(cn + 1 + rn);
      RemoveAt(pv, s + 1);
      op.underflow = pv.Count() <= kUnderflowLimit;
      MarkChanged(cb);
      MarkChanged(pb);
      if (!FreePage(rb)) return false;
    }
    MarkChanged(cb);
  } else {
    // c is the last child: take from the left sibling.
    int32_t lNr = pv.Sub(s - 1);
    PageBuffer* lb = op.Get(lNr);
    if (lb == nullptr) return false;
    pb = op.Get(p);
    cb = op.Get(c);
    if (pb == nullptr || cb == nullptr) return false;
    pv = pb->View();
    cv = cb->View();
    if (!op.Log(pb) || !op.Log(cb) || !op.Log(lb)) return false;
    PageView lv = lb->View();
    int ln = lv.Count();
    int mb = ln + 1;
    int k = (ln - cn) / 2;
    if (k > 0) {
      std::memmove(cv.Entry(k + 1), cv.Entry(1), static_cast<size_t>(cn * es));
      CopyEntry(cv.Entry(k), pv.Entry(s), es);
      cv.SetChild(k, cv.P0());
      if (k > 1) std::memcpy(cv.Entry(1), lv.Entry(mb - k + 1), static_cast<size_t>((k - 1) * es));
      cv.SetP0(lv.Child(mb - k));
      CopyEntry(pv.Entry(s), lv.Entry(mb - k), es);
      pv.SetChild(s, c);
      lv.SetCount(mb - k - 1);
      cv.SetCount(cn + k);
      op.underflow = false;
      MarkChanged(cb);
      MarkChanged(lb);
    } else {
      CopyEntry(lv.Entry(ln + 1), pv.Entry(s), es);
      lv.SetChild(ln + 1, cv.P0());
      std::memcpy(lv.Entry(ln + 2), cv.Entry(1), static_cast<size_t>(cn * es));
      lv.SetCount(ln + 1 + cn);
      RemoveAt(pv, s);
      op.underflow = pv.Count() <= kUnderflowLimit;
      MarkChanged(lb);
      MarkChanged(pb);
      if (!FreePage(cb)) return false;
    }
  }
  MarkChanged(pb);
  return true;
}

// Replaces entry m of page `target` by its in-order predecessor, found below page `page`.
bool DeletePredecessor(Op& op, int32_t page, int32_t target, int m, int depth) {
  if (depth >= kMaxDepth) {
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  PageBuffer* b = op.Get(page);
  if (b == nullptr) return false;
  PageView v = b->View();
  int n = v.Count();
  if (n == 0) {
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  int32_t next = v.Child(n);
  if (next != 0) {
    if (!DeletePredecessor(op, next, target, m, depth + 1)) return false;
    if (op.underflow) {
      b = op.Get(page);
      if (b == nullptr) return false;
      return Rebalance(op, page, next, b->View().Count());
    }
    return true;
  }
  PageBuffer* tb = op.Get(target);
  if (tb == nullptr) return false;
  b = op.Get(page);
  if (b == nullptr) return false;
  if (!op.Log(tb) || !op.Log(b)) return false;
  PageView tv = tb->View();
  v = b->View();
  int32_t keepChild = tv.Child(m);
  CopyEntry(tv.Entry(m), v.Entry(n), op.es);
  tv.SetChild(m, keepChild);
  v.SetCount(n - 1);
  op.underflow = n - 1 <= kUnderflowLimit;
  MarkChanged(tb);
  MarkChanged(b);
  return true;
}

bool Delete(Op& op, int32_t page, int depth) {
  if (page == 0) {
    op.found = false;
    op.underflow = false;
    return true;
  }
  BinResult r{};
  PageBuffer* b = Visit(op, page, depth, r);
  if (b == nullptr) return false;
  PageView v = b->View();
  int32_t q = v.Sub(r.R);
  if (r.Equal()) {
    op.found = true;
    if (q == 0) {
      if (!op.Log(b)) return false;
      RemoveAt(v, r.M);
      op.underflow = v.Count() <= kUnderflowLimit;
      MarkChanged(b);
      return true;
    }
    if (!DeletePredecessor(op, q, page, r.M, depth + 1)) return false;
  } else {
    if (!Delete(op, q, depth + 1)) return false;
  }
  if (op.underflow) return Rebalance(op, page, q, r.R);
  return true;
}

// The SaveMode end of a key operation: commit the log, write pages and headers, commit the
// index, then empty the log, or replay it after a failure.
void FinishSaveKeyOp(Op& op, uint16_t rolledBack) {
  FileBlock& fb = op.fb;
  if (NetIsamOK) {
    if (!op.LogHeaderOnce(-2)) goto failed;
    if (!fb.Shared) {
      if (!ext::CommitLog(fb)) goto failed;
      ClearLoggedFlags();
    }
    if (!FlushFileBlockPages(fb, false)) goto failed;
    if (!fb.Shared && !FCommit(fb.IndexFile)) goto failed;
    ext::ClearLog(fb);
    return;
  }
failed:
  if (ext::RollBack(fb)) SetStatus(rolledBack);
}

void StartSaveOp(Op& op) {
  if (!op.fb.SaveMode) return;
  ext::BeginLogOp(op.fb);
  SectionKeyHeader(op.sec).Encode(op.image);
}

}  // namespace

void AddKey(FileBlockHandle h, int keyNr, RefNr refNr, std::string_view key) {
  OpScope scope(h, kNeedWriteLock, keyNr);
  if (!scope.Ok()) return;
  FileBlock* fb = scope.Block();
  key = CutKey(key);
  SectionInfo& sec = fb->Key(keyNr);
  if (key.size() > sec.KeyLen) {
    SetStatus(status::kKeyTooLong);
    return;
  }
  if (!MarkUpdate(*fb)) return;
  InPlaceChanges inPlace(*fb);
  Op op(*fb, keyNr, key, refNr);
  StartSaveOp(op);
  sec.PathValid = false;
  bool done = Insert(op, sec.Root, -1, 0, 0);
  if (done && op.grown) {
    int32_t rootNr = 0;
    PageBuffer* b = op.Allocate(rootNr);
    if (b == nullptr) {
      done = false;
    } else {
      PageView v = b->View();
      v.SetCount(1);
      v.SetP0(sec.Root);
      CopyEntry(v.Entry(1), op.item, op.es);
      MarkChanged(b);
      sec.Root = rootNr;
      sec.Modified = true;
    }
  }
  if (done) {
    if (op.ok) {
      // The count comes from the file: it wraps like the other 32-bit counters rather than
      // overflow.
      sec.EntryCount = static_cast<int32_t>(static_cast<uint32_t>(sec.EntryCount) + 1u);
      sec.Modified = true;
    } else if (NetIsamOK) {
      SetStatus(status::kAddKeyExists);
    }
  }
  if (fb->SaveMode && (done || !NetIsamOK)) {
    // A refused duplicate changed nothing; it still ends the log cleanly.
    bool refused = done && !op.ok;
    if (refused) ClearStatus();
    FinishSaveKeyOp(op, status::kAddKeyRolledBack);
    if (refused && NetIsamOK) SetStatus(status::kAddKeyExists);
  }
}

void EraseKey(FileBlockHandle h, int keyNr, RefNr refNr, std::string_view key) {
  OpScope scope(h, kNeedWriteLock, keyNr);
  if (!scope.Ok()) return;
  FileBlock* fb = scope.Block();
  key = CutKey(key);
  SectionInfo& sec = fb->Key(keyNr);
  if (!MarkUpdate(*fb)) return;
  // A delete erases the record's keys and then releases the record, which reads its slot's
  // link first: asked for now, the slot's line arrives while the keys are erased (a hint
  // only, for a slot inside the mapped file).
  const FileMapping& data = fb->DataMapping;
  const int64_t slot = static_cast<int64_t>(refNr) * fb->Data().SectionLen;
  if (data.addr != nullptr && slot > 0 && slot + kSlotLinkSize <= std::min(data.size, data.len))
    __builtin_prefetch(data.addr + slot);
  InPlaceChanges inPlace(*fb);
  Op op(*fb, keyNr, key, refNr);
  StartSaveOp(op);
  if (fb->SaveMode && !op.LogHeaderOnce(-2)) {
    FinishSaveKeyOp(op, status::kEraseKeyRolledBack);
    return;
  }
  sec.PathValid = false;
  bool done = Delete(op, sec.Root, 0);
  if (done && op.underflow) {
    PageBuffer* b = op.Get(sec.Root);
    if (b == nullptr) {
      done = false;
    } else if (b->View().Count() == 0) {
      if (!op.Log(b)) {
        done = false;
      } else {
        sec.Root = b->View().P0();
        sec.Modified = true;
        if (!FreePage(b)) done = false;
      }
    }
  }
  if (done) {
    if (op.found) {
      sec.EntryCount = static_cast<int32_t>(static_cast<uint32_t>(sec.EntryCount) - 1u);
      sec.Modified = true;
    } else if (NetIsamOK) {
      SetStatus(status::kEraseNotFound);
    }
  }
  if (fb->SaveMode) {
    bool refused = done && !op.found;
    if (refused) ClearStatus();
    FinishSaveKeyOp(op, status::kEraseKeyRolledBack);
    if (refused && NetIsamOK) SetStatus(status::kEraseNotFound);
  }
}

}  // namespace tres::engine
