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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Bytes(const std::string& tok) {
  if (tok == "-") return {};
  if (tok.size() >= 3 && tok[0] == 'x' && tok.size() % 2 == 1) {
    std::string out;
    bool hex = true;
    for (size_t i = 1; i < tok.size() && hex; i += 2) {
      int a = HexDigit(tok[i]), b = HexDigit(tok[i + 1]);
      if (a < 0 || b < 0) hex = false;
      out.push_back(static_cast<char>(a * 16 + b));
    }
    if (hex) return out;
  }
  return tok;
}

struct BadCommand {
  std::string text;
};

// A decimal number, or hexadecimal after "0x" (a leading zero does not make it octal), that
// must lie in lo..hi: the engine's arguments are narrower than the token.
long long Number(const std::string& tok, long long lo = INT32_MIN, long long hi = INT32_MAX) {
  long long v = 0;
  try {
    size_t skip = tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X') ? 2 : 0;
    size_t used = 0;
    v = std::stoll(tok.substr(skip), &used, skip ? 16 : 10);
    if (used + skip != tok.size() || (skip && !std::isxdigit(static_cast<unsigned char>(tok[2]))))
      throw BadCommand{"not a number: " + tok};
  } catch (const std::logic_error&) {
    throw BadCommand{"not a number: " + tok};
  }
  if (v < lo || v > hi) throw BadCommand{"out of range: " + tok};
  return v;
}

class Exec {
 public:
  std::string Run(const std::vector<std::string>& t) {
    const std::string& c = t[0];
    auto need = [&](size_t n) {
      if (t.size() < n) throw BadCommand{"too few arguments for " + c};
    };
    std::ostringstream ok;
    ok << "ok";
    if (c == "init") {
      need(3);
      uint32_t n =
          eng::InitializeNetIsam(static_cast<uint8_t>(Number(t[2], 0, 255)),
                                 static_cast<int32_t>(Number(t[1], INT32_MIN, UINT32_MAX)), 0);
      ok << " " << (n & 0xFFFF);
    } else if (c == "shutdown") {
      eng::ShutdownNetIsam();
    } else if (c == "make") {
      need(3);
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
      eng::MakeFileBlock(t[1], static_cast<int32_t>(Number(t[2])),
                         static_cast<uint16_t>(keys.size()), keys);
    } else if (c == "open") {
      need(3);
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
      eng::FileBlock* fb = nullptr;
      eng::OpenFileBlock(fb, t[2], ro, allro, save, net);
      if (eng::NetIsamOK) handles_[Handle(t[1])] = fb;
    } else if (c == "close") {
      need(2);
      eng::FileBlock*& fb = handles_[Handle(t[1])];
      eng::CloseFileBlock(fb);
    } else if (c == "flush") {
      need(2);
      eng::FlushFileBlock(Fb(t[1]));
    } else if (c == "commitaftermark") {
      need(2);
      eng::SetCommitAfterMark(Number(t[1]) != 0);
    } else if (c == "addrec" || c == "putrec") {
      bool add = c == "addrec";
      need(add ? 3 : 4);
      eng::FileBlock* fb = Fb(t[1]);
      std::string data = Bytes(t[add ? 2 : 3]);
      int32_t len = fb ? eng::RecLength(fb) : 0;
      std::string rec(static_cast<size_t>(len > 0 ? len : 0), '\0');
      std::copy_n(data.begin(), std::min(data.size(), rec.size()), rec.begin());
      if (add) {
        eng::RefNr r = 0;
        eng::AddRec(fb, r, rec.data());
        ok << " " << r;
      } else {
        eng::PutRec(fb, static_cast<eng::RefNr>(Number(t[2])), rec.data());
      }
    } else if (c == "getrec") {
      need(3);
      eng::FileBlock* fb = Fb(t[1]);
      int32_t len = fb ? eng::RecLength(fb) : 0;
      std::string rec(static_cast<size_t>(len > 0 ? len : 0), '\0');
      eng::GetRec(fb, static_cast<eng::RefNr>(Number(t[2])), rec.data());
      ok << " " << Hex(rec);
    } else if (c == "delrec") {
      need(3);
      eng::DeleteRec(Fb(t[1]), static_cast<eng::RefNr>(Number(t[2])));
    } else if (c == "used" || c == "free") {
      need(2);
      ok << " " << (c == "used" ? eng::UsedRecs(Fb(t[1])) : eng::FreeRecs(Fb(t[1])));
    } else if (c == "addkey" || c == "erasekey") {
      need(5);
      auto f = c == "addkey" ? eng::AddKey : eng::EraseKey;
      f(Fb(t[1]), static_cast<int>(Number(t[2])), static_cast<eng::RefNr>(Number(t[3])),
        Bytes(t[4]));
    } else if (c == "clearkey") {
      need(3);
      eng::ClearKey(Fb(t[1]), static_cast<int>(Number(t[2])));
    } else if (c == "setrefind") {
      need(4);
      eng::SetRefind(Fb(t[1]), static_cast<int>(Number(t[2])), Number(t[3]) != 0);
    } else if (c == "nextkey" || c == "prevkey") {
      need(3);
      int keyNr = static_cast<int>(Number(t[2]));
      auto& last = last_[{Handle(t[1]), keyNr}];
      if (t.size() >= 5) {
        last.first = static_cast<eng::RefNr>(Number(t[3]));
        last.second = Bytes(t[4]);
      }
      auto f = c == "nextkey" ? eng::NextKey : eng::PrevKey;
      f(Fb(t[1]), keyNr, last.first, last.second);
      ok << " " << last.first << " " << Hex(last.second);
    } else if (c == "seekkey") {
      need(4);
      int keyNr = static_cast<int>(Number(t[2]));
      auto& last = last_[{Handle(t[1]), keyNr}];
      eng::RefNr r = 0;
      std::string key = Bytes(t[3]);
      eng::SeekKey(Fb(t[1]), keyNr, r, key);
      if (eng::NetIsamOK) last = {r, key};
      ok << " " << r << " " << Hex(key);
    } else if (c == "findentry") {
      need(6);
      int keyNr = static_cast<int>(Number(t[2]));
      auto& last = last_[{Handle(t[1]), keyNr}];
      eng::RefNr r = static_cast<eng::RefNr>(Number(t[3]));
      std::string key = Bytes(t[4]);
      eng::FindEntry(Fb(t[1]), keyNr, r, key, static_cast<int>(Number(t[5])));
      if (eng::NetIsamOK) last = {r, key};
      ok << " " << r << " " << Hex(key);
    } else if (c == "keyexists") {
      need(5);
      bool e = eng::KeyExists(Fb(t[1]), static_cast<int>(Number(t[2])),
                              static_cast<eng::RefNr>(Number(t[3])), Bytes(t[4]));
      ok << " " << (e ? 1 : 0);
    } else if (c == "keypos") {
      need(6);
      uint16_t p = eng::KeyPosition(Fb(t[1]), static_cast<int>(Number(t[2])),
                                    static_cast<uint16_t>(Number(t[3], 0, 65535)), Bytes(t[5]),
                                    static_cast<eng::RefNr>(Number(t[4])));
      ok << " " << p;
    } else if (c == "lock") {
      need(2);
      eng::LockFileBlock(Fb(t[1]));
    } else if (c == "readlock") {
      need(2);
      eng::ReadLockFileBlock(Fb(t[1]));
    } else if (c == "unlock") {
      need(2);
      eng::UnlockFileBlock(Fb(t[1]));
    } else if (c == "class") {
      return "ok " + std::to_string(eng::ErrorClass());
    } else if (c == "kill") {
      std::fflush(stdout);
      raise(SIGKILL);
    } else {
      throw BadCommand{"unknown command " + c};
    }
    if (!eng::NetIsamOK) return "status " + std::to_string(eng::NetIsamStatus);
    return ok.str();
  }

