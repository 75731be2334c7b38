// CSV as RFC 4180 writes it, for the export and import of the command line.
//
// Writing: fields separated by ",", lines ended by CR LF; a field is put between double quotes
// when it holds a comma, a double quote, a CR or an LF, or begins or ends with a blank, and a
// double quote inside it is doubled.
// Reading: fields quoted or not; inside quotes "" is one double quote and commas and line
// breaks belong to the field; a line ends with CR LF or LF alone (what other programs write);
// an empty last line is no record. A byte-order mark before the first line is skipped. What
// does not follow these rules (a quote inside an unquoted field, anything but a comma or a
// line end after a closing quote, a file ending inside quotes) is a malformed line.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tres::shell {

std::string CsvField(std::string_view text);
// The fields joined into one line, CR LF included.
std::string CsvLine(const std::vector<std::string>& fields);

struct CsvRecord {
  int line = 0;  // the line of the file on which the record starts (1 = first)
  std::vector<std::string> fields;
};

struct CsvReadResult {
  std::vector<CsvRecord> records;
  // Set when the text is malformed: the line and why; records holds those before it.
  std::optional<std::pair<int, std::string>> error;
};

CsvReadResult ReadCsv(std::string_view text);

}  // namespace tres::shell
