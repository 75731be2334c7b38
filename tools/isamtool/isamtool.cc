// isamtool: checks, dumps and drives record-engine files without the application.
//
//   isamtool check NAME   verify the FileBlock NAME; one line per problem, then "ok" or
//                         "damaged"; exit 0 sound, 1 damaged, 2 cannot open. Files of the
//                         vault's layout (239-byte records, one key) also have every index key
//                         held against the CodeKey of the record it names
//   isamtool dump NAME    headers, free chains and every page of every tree
//   isamtool exec         engine commands from standard input, one answer line each:
//                         "ok ...", "status N" (the engine failed) or "error TEXT"
//
// exec tokens are separated by blanks. A DATA or KEY token is "x" followed by an even number
// of hex digits, or literal text without blanks; "-" is the empty string. Keys in answers are
// always "x" + hex. H is a handle number chosen by the script.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "access/vault_record.h"
#include "engine/inspect.h"
#include "engine/netisam.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace eng = tres::engine;

namespace {

std::string Hex(std::string_view s) {
  return eng::HexBytes(s);
}

// Returns -1 for anything that is not a hex digit, which Bytes uses to fall back to literal text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "x4142" gives the two bytes "AB", while "x4g" or a lone "x" stays literal. Text that happens to
// look like hex, such as "xab", must itself be sent as hex: "x786162".
std::string Bytes(const std::string& tok) {
  if (tok == "-") return {};
  if (tok.size() >= 3 && tok[0] == 'x' && tok.size() % 2 == 1) {
    std::string out;
    bool hex = true;
    for (size_t i = 1; i < tok.size() && hex; i += 2) {
      int a = HexDigit(tok[i]), b = HexDigit(tok[i + 1]);
      if (a < 0 || b < 0) hex = false;
      // After a bad digit this byte is meaningless, but the loop ends and out is dropped in favour
      // of the token itself.
      out.push_back(static_cast<char>(a * 16 + b));
    }
    if (hex) return out;
  }
  return tok;
}

// Thrown for a command that cannot be parsed and caught per line in RunExec, so one bad line does
// not end the script.
struct BadCommand {
  std::string text;
};

// A decimal number, or hexadecimal after "0x" (a leading zero does not make it octal), that
// must lie in lo..hi: the engine's arguments are narrower than the token.
long long Number(const std::string& tok, long long lo = INT32_MIN, long long hi = INT32_MAX) {
  long long v = 0;
  try {
    // The prefix is cut off here and the base passed explicitly, so "010" is ten and "0x10" is
    // sixteen.
    size_t skip = tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X') ? 2 : 0;
    size_t used = 0;
    v = std::stoll(tok.substr(skip), &used, skip ? 16 : 10);
    // stoll stops quietly at the first character it cannot use, so the count must cover the whole
    // token; "12ab" is refused. It also accepts a sign or blank in front, and the digit test keeps
    // "0x-5" out.
    if (used + skip != tok.size() || (skip && !std::isxdigit(static_cast<unsigned char>(tok[2]))))
      throw BadCommand{"not a number: " + tok};
  } catch (const std::logic_error&) {
    // Covers both stoll failures, no digits and a value too large for long long, since both derive
    // from logic_error.
    throw BadCommand{"not a number: " + tok};
  }
  if (v < lo || v > hi) throw BadCommand{"out of range: " + tok};
  return v;
}

// The exec commands: one table row each (its name, the fewest tokens it takes with the name,
// what it does), one member function each, which adds its results to the "ok" answer.
class Exec {
 public:
  std::string Run(const std::vector<std::string>& t) {
    const Command* c = Find(t[0]);
    if (c == nullptr) throw BadCommand{"unknown command " + t[0]};
    if (t.size() < c->need) throw BadCommand{"too few arguments for " + t[0]};
    if (c->run == nullptr) return "ok " + std::to_string(eng::ErrorClass());  // class
    std::ostringstream ok;
    ok << "ok";
    (this->*c->run)(t, ok);
    if (!eng::NetIsamOK) return "status " + std::to_string(eng::NetIsamStatus);
    return ok.str();
  }

