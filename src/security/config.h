// The settings record and its file ArcaCF.DAT.
//
// ArcaCF.DAT (current directory, created with mode 0600) holds exactly one ConfigRecord of
// 1004 bytes at offset 0; bytes beyond the first 1004 are never read or written. There is no
// signature, version or checksum. Integers are little-endian. A string of at most N characters
// takes N + 1 bytes: a length byte, then N character bytes of which only the first `length`
// count. Booleans are one byte, 0 false, anything else true (1 is written).
//
//   offset width field       contents                                         default
//        0     4 reserved    left as read                                     0
//        4    61 Question1   string <= 60, scrambled with key 1              empty
//       65    61 Question2   same                                             empty
//      126    61 Question3   same                                             empty
//      187    61 Answer1     string <= 60, scrambled with keys 1 and 2        empty
//      248    61 Answer2     same                                             empty
//      309    61 Answer3     same                                             empty
//      370    41 reserved    a second printer-command slot nobody uses        empty
//      411    41 PrintCmd    string <= 40, plain; ~NNN stands for byte NNN    "~027~015"
//      452     2 Timeout     int16, idle minutes before the main screen ends  15
//      454     2 Retries     int16, answer attempts allowed at sign-on        3
//      456     1 NoBoot      bool, install the reboot guard at start          false
//      457     1 ShowPswd    bool, show answers while typed at sign-on        true
//      458     1 Capitals    byte, 0 = letters capitalised in the entry       0 (Y)
//                            fields as always, any other value = exact (1 is
//                            written); a file of an earlier release holds 0 here
//      459    30 reserved    left as read                                     0
//      489     4 KeySeed     uint32, seed of the scrambling keys, 0 = none    0
//      493   511 key block   of a sealed vault (laid out in security/seal.h); left
//                            as read otherwise                                0
//
// In memory the texts are held exactly as stored (scrambled) except while a screen that edits
// them is open. The record also keeps the 1004 bytes it was decoded from: reserved areas,
// the bytes after each text and every field whose value has not changed are written back
// exactly as read, so loading and saving without a change rewrites the same bytes.
//
// A run's record is part of the security layer's state for the run (SecurityState::settings).
// LoadConfig fills a record from the file (creating the file with the defaults when there is
// none); SaveConfig writes it back. Both
// either succeed or end the program (ProgramExit): "error opening Arca config" or
// "error reading Arca config" on standard output with exit code 0, or a run-time I/O error
// with the I/O result as exit code. The file is never partly written: the record goes out in
// one write of 1004 bytes, and a write that comes up short is an I/O error. A record that
// holds a key block (before or after the change) is not written in place at all: it goes
// into ArcaCF.$$$ (created afresh, mode 0600), which is made durable and then renamed over
// ArcaCF.DAT, and the directory is made durable; a kill or a power loss leaves the old
// record or the new one, and the key that unlocks the records with it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace tres::security {

inline constexpr std::size_t kConfigRecordSize = 1004;
inline constexpr char kConfigFileName[] = "ArcaCF.DAT";
inline constexpr char kConfigReplacementName[] = "ArcaCF.$$$";
inline constexpr std::size_t kKeyBlockOffset = 493;
inline constexpr char kKeyBlockMagic[] = "TreSeal";  // its first seven bytes

inline constexpr std::size_t kQuestionMax = 60;
inline constexpr std::size_t kAnswerMax = 60;
inline constexpr std::size_t kPrintCmdMax = 40;
inline constexpr char kDefaultPrintCmd[] = "~027~015";

// Byte offsets of the fields in the record.
namespace config_offset {
inline constexpr std::size_t kQuestion1 = 4;
inline constexpr std::size_t kQuestion2 = 65;
inline constexpr std::size_t kQuestion3 = 126;
inline constexpr std::size_t kAnswer1 = 187;
inline constexpr std::size_t kAnswer2 = 248;
inline constexpr std::size_t kAnswer3 = 309;
inline constexpr std::size_t kPrintCmd = 411;
inline constexpr std::size_t kTimeout = 452;
inline constexpr std::size_t kRetries = 454;
inline constexpr std::size_t kNoBoot = 456;
inline constexpr std::size_t kShowPswd = 457;
inline constexpr std::size_t kCapitals = 458;
inline constexpr std::size_t kKeySeed = 489;
}  // namespace config_offset

using ConfigBytes = std::array<uint8_t, kConfigRecordSize>;

struct ConfigRecord {
  // Byte strings (code page 437 when plain; any byte value, 0 included, when scrambled).
  // Questions and answers hold at most 60 bytes, PrintCmd at most 40; longer values are cut
  // when encoded.
  std::string Question1, Question2, Question3;
  std::string Answer1, Answer2, Answer3;
  std::string PrintCmd;
  int16_t Timeout = 0;
  int16_t Retries = 0;
  bool NoBoot = false;
  bool ShowPswd = false;
  // Entry fields capitalise letters (after a blank or a hyphen, and the replacing first one);
  // false: every letter stays as typed or pasted.
  bool Capitals = true;
  uint32_t KeySeed = 0;

  // The bytes this record was decoded from (all zero for a record built in memory).
  ConfigBytes raw{};
};

// The record of a new installation: all zero except PrintCmd, Timeout 15, Retries 3 and
// ShowPswd true.
ConfigRecord DefaultConfig();
// A length byte above a field's maximum is taken as the maximum.
ConfigRecord DecodeConfig(const ConfigBytes& bytes);
ConfigBytes EncodeConfig(const ConfigRecord& record);

// The settings file is read and written through the file system given (the machine's).
void LoadConfig(platform::FileSystem& fs, ConfigRecord& config);
void SaveConfig(platform::FileSystem& fs, ConfigRecord& config);
// Puts the key block of the record into ArcaCF.DAT in place, while the file holds none: first
// everything of it after the magic, made durable, then the seven bytes of the magic (inside
// one 512-byte sector), made durable. Until the magic lands the file is the scrambled vault's
// as before; after it the block is whole. The file itself stays (no replacement), so that the
// blocks of a file that held the answers are never freed with them in it. The record in memory
// becomes what was written. Failures end the program as SaveConfig's do.
void InstallKeyBlock(platform::FileSystem& fs, ConfigRecord& config);
// Overwrites the three answer fields of ArcaCF.DAT in place with zeros and makes that durable
// (the file a link there leads to included), before a sealed vault's settings replace the
// file: the freed blocks of the old file then hold no answer. The record in memory is not
// changed. Failures end the program as SaveConfig's do.
void WipeStoredAnswers(platform::FileSystem& fs);

// Messages and counts of the loader.
inline constexpr char kErrorOpening[] = "error opening Arca config";
inline constexpr char kErrorReading[] = "error reading Arca config";
// Opens refused with I/O result 162 are retried at once; this many attempts in all.
inline constexpr int kConfigOpenAttempts = 51;

}  // namespace tres::security
