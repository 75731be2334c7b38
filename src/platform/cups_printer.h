// LPT1 on this system: the user's default destination of the CUPS print system.
//
// Ready() asks the print server for its default destination and answers true only when one
// exists, is not stopped and accepts jobs. Begin() opens one job on that destination with
// the raw document format, so that no filter touches the bytes (printer escape sequences
// reach the printer unchanged); Write() streams bytes into the job's document; End() closes
// the document and hands the job over, then waits (at most 15 s) until the job has left for
// the printer and purges its files from the server's spool, where the report would otherwise
// stay in clear for as long as the server keeps job files. A job still waiting then (the
// printer does not answer) is left to the server and named by WaitingJob(). A request to end
// the program (CheckEndRequest) during that wait is answered at once: the job is cancelled
// and its files purged, and the line for after the end says so (or, when the server refuses,
// names the job still in the spool). Each call answers as libcups reports it. The server is
// libcups's own choice (its CUPS_SERVER setting and client.conf); the program has no setting
// of its own for it.
#pragma once
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tres::platform {

// The line queued for after the end when the program was ended during the wait.
std::string EndedWhileQueuedText(const std::string& job, bool purged);

class CupsPrinterPort : public PrinterPort {
 public:
  CupsPrinterPort() = default;
  ~CupsPrinterPort() override;
  CupsPrinterPort(const CupsPrinterPort&) = delete;
  CupsPrinterPort& operator=(const CupsPrinterPort&) = delete;

  bool Ready() override;
  bool Begin() override;
  bool Write(std::string_view bytes) override;
  bool End() override;
  std::string WaitingJob() const override { return waitingJob_; }

  // The server's last error text, for diagnostics.
  std::string LastError() const;

 private:
  void Abandon();
  // True when the job left for the printer (and was purged) within the wait.
  bool PurgeWhenDone();

  std::string destName_;  // destination of the open job
  int jobId_ = 0;         // 0: no job open
  bool documentOpen_ = false;
  std::string waitingJob_;  // "DEST-ID" of the last job when it was still waiting
};

}  // namespace tres::platform
