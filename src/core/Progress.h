#pragma once
// Progress and finish events, and the progress record handed to operations and codecs.

#include <functional>

namespace ink {

// (Sender, percent 0..100)
using TIKProgressEvent = std::function<void(void* sender, int percent)>;
// (Sender)
using TNotifyEvent = std::function<void(void* sender)>;

struct TProgressRec {
  TIKProgressEvent fOnProgress; // the handler; empty: nothing is reported
  void* Sender = nullptr;       // the object reported as sender
  int val = 0;                  // running counter, for the operation's own use
  int tot = 0;                  // total, for the operation's own use
  double per1 = 0;              // scale factor, as a rule 100 / number of rows
  double per2 = 0;              // second scale factor
  bool* Aborting = nullptr;     // failure flag: set to stop, polled between rows

  void Report(int percent) const {
    if (fOnProgress) fOnProgress(Sender, percent);
  }
  bool Aborted() const { return Aborting && *Aborting; }
  void Abort() const {
    if (Aborting) *Aborting = true;
  }
};

// Reports Trunc(per1 * row) only when it differs from the previous report; the common
// per-row pattern of operations that say "reported when it changes".
class TChangeReporter {
public:
  explicit TChangeReporter(const TProgressRec& rec) : m_rec(rec) {}
  void Report(int percent) {
    if (percent == m_last) return;
    m_last = percent;
    m_rec.Report(percent);
  }

private:
  const TProgressRec& m_rec;
  int m_last = -1;
};

} // namespace ink
