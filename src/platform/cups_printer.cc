#include "platform/cups_printer.h"

#include <cups/cups.h>

#include <cstring>

namespace tres::platform {
namespace {

// The default destination with the attributes libcups fetched for it, or nullptr.
struct DestHolder {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  ~DestHolder() {
    if (dest != nullptr) cupsFreeDests(1, dest);
  }
  const char* Option(const char* name) const {
    return cupsGetOption(name, dest->num_options, dest->options);
  }
};

// IPP printer-state 5 is "stopped"; 3 idle and 4 processing both take jobs.
constexpr const char* kStateStopped = "5";

}  // namespace

CupsPrinterPort::~CupsPrinterPort() {
  Abandon();
}

bool CupsPrinterPort::Ready() {
  DestHolder d;
  if (d.dest == nullptr) return false;
  const char* state = d.Option("printer-state");
  if (state != nullptr && std::strcmp(state, kStateStopped) == 0) return false;
  const char* accepting = d.Option("printer-is-accepting-jobs");
  if (accepting != nullptr && std::strcmp(accepting, "false") == 0) return false;
  return state != nullptr && accepting != nullptr;
}

bool CupsPrinterPort::Begin() {
  Abandon();
  DestHolder d;
  if (d.dest == nullptr) return false;
  destName_ = d.dest->name;
  jobId_ = cupsCreateJob(CUPS_HTTP_DEFAULT, destName_.c_str(), "TRESORIUM report", 0, nullptr);
  if (jobId_ == 0) return false;
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, "report", CUPS_FORMAT_RAW,
                        1) != HTTP_STATUS_CONTINUE) {
    Abandon();
    return false;
  }
  documentOpen_ = true;
  return true;
}

bool CupsPrinterPort::Write(std::string_view bytes) {
  if (!documentOpen_) return false;
  if (bytes.empty()) return true;
  return cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
}

bool CupsPrinterPort::End() {
  if (!documentOpen_) {
    Abandon();
    return false;
  }
  documentOpen_ = false;
  bool ok = cupsFinishDocument(CUPS_HTTP_DEFAULT, destName_.c_str()) == IPP_STATUS_OK;
  if (!ok) cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 0);
  jobId_ = 0;
  return ok;
}

std::string CupsPrinterPort::LastError() const {
  const char* text = cupsLastErrorString();
  return text != nullptr ? text : "";
}

// A job that was created but never finished is cancelled, so that half a report is never
// printed by itself later.
void CupsPrinterPort::Abandon() {
  if (jobId_ != 0) {
    if (documentOpen_) cupsFinishDocument(CUPS_HTTP_DEFAULT, destName_.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 0);
  }
  jobId_ = 0;
  documentOpen_ = false;
}

}  // namespace tres::platform
