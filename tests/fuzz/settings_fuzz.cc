// Target "settings": a settings file of any content is loaded; the record must decode and
// encode back to the same bytes, and the screens that show and edit it (sign-on check, setup
// screen, questions editor) must cope with every value a file can hold.
//
// Input: flags (bit 0 no file at all, bit 1 sign-on check, bit 2 setup screen, bit 3
// questions editor, bit 4 a 50-line screen), a key script (count, then one byte per key),
// and the file as the rest.
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "output/print_command.h"
#include "platform/platform.h"
#include "platform/virtual_console.h"
#include "security/config.h"
#include "security/scrambler.h"
#include "security/seal.h"
#include "security/setup_screen.h"
#include "security/sign_on.h"
#include "security/sign_on_editor.h"

namespace tres::fuzz {

namespace {

// Bits of the flags byte.
constexpr int kNoFile = 1;
constexpr int kSignOn = 2;
constexpr int kSetup = 4;
constexpr int kEditor = 8;
constexpr int kTallScreen = 16;

// Runs a screen until it ends or the scripted keys run out; a screen may also end the
// program (a settings file that cannot be written).
template <typename Fn>
void RunScreen(Fn&& fn) {
  try {
    fn();
  } catch (const platform::ProgramExit&) {
  } catch (const platform::NoMoreKeys&) {
  }
}

void CheckRecord(const std::string& file, security::SecurityState& state) {
  const security::ConfigRecord& r = state.settings;
  const security::ConfigBytes again = security::EncodeConfig(r);
  if (std::string(again.begin(), again.end()) != file.substr(0, security::kConfigRecordSize))
    Fail("the settings record does not encode back to the bytes it was read from");
  if (r.PrintCmd.size() > security::kPrintCmdMax || r.Question1.size() > security::kQuestionMax)
    Fail("a decoded text is longer than its field");
  // A key block reads back to the bytes it was read from (its used part).
  if (const std::optional<security::KeyBlock> block = security::ReadKeyBlock(r.raw)) {
    security::ConfigBytes again = r.raw;
    security::WriteKeyBlock(again, *block);
    if (!std::equal(again.begin() + security::seal_offset::kBlock,
                    again.begin() + security::seal_offset::kBlockUsedEnd,
                    r.raw.begin() + security::seal_offset::kBlock))
      Fail("the key block does not encode back to the bytes it was read from");
  }
  security::StateOf(r.raw);
  output::ExpandPrintCommand(r.PrintCmd);
  state.keys = security::DeriveScrambleKeys(r.KeySeed);
  const uint32_t k1 = state.keys.key1;
  for (const std::string* text : {&r.Question1, &r.Answer1, &r.PrintCmd}) {
    const std::string once = security::Scramble(*text, k1);
    if (once.size() != text->size() || security::Scramble(once, k1) != *text)
      Fail("scrambling twice does not give the text back");
  }
}

}  // namespace

int SettingsOne(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t flags = in.Byte();
  Session session((flags & kTallScreen) ? 50 : 25);
  TypeScript(session.vc(), in, 48);
  const std::string file = in.Rest();
  security::SecurityState state;
  if (flags & kNoFile)
    RemoveFile(security::kConfigFileName);
  else
    WriteFileOrDie(security::kConfigFileName, file);

  bool loaded = true;
  try {
    security::LoadConfig(platform::FilesOf(session.vc().platform()), state.settings);
  } catch (const platform::ProgramExit& e) {
    loaded = false;
    const auto messages = platform::TakeExitMessages();
    const bool reading = !messages.empty() && messages.back().second == security::kErrorReading;
    if (e.code != 0 || !reading || file.size() >= security::kConfigRecordSize)
      Fail("LoadConfig refused a readable settings file, or refused it the wrong way");
  }
  if (!loaded) return 0;
  if (flags & kNoFile) {
    const security::ConfigBytes def = security::EncodeConfig(security::DefaultConfig());
    if (ReadFileBytes(security::kConfigFileName) != std::string(def.begin(), def.end()))
      Fail("a missing settings file was not created with the defaults");
  } else if (file.size() < security::kConfigRecordSize) {
    Fail("LoadConfig accepted a settings file shorter than the record");
  } else {
    CheckRecord(file, state);
  }

  if (flags & kSignOn) RunScreen([&] { security::SignOnCheck(session.vc().platform(), state); });
  if (flags & kSetup) RunScreen([&] { security::SetupScreen(session.vc().platform(), state); });
  if (flags & kEditor) RunScreen([&] { security::SignOnEditor(session.vc().platform(), state); });
  if (!(flags & kNoFile)) {
    const std::string after = ReadFileBytes(security::kConfigFileName);
    if (after.substr(std::min(after.size(), security::kConfigRecordSize)) !=
        file.substr(security::kConfigRecordSize))
      Fail("saving the settings changed bytes beyond the record");
  }
  return 0;
}

std::vector<std::string> SettingsSeeds() {
  using namespace security;
  std::vector<std::string> seeds;
  auto add = [&](uint8_t flags, std::string_view keys, const ConfigBytes& b, size_t cut = 0,
                 std::string_view extra = "") {
    ByteWriter w;
    w.Byte(flags).Byte(static_cast<uint8_t>(keys.size()));
    for (char k : keys) w.Byte(static_cast<uint8_t>(k));
    std::string file(b.begin(), b.end());
    if (cut) file.resize(cut);
    seeds.push_back(w.Raw(file).Raw(extra).Take());
  };
  // Key bytes: indexes into kScriptKeys, or 0xC0 + character - ' '.
  const std::string typeA = std::string(1, static_cast<char>(0xC0 + 'A' - ' ')) + '\x08';
  const std::string setupKeys("\x00\x00\x01\x0F", 4);  // Down Down Up F5
  ConfigRecord r = DefaultConfig();
  add(kNoFile, "", EncodeConfig(r));
  add(kSignOn | kSetup, typeA + setupKeys, EncodeConfig(r));
  const ScrambleKeys k = DeriveScrambleKeys(0x12345678);
  r.KeySeed = 0x12345678;
  r.Question1 = Scramble("Favourite colour?", k.key1);
  r.Answer1 = Scramble(Scramble("A", k.key1), k.key2);
  r.Question2 = Scramble("Second?", k.key1);
  r.Answer2 = Scramble(Scramble("A", k.key1), k.key2);
  r.Question3 = Scramble(std::string(60, 'Q'), k.key1);
  r.Answer3 = Scramble(Scramble(std::string(60, 'A'), k.key1), k.key2);
  add(kSignOn | kTallScreen, typeA + typeA + typeA, EncodeConfig(r));
  add(kEditor, std::string_view("\x00\x00\x0F", 3), EncodeConfig(r), 0, "beyond the record");
  // Values no screen would write: out of range, lengths above the field, odd booleans.
  ConfigBytes odd = EncodeConfig(r);
  odd[config_offset::kTimeout] = 0x39;
  odd[config_offset::kTimeout + 1] = 0x80;
  odd[config_offset::kRetries] = 0xFF;
  odd[config_offset::kRetries + 1] = 0x7F;
  odd[config_offset::kPrintCmd] = 0xFF;
  odd[config_offset::kPrintCmd + 1] = '~';
  odd[config_offset::kQuestion1] = 0xC8;
  odd[config_offset::kNoBoot] = 5;
  odd[config_offset::kShowPswd] = 0;
  add(kSetup | kSignOn, setupKeys, odd);
  add(kSetup, "\x10", odd);
  add(0, "", odd, 1003);
  add(0, "", odd, 1);
  return seeds;
}

}  // namespace tres::fuzz
