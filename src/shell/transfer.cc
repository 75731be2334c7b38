/*
 * Moves records between the open record file and a CSV file in both directions. An import has
 * PlanImport turn the whole text into checked code page 437 records, gives each a free sequence
 * number, seals it and hands all of them to a single Rebuild. An export walks the file by key,
 * opens the texts of each record and builds the complete CSV text before it creates the target.
 * Both end with one report line and a bool.
 */
#include "shell/transfer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/cell_screen.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "shell/csv.h"
#include "shell/list_text.h"
#include "shell/record_texts.h"

namespace tres::shell {

namespace {

// 64 << 20 is 67,108,864 bytes. ImportRecords spells the limit out as "64 MiB" in its message, so
// the two have to change together.
constexpr int64_t kMaxImportBytes = 64 << 20;

// Makes " Title " compare equal to "title". The step through unsigned char matters because
// std::tolower is undefined for negative values, which the bytes of UTF-8 text can be as plain
// char.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Blanks around a header name are no part of it.
  const size_t a = out.find_first_not_of(' ');
  const size_t b = out.find_last_not_of(' ');
  // A name of nothing but blanks leaves a at npos, where substr would throw.
  return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

// The column of the header that carries one of the names; -1 when none does.
int Column(const std::vector<std::string>& header, std::initializer_list<const char*> names) {
  // The order of the header decides, not the order of the names: with "name,title" and the names
  // title and name, column 0 wins.
  for (size_t i = 0; i < header.size(); ++i)
    for (const char* n : names)
      if (Lower(header[i]) == n) return static_cast<int>(i);
  return -1;
}

// Pads to at least four hex digits: 0xE9 gives U+00E9, while 0x1F600 keeps its five.
std::string CodePoint(char32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  return hex;
}

// The text in code page 437; nullopt and *why when a character has no place there.
std::optional<std::string> ToCodePage(std::string_view utf8, std::string* why) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    size_t len = 0;
    if (platform::DecodeUtf8(utf8, i, &cp, &len) != platform::Utf8Result::kOk) {
      *why = "the text is not UTF-8";
      return std::nullopt;
    }
    const int b = platform::UnicodeToCp437(cp);
    // Code page 437 has graphic signs below 0x20, so a character from U+0020 up may map to such a
    // byte and passes. A real control character that would land there is refused, and DEL is
    // refused whatever it maps to.
    if (b < 0 || (cp < 0x20 && b < 0x20) || cp == 0x7F) {
      *why = CodePoint(cp) + " " + std::string(utf8.substr(i, len)) + " cannot be stored";
      return std::nullopt;
    }
    out += static_cast<char>(b);
    // Steps by the decoded length, so a character of several UTF-8 bytes adds a single byte to
    // out.
    i += len;
  }
  return out;
}

// Sets the blank only between two non-empty parts: "bob" and "" give "bob", without a trailing
// blank.
std::string JoinBlank(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

}  // namespace