 private:
  using Tokens = std::vector<std::string>;
  struct Command {
    const char* name;
    size_t need;
    void (Exec::*run)(const Tokens&, std::ostream&);  // null: answers the class, not a status
  };
  static const Command* Find(const std::string& name);

  // The tool's machine: the process's own files, nothing else.
  tres::platform::Platform machine_{.files = &tres::platform::PosixFiles()};

  void Init(const Tokens& t, std::ostream& ok) {
    uint32_t n =
        eng::InitializeNetIsam(machine_, static_cast<uint8_t>(Number(t[2], 0, 255)),
                               static_cast<int32_t>(Number(t[1], INT32_MIN, UINT32_MAX)), 0);
    ok << " " << (n & 0xFFFF);
  }
  void Shutdown(const Tokens&, std::ostream&) { eng::ShutdownNetIsam(); }
  void Make(const Tokens& t, std::ostream&) {
    std::vector<eng::KeyDescription> keys;
    for (size_t i = 3; i < t.size(); ++i) {
      eng::KeyDescription kd;
      std::string def = t[i];
      size_t colon = def.find(':');
      if (colon != std::string::npos) {
        if (def.substr(colon + 1) != "dup") throw BadCommand{"bad key definition " + def};
        kd.AllowDups = true;
        def.resize(colon);
      }
      kd.KeyLen = static_cast<uint8_t>(Number(def, 0, 255));
      keys.push_back(kd);
    }
    eng::MakeFileBlock(t[1], static_cast<int32_t>(Number(t[2])), static_cast<uint16_t>(keys.size()),
                       keys);
  }
  void Open(const Tokens& t, std::ostream&) {
    bool ro = false, allro = false, save = false, net = false;
    for (size_t i = 3; i < t.size(); ++i) {
      if (t[i] == "ro")
        ro = true;
      else if (t[i] == "allro")
        allro = true;
      else if (t[i] == "save")
        save = true;
      else if (t[i] == "net")
        net = true;
      else
        throw BadCommand{"unknown open option " + t[i]};
    }
    eng::FileBlockHandle fb{};
    eng::OpenFileBlock(fb, t[2], ro, allro, save, net);
    if (eng::NetIsamOK) handles_[Handle(t[1])] = fb;
  }
  void Close(const Tokens& t, std::ostream&) { eng::CloseFileBlock(handles_[Handle(t[1])]); }
  void Flush(const Tokens& t, std::ostream&) { eng::FlushFileBlock(Fb(t[1])); }
  void CommitAfterMark(const Tokens& t, std::ostream&) {
    eng::SetCommitAfterMark(Number(t[1]) != 0);
  }
  // A record buffer of the FileBlock's length holding the DATA token's bytes (cut or padded).
  std::string RecordOf(eng::FileBlockHandle fb, const std::string& tok) {
    std::string data = Bytes(tok);
    int32_t len = fb ? eng::RecLength(fb) : 0;
    std::string rec(static_cast<size_t>(len > 0 ? len : 0), '\0');
    std::copy_n(data.begin(), std::min(data.size(), rec.size()), rec.begin());
    return rec;
  }
  void AddRec(const Tokens& t, std::ostream& ok) {
    eng::FileBlockHandle fb = Fb(t[1]);
    std::string rec = RecordOf(fb, t[2]);
    eng::RefNr r = 0;
    eng::AddRec(fb, r, rec.data());
    ok << " " << r;
  }
  void PutRec(const Tokens& t, std::ostream&) {
    eng::FileBlockHandle fb = Fb(t[1]);
    std::string rec = RecordOf(fb, t[3]);
    eng::PutRec(fb, static_cast<eng::RefNr>(Number(t[2])), rec.data());
  }
  void GetRec(const Tokens& t, std::ostream& ok) {
    eng::FileBlockHandle fb = Fb(t[1]);
    std::string rec = RecordOf(fb, "-");
    eng::GetRec(fb, static_cast<eng::RefNr>(Number(t[2])), rec.data());
    ok << " " << Hex(rec);
  }
  void DelRec(const Tokens& t, std::ostream&) {
    eng::DeleteRec(Fb(t[1]), static_cast<eng::RefNr>(Number(t[2])));
  }
  void Used(const Tokens& t, std::ostream& ok) { ok << " " << eng::UsedRecs(Fb(t[1])); }
  void Free(const Tokens& t, std::ostream& ok) { ok << " " << eng::FreeRecs(Fb(t[1])); }
  void AddOrEraseKey(const Tokens& t, std::ostream&) {
    auto f = t[0] == "addkey" ? eng::AddKey : eng::EraseKey;
    f(Fb(t[1]), static_cast<int>(Number(t[2])), static_cast<eng::RefNr>(Number(t[3])), Bytes(t[4]));
  }
  void ClearKey(const Tokens& t, std::ostream&) {
    eng::ClearKey(Fb(t[1]), static_cast<int>(Number(t[2])));
  }
  void SetRefind(const Tokens& t, std::ostream&) {
    eng::SetRefind(Fb(t[1]), static_cast<int>(Number(t[2])), Number(t[3]) != 0);
  }
  void NextOrPrevKey(const Tokens& t, std::ostream& ok) {
    int keyNr = static_cast<int>(Number(t[2]));
    auto& last = last_[{Handle(t[1]), keyNr}];
    if (t.size() >= 5) {
      last.first = static_cast<eng::RefNr>(Number(t[3]));
      last.second = Bytes(t[4]);
    }
    auto f = t[0] == "nextkey" ? eng::NextKey : eng::PrevKey;
    f(Fb(t[1]), keyNr, last.first, last.second);
    ok << " " << last.first << " " << Hex(last.second);
  }
  void SeekKey(const Tokens& t, std::ostream& ok) {
    int keyNr = static_cast<int>(Number(t[2]));
    auto& last = last_[{Handle(t[1]), keyNr}];
    eng::RefNr r = 0;
    std::string key = Bytes(t[3]);
    eng::SeekKey(Fb(t[1]), keyNr, r, key);
    if (eng::NetIsamOK) last = {r, key};
    ok << " " << r << " " << Hex(key);
  }
  void FindEntry(const Tokens& t, std::ostream& ok) {
    int keyNr = static_cast<int>(Number(t[2]));
    auto& last = last_[{Handle(t[1]), keyNr}];
    eng::RefNr r = static_cast<eng::RefNr>(Number(t[3]));
    std::string key = Bytes(t[4]);
    eng::FindEntry(Fb(t[1]), keyNr, r, key, static_cast<int>(Number(t[5])));
    if (eng::NetIsamOK) last = {r, key};
    ok << " " << r << " " << Hex(key);
  }
  void KeyExists(const Tokens& t, std::ostream& ok) {
    bool e = eng::KeyExists(Fb(t[1]), static_cast<int>(Number(t[2])),
                            static_cast<eng::RefNr>(Number(t[3])), Bytes(t[4]));
    ok << " " << (e ? 1 : 0);
  }
  void KeyPos(const Tokens& t, std::ostream& ok) {
    uint16_t p = eng::KeyPosition(Fb(t[1]), static_cast<int>(Number(t[2])),
                                  static_cast<uint16_t>(Number(t[3], 0, 65535)), Bytes(t[5]),
                                  static_cast<eng::RefNr>(Number(t[4])));
    ok << " " << p;
  }
  void Lock(const Tokens& t, std::ostream&) { eng::LockFileBlock(Fb(t[1])); }
  void ReadLock(const Tokens& t, std::ostream&) { eng::ReadLockFileBlock(Fb(t[1])); }
  void Unlock(const Tokens& t, std::ostream&) { eng::UnlockFileBlock(Fb(t[1])); }
  void Kill(const Tokens&, std::ostream&) {
    std::fflush(stdout);
    raise(SIGKILL);
  }

