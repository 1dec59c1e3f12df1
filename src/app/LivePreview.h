#pragma once
// TLivePreview: the window's side of the live preview. While an effect slider moves, the
// window asks for a preview; shortly after the last request the settings are taken from the
// document together with the cached proxy (TApplyPreview), and Apply's steps run on the proxy
// on a worker thread. A request made while a render runs is kept, and the latest one runs as
// soon as the render ends; a render whose request was dropped (Apply, Open, the toggle turned
// off) is not shown. The document itself is only read, on the window's thread.
//
// The toggle is remembered in the settings file: section "Options", key "LivePreview"
// (1 on, the default; 0 off).

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "styler/ApplyPreview.h"

class QThread;

namespace ink {

class TStylizeDocument;

class TLivePreview : public QObject {
  Q_OBJECT
public:
  // Quiet time after the last request before a render starts.
  static constexpr int kSettleMs = 25;

  explicit TLivePreview(TStylizeDocument& doc, QObject* parent = nullptr);
  ~TLivePreview() override; // waits for a render that still runs

  bool IsOn() const { return m_on; }
  // Turning it off drops what is pending.
  void SetOn(bool on);
  // A preview of the settings as they stand, for a view of box pixels.
  void Request(QSize box);
  // Makes the proxy for a view of box pixels soon, on the window's thread, so that the first
  // slider move after Open does not wait for it; nothing when the preview is off.
  void Prepare(QSize box);
  // Forgets the pending request and the result of a render that still runs.
  void Drop();
  bool IsRendering() const { return m_worker != nullptr; }

  // Whether the document may be read now (the window says no while Apply owns it).
  std::function<bool()> CanRead;

signals:
  void Ready(const QImage& preview);

private:
  void Start();
  void Finish(const std::shared_ptr<QImage>& result);

  TApplyPreview m_preview;
  QTimer m_settle;
  QThread* m_worker = nullptr;
  QSize m_box;
  bool m_on = true;
  bool m_pending = false;
  uint64_t m_generation = 0;
  uint64_t m_workerGeneration = 0;
};

// The toggle in the settings file; on when the file says nothing.
bool ReadLivePreview(const std::string& settingsFile);
// Throws std::runtime_error when the file cannot be written.
void WriteLivePreview(const std::string& settingsFile, bool on);

} // namespace ink