// Runs in three stages: parse, settle which columns count, then convert and check line by line.
// The first fault ends it through refuse, so a plan holds either records or a refusal, never both.
ImportPlan PlanImport(std::string_view text) {
  ImportPlan plan;
  CsvReadResult csv = ReadCsv(text);
  // Every text of the file goes as soon as the plan is made, whatever its outcome.
  struct ClearFields {
    // Declared after csv and therefore destroyed before it, so the destructor still finds the
    // fields on every way out of the function.
    CsvReadResult& csv;
    ~ClearFields() {
      for (CsvRecord& r : csv.records)
        for (std::string& f : r.fields) platform::ClearSecret(f);
    }
  } clearFields{csv};
  // Wipes what was gathered so far and answers a copy of the plan with the refusal set. It reaches
  // only records already in plan.records; the one in hand must be cleared by the caller first.
  auto refuse = [&](int line, const std::string& why) {
    for (PlainRecord& r : plan.records) {
      platform::ClearSecret(r.data);
      platform::ClearSecret(r.description);
    }
    plan.records.clear();
    plan.refusal = "line " + std::to_string(line) + ": " + why;
    return plan;
  };
  if (csv.records.empty() && !csv.error) return refuse(1, "no header line");
  if (csv.records.empty()) return refuse(csv.error->first, csv.error->second);
  const std::vector<std::string>& header = csv.records.front().fields;
  int code = Column(header, {"code"});
  int desc = Column(header, {"description"});
  int data = Column(header, {"data"});
  int user = -1, url = -1, notes = -1;
  // The program's own format needs all three names. If one is missing, every column is looked up
  // afresh under the password managers' names, and desc = -1 marks that format for the rest of the
  // function.
  if (code < 0 || desc < 0 || data < 0) {
    code = Column(header, {"title", "name"});
    data = Column(header, {"password"});
    user = Column(header, {"username", "login"});
    url = Column(header, {"url"});
    notes = Column(header, {"notes", "note"});
    desc = -1;
    // Only the title and the password are required; a missing Username, URL or Notes column stays
    // at -1 and reads as empty.
    if (code < 0 || data < 0)
      return refuse(csv.records.front().line,
                    "the header names neither code, description, data nor Title, Username, "
                    "Password, URL, Notes");
  }
  struct Limit {
    const char* what;
    size_t max;
  };
  // Record 0 is the header. A file with nothing after it gives an empty plan without a refusal,
  // which ImportRecords reports as 0 records imported.
  for (size_t k = 1; k < csv.records.size(); ++k) {
    CsvRecord& in = csv.records[k];
    // The header has at least two columns by now, so a single empty field cannot be a record.
    if (in.fields.size() == 1 && in.fields[0].empty()) continue;  // a blank line
    // This check also keeps the indexing in at() within range, since the column numbers come from
    // the header.
    if (in.fields.size() != header.size())
      return refuse(in.line, std::to_string(in.fields.size()) + " fields where the header has " +
                                 std::to_string(header.size()));
    auto at = [&](int col) {
      return col < 0 ? std::string() : in.fields[static_cast<size_t>(col)];
    };
    std::string why;
    PlainRecord r;
    r.line = in.line;
    std::string descriptionText = desc >= 0 ? at(desc) : JoinBlank(at(user), at(url));
    std::string dataText = at(data);
    const platform::SecretText forgetDescription(descriptionText), forgetData(dataText);
    const bool notesEmpty = at(notes).empty();
    // Each conversion runs only when the one before succeeded, so p is set only if all three were,
    // and why keeps the reason of the first failure.
    std::optional<std::string> c = ToCodePage(at(code), &why);
    std::optional<std::string> d = c ? ToCodePage(descriptionText, &why) : std::nullopt;
    std::optional<std::string> p = d ? ToCodePage(dataText, &why) : std::nullopt;
    if (!p) return refuse(in.line, why);
    r.code = *c;
    r.description = *d;
    r.data = *p;
    platform::ClearSecret(*p);
    // Same order as values below, which is indexed alongside. The sizes are taken after the
    // conversion, one byte per character, and the joining blank counts: "bob" and "x.org" make 3 +
    // 1 + 5 = 9.
    const Limit limits[] = {
        {desc >= 0 ? "code" : "code (Title)", access::kCodeMax},
        {desc >= 0 ? "description" : "description (Username and URL)", kTextMax},
        {desc >= 0 ? "data" : "data (Password)", kTextMax}};
    const std::string* values[] = {&r.code, &r.description, &r.data};
    for (int f = 0; f < 3; ++f) {
      if (values[f]->size() > limits[f].max) {
        const std::string n = std::to_string(values[f]->size());
        // r is not in plan.records yet, so refuse would not wipe it.
        platform::ClearSecret(r.data);
        return refuse(in.line, std::string("the ") + limits[f].what + " has " + n +
                                   " characters: the field holds " + std::to_string(limits[f].max));
      }
    }
    if (r.code.empty()) {
      platform::ClearSecret(r.data);
      return refuse(in.line, desc >= 0 ? "the code is empty" : "the Title (the code) is empty");
    }
    if (notes >= 0 && !notesEmpty) ++plan.notesLeftOut;
    plan.records.push_back(std::move(r));
  }
  // A parse error waits until here, so that a fault in one of the records that were read is
  // reported first.
  if (csv.error) return refuse(csv.error->first, csv.error->second);
  return plan;
}

