/*
 * Schedules preview renders. Request restarts a single-shot settle timer. The timer's timeout
 * either starts a render or, while a worker runs, sets m_pending so that Finish starts the next
 * render. Start builds a job from the cached proxy on the window's thread and runs RenderPreview
 * on a QThread that fills a shared QImage. Finish comes through the finished signal on this
 * object's thread; it deletes the thread and emits Ready unless Drop has raised the generation
 * since the job began.
 */
#include "app/LivePreview.h"

#include <QThread>
#include <new>

#include "app/BitmapImage.h"
#include "app/IniFile.h"
#include "styler/StylizeDocument.h"

namespace ink {

namespace {
const char* const kSection = "Options";
const char* const kKey = "LivePreview";
} // namespace

TLivePreview::TLivePreview(TStylizeDocument& doc, QObject* parent) : QObject(parent), m_preview(doc) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettleMs);
  connect(&m_settle, &QTimer::timeout, this, [this] {
    if (m_worker)
      m_pending = true; // runs when the current render ends
    else
      Start();
  });
}

TLivePreview::~TLivePreview() {
  m_settle.stop();
  // The thread object is only deleted after its render has ended.
  if (m_worker) {
    m_worker->wait();
    delete m_worker;
  }
}

void TLivePreview::SetOn(bool on) {
  m_on = on;
  if (!on) {
    Drop();
    m_preview.Forget(); // the proxy's memory goes with the preview
  }
}

void TLivePreview::Request(QSize box) {
  if (!m_on || box.isEmpty()) return;
  m_box = box;
  m_settle.start();
}

void TLivePreview::Prepare(QSize box) {
  if (!m_on || box.isEmpty()) return;
  // A zero timer makes the proxy after the current event returns. A bad_alloc leaves the proxy to
  // Start.
  QTimer::singleShot(0, this, [this, box] {
    if (!m_on || (CanRead && !CanRead())) return;
    try {
      m_preview.Job(box.width(), box.height());
    } catch (const std::bad_alloc&) {
      // made again, or not, when a preview is asked for
    }
  });
}

void TLivePreview::Drop() {
  // Raising the generation makes Finish discard a render that is already running.
  ++m_generation;
  m_pending = false;
  m_settle.stop();
}

void TLivePreview::Start() {
  m_pending = false;
  if (!m_on || (CanRead && !CanRead())) return;
  TPreviewJob job;
  try {
    job = m_preview.Job(m_box.width(), m_box.height());
  } catch (const std::bad_alloc&) {
    return; // no memory for the proxy: simply no preview
  }
  if (job.IsEmpty()) return;
  m_workerGeneration = m_generation;
  // Shared by the worker and Finish, so the result lives until both are done.
  auto result = std::make_shared<QImage>();
  m_worker = QThread::create([job = std::move(job), result] {
    try {
      TIKBitmap composite = RenderPreview(job);
      if (!composite.IsEmpty()) *result = ToQImage(composite);
    } catch (...) {
      // A preview that cannot be made shows nothing; Apply reports its own failures.
    }
  });
  connect(m_worker, &QThread::finished, this, [this, result] { Finish(result); });
  m_worker->start();
}

void TLivePreview::Finish(const std::shared_ptr<QImage>& result) {
  m_worker->wait();
  delete m_worker;
  m_worker = nullptr;
  // An empty result, from a failed or empty render, shows nothing.
  if (m_on && m_workerGeneration == m_generation && !result->isNull()) emit Ready(*result);
  if (m_pending) Start();
}

bool ReadLivePreview(const std::string& settingsFile) {
  return TIniFile(settingsFile).ReadInteger(kSection, kKey, 1) != 0;
}

void WriteLivePreview(const std::string& settingsFile, bool on) {
  TIniFile(settingsFile).WriteInteger(kSection, kKey, on ? 1 : 0);
}

} // namespace ink
