#include "platform/cups_printer.h"

#include <cups/cups.h>

#include <cstring>
#include <ctime>
#include <string>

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

constexpr int kPurgeWaitMs = 15000;
constexpr int kPurgePollMs = 100;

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
  waitingJob_.clear();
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
  if (ok) {
    if (!PurgeWhenDone()) waitingJob_ = destName_ + "-" + std::to_string(jobId_);
  } else {
    cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 1);
  }
  jobId_ = 0;
  return ok;
}

// The print server keeps a printed job's document in its spool (by default for a day); the
// report holds the vault's data in clear, so once the job has left for the printer its files
// are purged. A job still running after kPurgeWaitMs is left to the server.
bool CupsPrinterPort::PurgeWhenDone() {
  for (int waited = 0; waited <= kPurgeWaitMs; waited += kPurgePollMs) {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, destName_.c_str(), 1, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_COMPLETED;
    bool found = false;
    for (int i = 0; i < n; ++i) {
      if (jobs[i].id == jobId_) {
        state = jobs[i].state;
        found = true;
      }
    }
    cupsFreeJobs(n, jobs);
    if (!found) return true;
    if (state >= IPP_JSTATE_CANCELED) {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 1);
      return true;
    }
    // A signal ends the pause early (the handlers do not restart calls).
    struct timespec pause = {0, kPurgePollMs * 1000000L};
    nanosleep(&pause, nullptr);
    try {
      CheckEndRequest();
    } catch (const ProgramExit&) {
      const std::string job = destName_ + "-" + std::to_string(jobId_);
      const bool purged =
          cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 1) == IPP_STATUS_OK;
      jobId_ = 0;
      QueueExitMessage(true, EndedWhileQueuedText(job, purged));
      throw;
    }
  }
  return false;
}

std::string EndedWhileQueuedText(const std::string& job, bool purged) {
  const std::string ended = "tresorium: ended while printing; print job " + job;
  if (purged) return ended + " was cancelled and purged";
  return ended + " may still hold the report in clear (cancel -x " + job + ")";
}

std::string CupsPrinterPort::LastError() const {
  const char* text = cupsLastErrorString();
  return text != nullptr ? text : "";
}

// A job that was created but never finished is cancelled and its files purged, so that half a
// report is neither printed by itself later nor kept in the spool.
void CupsPrinterPort::Abandon() {
  if (jobId_ != 0) {
    if (documentOpen_) cupsFinishDocument(CUPS_HTTP_DEFAULT, destName_.c_str());
    cupsCancelJob2(CUPS_HTTP_DEFAULT, destName_.c_str(), jobId_, 1);
  }
  jobId_ = 0;
  documentOpen_ = false;
}

}  // namespace tres::platform