// The converted fields are wiped line by line, but the returned text holds everything in clear and
// is the caller's to wipe.
std::string ExportText(const std::vector<PlainRecord>& records) {
  std::string out = CsvLine({"code", "description", "data"});
  for (const PlainRecord& r : records) {
    std::vector<std::string> fields = {platform::Cp437ToUtf8(r.code),
                                       platform::Cp437ToUtf8(r.description),
                                       platform::Cp437ToUtf8(r.data)};
    out += CsvLine(fields);
    for (std::string& f : fields) platform::ClearSecret(f);
  }
  return out;
}

std::string ExportedLine(int count, const std::string& path) {
  return std::to_string(count) + (count == 1 ? " record" : " records") + " written to " + path +
         ". The file holds the records in clear: keep it safe and wipe it when it is no longer "
         "needed.";
}

bool ExportRecords(access::ArcaFile& file, const security::SecurityState& sec,
                   const std::string& path, std::string* report) {
  platform::FileSystem& fs = platform::FilesOf(file.Machine());
  std::vector<PlainRecord> records;
  std::vector<std::string> damaged;  // "code/SeqNo" of each record that does not open
  access::VaultRecord rec;
  // Puts the walk over key 1 back to its start; NextRecord goes on from the current position.
  file.ClearKey(1);
  while (file.NextRecord(1, rec.Bytes())) {
    // A record that does not open is noted by code and number and the walk continues, so one
    // damaged record does not keep the others from being exported.
    if (!OpenRecordTexts(rec, sec)) {
      damaged.push_back(rec.Code() + "/" + std::to_string(rec.SeqNo()));
      continue;
    }
    records.push_back({0, rec.Code(), rec.Description(), rec.Data()});
    rec.ClearTexts();
  }
  std::string text = ExportText(records);
  const platform::SecretText forgetText(text);
  for (PlainRecord& r : records) {
    platform::ClearSecret(r.data);
    platform::ClearSecret(r.description);
  }
  // Created only now that the whole text is in memory, so nothing that happens while reading
  // records leaves a file behind.
  const int fd = fs.Open(path, platform::kOpenReadWrite | platform::kOpenCreate |
                                   platform::kOpenExclusive | platform::kOpenNoFollow);
  if (fd < 0) {
    *report = "cannot create " + path + ": " + std::strerror(-fd) +
              (fd == -EEXIST ? " (the export never writes over a file)" : "");
    return false;
  }
  platform::FileHandle out(fs, fd);
  const int64_t w = platform::WriteFully(fs, fd, text.data(), text.size(), 0);
  // w is the number of bytes written or a negative errno. A short write without an error, say 500
  // of 800 bytes, is treated as a full disk.
  int err = w < 0 ? static_cast<int>(-w) : (w < static_cast<int64_t>(text.size()) ? ENOSPC : 0);
  if (err == 0) err = -fs.Sync(fd);
  // Closes whatever happened before; the assignments around it keep the first error. The directory
  // is synced last so that the new name lasts as well as the contents.
  const int closed = out.CloseThrough(fs);
  if (err == 0 && closed < 0) err = -closed;
  if (err == 0) err = -fs.SyncDirectoryOf(path);
  if (err != 0) {
    // The exclusive create proves that the name is this run's own file, so no older file is
    // removed here.
    fs.Unlink(path);
    *report = "cannot write " + path + ": " + std::strerror(err) + "; nothing was exported";
    return false;
  }
  *report = ExportedLine(static_cast<int>(records.size()), path);
  if (!damaged.empty()) {
    // The others are in the file; the run still says it is incomplete (exit code 1).
    *report += " Not in it: " + std::to_string(damaged.size()) + " damaged record" +
               (damaged.size() == 1 ? "" : "s") + " (" + damaged.front() +
               (damaged.size() > 1 ? ", ..." : "") + ").";
    // The file stays in place here, so false does not mean that nothing was written.
    return false;
  }
  return true;
}