  static int Handle(const std::string& tok) { return static_cast<int>(Number(tok)); }
  eng::FileBlockHandle Fb(const std::string& tok) {
    auto it = handles_.find(Handle(tok));
    return it == handles_.end() ? eng::FileBlockHandle{} : it->second;
  }
  std::map<int, eng::FileBlockHandle> handles_;
  std::map<std::pair<int, int>, std::pair<eng::RefNr, std::string>> last_;
};

const Exec::Command* Exec::Find(const std::string& name) {
  static const Command kCommands[] = {
      {"init", 3, &Exec::Init},
      {"shutdown", 1, &Exec::Shutdown},
      {"make", 3, &Exec::Make},
      {"open", 3, &Exec::Open},
      {"close", 2, &Exec::Close},
      {"flush", 2, &Exec::Flush},
      {"commitaftermark", 2, &Exec::CommitAfterMark},
      {"addrec", 3, &Exec::AddRec},
      {"putrec", 4, &Exec::PutRec},
      {"getrec", 3, &Exec::GetRec},
      {"delrec", 3, &Exec::DelRec},
      {"used", 2, &Exec::Used},
      {"free", 2, &Exec::Free},
      {"addkey", 5, &Exec::AddOrEraseKey},
      {"erasekey", 5, &Exec::AddOrEraseKey},
      {"clearkey", 3, &Exec::ClearKey},
      {"setrefind", 4, &Exec::SetRefind},
      {"nextkey", 3, &Exec::NextOrPrevKey},
      {"prevkey", 3, &Exec::NextOrPrevKey},
      {"seekkey", 4, &Exec::SeekKey},
      {"findentry", 6, &Exec::FindEntry},
      {"keyexists", 5, &Exec::KeyExists},
      {"keypos", 6, &Exec::KeyPos},
      {"lock", 2, &Exec::Lock},
      {"readlock", 2, &Exec::ReadLock},
      {"unlock", 2, &Exec::Unlock},
      {"class", 1, nullptr},
      {"kill", 1, &Exec::Kill},
  };
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Answers each non-blank line with one line and returns 0 at end of input, even if commands
// failed; the script must read the answers.
int RunExec() {
  Exec ex;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    // Also ensures that Run finds a command word in t[0].
    if (t.empty()) continue;
    std::string answer;
    try {
      answer = ex.Run(t);
    } catch (const BadCommand& b) {
      answer = "error " + b.text;
    }
    // endl flushes, so a program driving this through a pipe gets each answer before it sends the
    // next command, and none is lost to a later "kill".
    std::cout << answer << std::endl;
  }
  return 0;
}

int Usage() {
  std::cerr << "usage: isamtool check NAME | dump NAME | exec\n";
  // Same exit code as a file that cannot be opened, which leaves 1 to mean damage alone.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "exec" && argc == 2) return RunExec();
  if (argc != 3) return Usage();
  if (cmd == "check") {
    eng::VerifyResult r = eng::VerifyFileBlock(tres::platform::PosixFiles(), argv[2], false, true,
                                               tres::access::VaultKeyOf);
    for (const std::string& p : r.problems) std::cout << p << "\n";
    if (r.outcome == eng::VerifyResult::kCannotOpen) return 2;
    std::cout << (r.outcome == eng::VerifyResult::kSound ? "ok" : "damaged") << "\n";
    return r.outcome == eng::VerifyResult::kSound ? 0 : 1;
  }
  if (cmd == "dump") {
    if (!eng::DumpFileBlock(tres::platform::PosixFiles(), argv[2], std::cout)) {
      std::cerr << "isamtool: cannot open " << argv[2] << "\n";
      return 2;
    }
    return 0;
  }
  return Usage();
}
