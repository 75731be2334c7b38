// Target "import_file": an import file of any content is planned as --import plans it. What
// the plan accepts fits the record (a code of 1 to 8 characters, texts of at most 60), and the
// records of a plan, exported and planned again, come back the same: the CSV writer and
// reader agree on every text the vault can hold.
//
// Input: the file's bytes.
#include <string>

#include "access/vault_record.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "shell/transfer.h"

namespace tres::fuzz {

int ImportFileOne(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const shell::ImportPlan plan = shell::PlanImport(text);
  if (plan.refusal) {
    if (!plan.records.empty()) Fail("a refused plan keeps records");
    if (plan.refusal->rfind("line ", 0) != 0) Fail("a refusal names no line");
    return 0;
  }
  for (const shell::PlainRecord& r : plan.records) {
    if (r.code.empty() || r.code.size() > access::kCodeMax) Fail("a code that does not fit");
    if (r.description.size() > access::kDescriptionMax || r.data.size() > access::kDataMax)
      Fail("a text that does not fit");
  }
  const shell::ImportPlan again = shell::PlanImport(shell::ExportText(plan.records));
  if (again.refusal) Fail("an export of accepted records is refused: " + *again.refusal);
  if (again.records.size() != plan.records.size()) Fail("the export lost or made records");
  for (size_t i = 0; i < plan.records.size(); ++i) {
    const shell::PlainRecord &a = plan.records[i], &b = again.records[i];
    if (a.code != b.code || a.description != b.description || a.data != b.data)
      Fail("a record changed on its way through the export");
  }
  return 0;
}

std::vector<std::string> ImportFileSeeds() {
  return {
      "code,description,data\r\nbank,\"my, account\",\"pw \"\"x\"\"\"\r\nmail,,\r\n",
      "Title,Username,Password,URL,Notes\nbank,alice,s3cr\xC3\xA9t,https://x.example,note\n",
      "code,description,data\n\"multi\nline\",d,p\n",
      "\xEF\xBB\xBF"
      "code,description,data\n \x01x,\xE2\x98\xBA,\xE2\x96\x91\n",
  };
}

}  // namespace tres::fuzz
