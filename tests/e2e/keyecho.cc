// Test program for the terminal platform: a chart of all 256 CP437 glyphs, samples of
// attributes, and the key word and name of every key read. F12 switches the line mode
// (25/43/50 rows where the terminal allows), F11 changes palette register 1 to bright red and
// back, F9 switches the border between black and red and the cursor between normal and
// hidden, F10 twice ends the program through the exit chain. With the argument "guard" the
// interrupt signals are ignored as while the reboot guard is installed; with "slowexit" the
// exit chain has a step that takes 0.4 s; with "stuck" the file secret.txt is created in the
// current directory and registered as the secret file, and the key s makes the program busy
// for 10 s outside any key wait; with "clip" the text "secret" is put on the clipboard at
// start and again at the key c (for 10 minutes); with "crash" the key x makes the program fault (a
// write through a null pointer).
//
// Screen (1-based rows):
//   1      "KEYECHO rows=R adapter=A depth=D utf8=U"
//   2      column header " 0 1 ... F"
//   3-18   "X_" and the 16 glyphs X0..XF, at columns 5, 7, ..., 35
//   20     attribute samples "07:Ab 0F:Ab 70:Ab 1E:Ab 4F:Ab 9F:Ab F0:Ab 01:Ab"
//   22     "Last: NAME 0xWORD"
//   23     the names of the last keys, newest at the right
//   25     "F10 twice ends"
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/terminal_platform.h"

using namespace tres::platform;

namespace {

const char* AdapterName(AdapterClass a) {
  switch (a) {
    case AdapterClass::kMono:
      return "MONO";
    case AdapterClass::kColour:
      return "COLOUR";
    case AdapterClass::kEga:
      return "EGA";
    case AdapterClass::kVga:
      return "VGA";
  }
  return "?";
}

void Draw(Display& d, const std::string& depth, bool utf8, const std::string& last,
          const std::string& history) {
  CellScreen& s = d.Screen();
  s.Clear();
  char line[96];
  std::snprintf(line, sizeof line, "KEYECHO rows=%d adapter=%s depth=%s utf8=%d", s.Rows(),
                AdapterName(d.Adapter()), depth.c_str(), utf8 ? 1 : 0);
  s.WriteText(1, 1, line, 0x07);
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) s.Put(2, 5 + 2 * i, static_cast<uint8_t>(kHex[i]), 0x07);
  for (int hi = 0; hi < 16; ++hi) {
    s.Put(3 + hi, 1, static_cast<uint8_t>(kHex[hi]), 0x07);
    s.Put(3 + hi, 2, '_', 0x07);
    for (int lo = 0; lo < 16; ++lo)
      s.Put(3 + hi, 5 + 2 * lo, static_cast<uint8_t>(hi * 16 + lo), 0x07);
  }
  static const uint8_t kAttrs[] = {0x07, 0x0F, 0x70, 0x1E, 0x4F, 0x9F, 0xF0, 0x01};
  int col = 1;
  for (uint8_t a : kAttrs) {
    std::snprintf(line, sizeof line, "%02X:", a);
    s.WriteText(20, col, line, 0x07);
    s.WriteText(20, col + 3, "Ab", a);
    col += 7;
  }
  s.WriteText(22, 1, "Last: " + last, 0x07);
  s.WriteText(23, 1, history.size() > 80 ? history.substr(history.size() - 80) : history, 0x07);
  s.WriteText(s.Rows(), 1, "F10 twice ends", 0x07);
  s.SetCursor(22, 7 + static_cast<int>(last.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::unique_ptr<RealPlatform> rp = MakeTerminalPlatform(&error);
  if (!rp) {
    std::fprintf(stderr, "keyecho: %s\n", error.c_str());
    return 1;
  }
  Platform& p = rp->platform();
  ScopedPlatform use(&p);
  p.exitChain->Push([] { QueueExitMessage(false, "keyecho: exit chain ran"); });
  bool stuck = false, crash = false, clip = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "guard") p.keyboard->SetInterruptSignalsIgnored(true);
    if (arg == "stuck") {
      stuck = true;
      const int fd = open("secret.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
      (void)!write(fd, "in clear", 8);
      RegisterSecretFile(fd, "secret.txt");
    }
    if (arg == "clip") {
      clip = true;
      p.display->CopyToClipboard("secret", 600000);
    }
    if (arg == "crash") crash = true;
    if (arg == "slowexit") {
      // A shutdown step that takes a while, like closing record files on a slow disk.
      p.exitChain->Push([] {
        timespec pause{0, 400 * 1000 * 1000};
        while (nanosleep(&pause, &pause) != 0) {
        }
        QueueExitMessage(false, "keyecho: slow exit step done");
      });
    }
  }
  int code = 0;
  try {
    static const char* const kDepth[] = {"none", "8", "16", "256", "direct"};
    std::string depth = kDepth[static_cast<int>(rp->Depth())];
    bool utf8 = rp->Utf8();
    std::string last = "-", history;
    KeyWord previous = 0xFFFF;
    bool red = false, hidden = false;
    for (;;) {
      Draw(*p.display, depth, utf8, last, history);
      p.display->Screen().SetCursorShape(hidden ? CursorShape::kHidden : CursorShape::kNormal);
      KeyWord k = p.keyboard->ReadKey();
      char word[8];
      std::snprintf(word, sizeof word, "0x%04X", k);
      last = KeyName(k) + " " + word;
      history += KeyName(k) + " ";
      if (k == key::kF12) p.display->SetTallMode(!p.display->TallMode());
      if (k == key::kF11) {
        red = !red;
        p.display->Screen().SetPalette(1, red ? 0x3C : 0x01);
      }
      if (k == key::kF9) {
        CellScreen& s = p.display->Screen();
        bool on = s.Border() == 0;
        s.SetBorder(on ? 0x04 : 0x00);
        hidden = on;
      }
      if (stuck && KeyChar(k) == 's') {
        timespec busy{10, 0};
        while (nanosleep(&busy, &busy) != 0) {
        }
      }
      if (clip && KeyChar(k) == 'c') p.display->CopyToClipboard("secret", 600000);
      if (crash && KeyChar(k) == 'x') {
        static volatile char* volatile nowhere = nullptr;
        *nowhere = 1;
      }
      if (k == key::kF10 && previous == key::kF10) break;
      previous = k;
    }
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  p.exitChain->Run();
  for (const auto& [toStderr, line] : TakeExitMessages()) {
    std::fprintf(toStderr ? stderr : stdout, "%s\n", line.c_str());
  }
  return code;
}
