#include "engine/internal/key_search.h"

#include <cstring>

#include "engine/internal/page_stack.h"

namespace tres::engine {

namespace {

// Records asked for together by a step through a leaf (one call instead of one per step).
constexpr int kPrefetchBatch = 4;

// The result points into the bytes of key, so the string behind it must outlive every BinSearch
// that uses it.
SearchKey MakeSearch(std::string_view key, int32_t refNr, bool useRef) {
  return SearchKey{reinterpret_cast<const uint8_t*>(key.data()), key.size(), refNr, useRef};
}

// Asks for every cache line of a page about to be searched, so that the binary search's reads,
// each depending on the one before, find them on their way instead of missing one by one.
void PrefetchPage(const PageView& v) {
  constexpr int kLine = 64;
  const uint8_t* p = v.Data();
  const int n = v.SignificantBytes();
  for (int at = kLine; at < n; at += kLine) __builtin_prefetch(p + at);
}

static_assert(kMaxKeyLen <= 32, "a key is copied as two overlapping pieces of at most 16 bytes");

// Out of line: the common step hands back a key of the length the string has already.
[[gnu::noinline]] void ResizeKey(std::string& key, size_t n) {
  key.resize(n);
}

// The records of a leaf walk asked for ahead of the steps that read them: in a leaf, every
// kPrefetchBatch-th step (at) asks for the next batch, kPrefetchAhead entries on. The batch that
// holds the leaf's last entry also asks for what the walk meets after the leaf: the record of
// the parent's next entry and the page of the leaf below it (whose records the step that enters
// it asks for).
void PrefetchAhead(FileBlock& fb, int k, const PageView& leaf, int at) {
  if (leaf.P0() != 0 || at % kPrefetchBatch != 1) return;
  const int from = at + kPrefetchAhead, to = from + kPrefetchBatch - 1;
  PrefetchRecords(fb, leaf, from, to);
  const SectionInfo& s = fb.Key(k);
  if (from > leaf.Count() || to < leaf.Count() || s.Depth < 2) return;
  const KeyPathLevel& up = s.Path[static_cast<size_t>(s.Depth - 1)];
  const uint8_t* parent = PeekPage(fb, k, up.page);
  if (parent == nullptr) return;
  const PageView p(const_cast<uint8_t*>(parent), s.KeyLen);
  const int next = up.index + 1;
  if (next > p.Count()) return;
  PrefetchRecords(fb, p, next, next);
  PrefetchIndexPage(fb, k, p.Child(next));
}

void TakeEntry(const PageView& v, int k, RefNr& refNr, std::string& key) {
  refNr = v.RefNr(k);
  // A walk hands back keys of one length again and again: the caller's string is overwritten
  // in place (no reallocation, no general replace).
  const std::string_view e = v.Key(k);
  const size_t n = e.size();
  if (key.size() != n) ResizeKey(key, n);
  // At most kMaxKeyLen (30) bytes, as two copies of a fixed size that overlap in the middle
  // (each a load and a store, where a copy of variable length is a call).
  char* d = key.data();
  const char* from = e.data();
  if (n >= 16) {
    std::memcpy(d, from, 16);
    std::memcpy(d + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, from, 8);
    std::memcpy(d + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, from, 4);
    std::memcpy(d + n - 4, from + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = from[i];
  }
}

bool Deeper(SectionInfo& s) {
  if (s.Depth >= kMaxDepth) {
    // More levels than 2^31 entries can need: the pages form a cycle.
    SetStatus(status::kRebuildNeeded);
    return false;
  }
  ++s.Depth;
  return true;
}

// NextKey steps 2 to 6 on a valid path.
bool NextCore(FileBlock& fb, int k, RefNr& refNr, std::string& key) {
  SectionInfo& s = fb.Key(k);
  s.PathValid = false;
  int32_t next;
  // The buffer of the deepest level, while it is known.
  uint8_t* b = nullptr;
  if (s.Depth > 0) {
    b = ReadPage(fb, k, s.Path[s.Depth].page);
    if (b == nullptr) return false;
    next = PageView(b, fb.Key(k).KeyLen).Sub(s.Path[s.Depth].index);
  } else {
    next = s.Root;
  }
  bool entered = false;
  while (next != 0) {
    if (!Deeper(s)) return false;
    s.Path[s.Depth] = {next, 0};
    b = ReadPage(fb, k, next);
    if (b == nullptr) return false;
    next = PageView(b, fb.Key(k).KeyLen).P0();
    entered = true;
  }
  // A leaf just entered: its records are what the caller reads next, one by one; the first
  // few are asked for now, each step asks for the one that many entries further on.
  if (entered) PrefetchRecords(fb, PageView(b, fb.Key(k).KeyLen), 1, kPrefetchAhead);
  if (s.Depth > 0) {
    while (s.Depth >= 2 && s.Path[s.Depth].index >= PageView(b, fb.Key(k).KeyLen).Count()) {
      --s.Depth;
      b = ReadPage(fb, k, s.Path[s.Depth].page);
      if (b == nullptr) return false;
    }
    PageView v = PageView(b, fb.Key(k).KeyLen);
    if (s.Path[s.Depth].index < v.Count()) {
      const int at = ++s.Path[s.Depth].index;
      PrefetchAhead(fb, k, v, at);
      TakeEntry(v, at, refNr, key);
    } else {
      s.Depth = 0;
    }
  }
  s.PathValid = true;
  if (s.Depth == 0) {
    SetStatus(status::kNoNextKey);
    return false;
  }
  return true;
}

// The step of a walk that stays in its leaf, in a few instructions: forward NextCore's most
// common case, back PrevCore's. On a valid path whose deepest page has an entry after (before)
// the current one and no subtree between them. True when the step is made (or its page read
// failed, the path made invalid and the status set, as NextCore and PrevCore leave them); false
// when NextCore or PrevCore must make it.
bool StepInLeaf(FileBlock& fb, int k, RefNr& refNr, std::string& key, bool forward) {
  SectionInfo& s = fb.Key(k);
  KeyPathLevel& level = s.Path[static_cast<size_t>(s.Depth)];
  uint8_t* b = ReadPage(fb, k, level.page);
  if (b == nullptr) {
    s.PathValid = false;
    return true;
  }
  const PageView v(b, s.KeyLen);
  const int at = forward ? level.index + 1 : level.index - 1;
  if (at < 1 || at > v.Count() || level.index > v.Count() || v.Sub(forward ? level.index : at) != 0)
    return false;
  level.index = static_cast<uint8_t>(at);
  if (forward) PrefetchAhead(fb, k, v, at);
  TakeEntry(v, at, refNr, key);
  return true;
}

// PrevKey steps 2 to 6 on a valid path.
bool PrevCore(FileBlock& fb, int k, RefNr& refNr, std::string& key) {
  SectionInfo& s = fb.Key(k);
  s.PathValid = false;
  int32_t next;
  if (s.Depth > 0) {
    uint8_t* b = ReadPage(fb, k, s.Path[s.Depth].page);
    if (b == nullptr) return false;
    if (s.Path[s.Depth].index > 0) --s.Path[s.Depth].index;
    next = PageView(b, fb.Key(k).KeyLen).Sub(s.Path[s.Depth].index);
  } else {
    next = s.Root;
  }
  while (next != 0) {
    uint8_t* b = ReadPage(fb, k, next);
    if (b == nullptr) return false;
    if (!Deeper(s)) return false;
    PageView v = PageView(b, fb.Key(k).KeyLen);
    s.Path[s.Depth] = {next, static_cast<uint8_t>(v.Count())};
    next = v.Sub(v.Count());
    if (next == 0) PrefetchRecords(fb, v, v.Count() - kPrefetchAhead + 1, v.Count());
  }
  if (s.Depth > 0) {
    uint8_t* b = ReadPage(fb, k, s.Path[s.Depth].page);
    if (b == nullptr) return false;
    while (s.Depth >= 2 && s.Path[s.Depth].index == 0) {
      --s.Depth;
      b = ReadPage(fb, k, s.Path[s.Depth].page);
      if (b == nullptr) return false;
    }
    if (s.Path[s.Depth].index < 1) {
      s.Depth = 0;
    } else {
      TakeEntry(PageView(b, fb.Key(k).KeyLen), s.Path[s.Depth].index, refNr, key);
    }
  }
  s.PathValid = true;
  if (s.Depth == 0) {
    SetStatus(status::kNoPrevKey);
    return false;
  }
  return true;
}

// FindEntry without the entry check.
void FindCore(FileBlock& fb, int k, RefNr& refNr, std::string& key, int direction) {
  std::string search(CutKey(key));
  int32_t ref = refNr;
  int r = PathSearch(fb, k, search, ref);
  if (r < 0) return;
  if (r == 1) {
    refNr = ref;
    key = search;
    return;
  }
  SectionInfo& s = fb.Key(k);
  if (direction > 0) {
    NextCore(fb, k, refNr, key);
  } else if (direction < 0) {
    if (s.Depth == 0) {
      SetStatus(status::kNoPrevKey);
      return;
    }
    uint8_t* b = ReadPage(fb, k, s.Path[s.Depth].page);
    if (b == nullptr) return;
    TakeEntry(PageView(b, fb.Key(k).KeyLen), s.Path[s.Depth].index, refNr, key);
  } else {
    SetStatus(status::kFindNotFound);
  }
}

}  // namespace

int PathSearch(FileBlock& fb, int k, std::string_view key, int32_t& refNr) {
  SectionInfo& s = fb.Key(k);
  s.PathValid = false;
  s.Depth = 0;
  bool found = false;
  int32_t page = s.Root;
  SearchKey sk = MakeSearch(key, refNr, s.AllowDups != 0);
  while (page != 0 && !found) {
    if (!Deeper(s)) return -1;
    s.Path[s.Depth].page = page;
    uint8_t* b = ReadPage(fb, k, page);
    if (b == nullptr) return -1;
    PageView v = PageView(b, fb.Key(k).KeyLen);
    PrefetchPage(v);
    BinResult r = BinSearch(v, sk);
    int R = r.R;
    if (r.Equal()) {
      found = true;
      refNr = v.RefNr(r.M);
      R = r.M;
    } else {
      page = v.Sub(R);
    }
    s.Path[s.Depth].index = static_cast<uint8_t>(R);
  }
  if (!found)
    while (s.Depth > 0 && s.Path[s.Depth].index == 0) --s.Depth;
  s.PathValid = true;
  return found ? 1 : 0;
}

void ClearKey(FileBlockHandle h, int keyNr) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  SectionInfo& s = fb->Key(keyNr);
  s.Depth = 0;
  s.PathValid = true;
}

void NextKey(FileBlockHandle h, int keyNr, RefNr& refNr, std::string& key) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  SectionInfo& s = fb->Key(keyNr);
  if (s.PathValid && s.Depth > 0 && StepInLeaf(*fb, keyNr, refNr, key, true)) return;
  if (!s.PathValid) {
    if (!s.Refind) {
      SetStatus(status::kNextPathInvalid);
      return;
    }
    int32_t ref = refNr;
    if (PathSearch(*fb, keyNr, CutKey(key), ref) < 0) return;
  }
  NextCore(*fb, keyNr, refNr, key);
}