bool ImportRecords(access::ArcaFile& file, const security::SecurityState& sec,
                   const std::string& path, std::string* report) {
  int err = 0;
  std::string text =
      platform::ReadWholeFile(platform::FilesOf(file.Machine()), path, &err, kMaxImportBytes);
  const platform::SecretText forgetText(text);
  if (err != 0) {
    *report = "cannot read " + path + ": " +
              (err == -EFBIG ? std::string("larger than 64 MiB") : std::strerror(-err)) +
              "; nothing was imported";
    return false;
  }
  ImportPlan plan = PlanImport(text);
  if (plan.refusal) {
    *report = path + " " + *plan.refusal + "; nothing was imported";
    return false;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(plan.records.size() * access::kVaultRecLen);
  std::set<std::string> planned;
  access::VaultRecord rec;
  for (PlainRecord& r : plan.records) {
    // One buffer serves all records; clearing it also drops the previous record's sequence number,
    // so the search below starts over.
    rec.Clear();
    rec.SetCode(r.code);
    rec.SetDescription(r.description);
    rec.SetData(r.data);
    platform::ClearSecret(r.data);
    platform::ClearSecret(r.description);
    // The lowest SeqNo that neither the file nor an earlier line of the import has taken; the
    // number first, since a seal covers it.
    while (rec.SeqNo() <= access::kMaxSeqNo &&
           (planned.count(access::CodeKey(rec)) != 0 || file.KeysExist(rec.Bytes())))
      rec.SetSeqNo(rec.SeqNo() + 1);
    // Past the limit there is no valid number to seal with; the record stays unsealed and is
    // refused below.
    if (rec.SeqNo() <= access::kMaxSeqNo) CloseRecordTexts(rec, sec);
    // Asked before the number is used, because the search relied on the answers of KeysExist.
    // Stopping here adds nothing: the file is first changed by Rebuild.
    if (file.GaveUp()) {
      rec.ClearTexts();
      *report = "AR.DAT is locked; nothing was imported";
      return false;
    }
    if (rec.SeqNo() > access::kMaxSeqNo) {
      rec.ClearTexts();
      *report = path + " line " + std::to_string(r.line) + ": the code " + r.code +
                " has no free sequence number left; nothing was imported";
      return false;
    }
    // KeysExist cannot see records that wait in bytes. With the first two numbers of a code taken
    // in the file, two lines with that code get the third and the fourth.
    planned.insert(access::CodeKey(rec));
    bytes.insert(bytes.end(), rec.Bytes(), rec.Bytes() + access::kVaultRecLen);
  }
  rec.Clear();
  // An empty import skips the rebuild and still counts as a success.
  if (!bytes.empty() && !file.Rebuild(file.RecBuf, {}, bytes)) {
    *report = "AR.DAT could not be reopened after the import";
    return false;
  }
  std::fill(bytes.begin(), bytes.end(), 0);
  const size_t n = plan.records.size();
  *report = std::to_string(n) + (n == 1 ? " record" : " records") + " imported from " + path + ".";
  if (plan.notesLeftOut > 0)
    *report += " The Notes of " + std::to_string(plan.notesLeftOut) +
               (plan.notesLeftOut == 1 ? " line were" : " lines were") +
               " left out: a record has no place for them.";
  return true;
}

}  // namespace tres::shell