 private:
  static int Handle(const std::string& tok) { return static_cast<int>(Number(tok)); }
  eng::FileBlock* Fb(const std::string& tok) {
    auto it = handles_.find(Handle(tok));
    return it == handles_.end() ? nullptr : it->second;
  }
  std::map<int, eng::FileBlock*> handles_;
  std::map<std::pair<int, int>, std::pair<eng::RefNr, std::string>> last_;
};

int RunExec() {
  Exec ex;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    if (t.empty()) continue;
    std::string answer;
    try {
      answer = ex.Run(t);
    } catch (const BadCommand& b) {
      answer = "error " + b.text;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

int Usage() {
  std::cerr << "usage: isamtool check NAME | dump NAME | exec\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tres::platform::Platform platform;
  platform.files = &tres::platform::PosixFiles();
  tres::platform::SetCurrent(&platform);
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "exec" && argc == 2) return RunExec();
  if (argc != 3) return Usage();
  if (cmd == "check") {
    eng::VerifyResult r = eng::VerifyFileBlock(argv[2], false, true, tres::access::VaultKeyOf);
    for (const std::string& p : r.problems) std::cout << p << "\n";
    if (r.outcome == eng::VerifyResult::kCannotOpen) return 2;
    std::cout << (r.outcome == eng::VerifyResult::kSound ? "ok" : "damaged") << "\n";
    return r.outcome == eng::VerifyResult::kSound ? 0 : 1;
  }
  if (cmd == "dump") {
    if (!eng::DumpFileBlock(argv[2], std::cout)) {
      std::cerr << "isamtool: cannot open " << argv[2] << "\n";
      return 2;
    }
    return 0;
  }
  return Usage();
}