void PrevKey(FileBlockHandle h, int keyNr, RefNr& refNr, std::string& key) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  SectionInfo& s = fb->Key(keyNr);
  if (s.PathValid && s.Depth > 0 && StepInLeaf(*fb, keyNr, refNr, key, false)) return;
  if (!s.PathValid) {
    if (!s.Refind) {
      SetStatus(status::kPrevPathInvalid);
      return;
    }
    RefNr ref = refNr;
    std::string k = key;
    FindCore(*fb, keyNr, ref, k, 0);
    if (NetIsamStatus == status::kFindNotFound) {
      ClearStatus();
      FindCore(*fb, keyNr, refNr, key, -1);
      return;
    }
    if (!NetIsamOK) return;
  }
  PrevCore(*fb, keyNr, refNr, key);
}

void SeekKey(FileBlockHandle h, int keyNr, RefNr& refNr, std::string& key) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  std::string search(CutKey(key));
  int32_t ref = 0;
  int r = PathSearch(*fb, keyNr, search, ref);
  if (r < 0) return;
  if (r == 1) {
    refNr = ref;
    key = search;
    return;
  }
  ClearStatus();
  if (!NextCore(*fb, keyNr, refNr, key) &&
      (NetIsamStatus == 0 || (NetIsamStatus >= 10200 && NetIsamStatus <= 10299)))
    SetStatus(status::kSeekNotFound);
}

