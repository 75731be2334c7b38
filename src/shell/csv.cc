/*
 * Turns lists of fields into CSV lines and parses CSV text back into records. CsvLine passes its
 * fields through CsvField, which adds quotes only where they are needed. ReadCsv makes one forward
 * pass with a position and a line counter, and stops at the first malformed spot with the records
 * completed so far.
 */
#include "shell/csv.h"

namespace tres::shell {

std::string CsvField(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  line += "\r\n";
  return line;
}

CsvReadResult ReadCsv(std::string_view text) {
  CsvReadResult result;
  // Left in place, the mark would join the first field, and an opening quote after it would be
  // refused as one inside an unquoted field.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  auto fail = [&](int at, std::string why) {
    result.error = std::make_pair(at, std::move(why));
    return result;
  };
  // A line end that closes the text starts no further record, but an empty line before that gives
  // a record with one empty field.
  while (i < n) {
    CsvRecord rec;
    rec.line = line;
    for (;;) {  // one field
      std::string field;
      if (i < n && text[i] == '"') {
        ++i;
        for (;;) {
          // Quoted line breaks may have moved line far ahead, so the record's first line is
          // reported.
          if (i >= n) return fail(rec.line, "the file ends inside a quoted field");
          const char c = text[i++];
          if (c == '"') {
            if (i < n && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
          return fail(line, "text after a closing quote");
      } else {
        while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') return fail(line, "a quote inside an unquoted field");
          field += text[i++];
        }
      }
      rec.fields.push_back(std::move(field));
      if (i < n && text[i] == ',') {
        // The loop goes on even at the end of the text: "a," gives two fields, the second empty.
        ++i;
        continue;
      }
      break;
    }
    // The line end: CR LF, LF, or the end of the text.
    if (i < n && text[i] == '\r') {
      if (i + 1 < n && text[i + 1] == '\n') {
        i += 2;
      } else {
        return fail(line, "a carriage return without a line feed");
      }
      ++line;
    } else if (i < n && text[i] == '\n') {
      ++i;
      ++line;
    }
    result.records.push_back(std::move(rec));
  }
  return result;
}

}  // namespace tres::shell