void FindEntry(FileBlockHandle h, int keyNr, RefNr& refNr, std::string& key, int direction) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  FindCore(*fb, keyNr, refNr, key, direction);
}

bool KeyExists(FileBlockHandle h, int keyNr, RefNr refNr, std::string_view key) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return false;
  FileBlock* fb = op.Block();
  SectionInfo& s = fb->Key(keyNr);
  SearchKey sk = MakeSearch(CutKey(key), refNr, refNr != 0 && s.AllowDups != 0);
  int32_t page = s.Root;
  for (int depth = 0; page != 0; ++depth) {
    if (depth >= kMaxDepth) {
      SetStatus(status::kRebuildNeeded);
      return false;
    }
    uint8_t* b = ReadPage(*fb, keyNr, page);
    if (b == nullptr) return false;
    PageView v = PageView(b, fb->Key(keyNr).KeyLen);
    PrefetchPage(v);
    BinResult r = BinSearch(v, sk);
    if (r.Equal()) return true;
    page = v.Sub(r.R);
  }
  return false;
}

uint16_t KeyPosition(FileBlockHandle h, int keyNr, uint16_t scale, std::string_view key,
                     RefNr refNr) {
  OpScope op(h, kNeedReadLock, keyNr);
  if (!op.Ok()) return 0;
  FileBlock* fb = op.Block();
  SectionInfo& s = fb->Key(keyNr);
  if (scale == 0) {
    SetStatus(status::kScaleZero);
    return 0;
  }
  if (s.Root == 0) {
    SetStatus(status::kEmptyTree);
    return 0;
  }
  // Assumed entries per page.
  constexpr uint32_t A = 47;
  uint32_t subCount = A;
  int32_t rootIndex = -1;
  uint32_t subIndex = 0, rootCount = 0;
  SearchKey sk = MakeSearch(CutKey(key), refNr, s.AllowDups != 0);
  uint8_t* b = ReadPage(*fb, keyNr, s.Root);
  if (b == nullptr) return 0;
  PageView v = PageView(b, fb->Key(keyNr).KeyLen);
  BinResult r = BinSearch(v, sk);
  rootCount = static_cast<uint32_t>(v.Count());
  rootIndex = r.Equal() ? r.M : r.R;
  if (!r.Equal()) {
    int32_t sub = v.Sub(r.R);
    if (sub != 0) {
      b = ReadPage(*fb, keyNr, sub);
      if (b == nullptr) return 0;
      PageView w = PageView(b, fb->Key(keyNr).KeyLen);
      BinResult r2 = BinSearch(w, sk);
      subCount = static_cast<uint32_t>(w.Count());
      subIndex = static_cast<uint32_t>(r2.Equal() ? r2.M : r2.R);
    }
  }
  uint32_t estimate;
  if (subIndex == 1 && rootIndex == 0) {
    estimate = 1;
  } else {
    uint32_t d = subCount == 0 ? 0 : (subIndex * (A + 1) * 2) / subCount;
    estimate = (A + 1) * static_cast<uint32_t>(rootIndex) + d - d / 2;
  }
  uint32_t total = (rootCount + 1) * (A + 1);
  uint32_t pos = estimate * (static_cast<uint32_t>(scale) + 1) / total;
  return static_cast<uint16_t>(pos > scale ? scale : pos);
}

void SetRefind(FileBlockHandle h, int keyNr, bool on) {
  OpScope op(h, kNeedNothing, keyNr);
  if (!op.Ok()) return;
  FileBlock* fb = op.Block();
  fb->Key(keyNr).Refind = on;
}

bool GetRefind(FileBlockHandle h, int keyNr) {
  OpScope op(h, kNeedNothing, keyNr);
  if (!op.Ok()) return false;
  FileBlock* fb = op.Block();
  return fb->Key(keyNr).Refind;
}

}  // namespace tres::engine
