// inkvale stylize: the Apply workflow in batch, writing exactly what Save writes.

#include "cli/StylizeCommand.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "cli/Command.h"
#include "cli/ProgressBar.h"
#include "cli/StylizeOptions.h"
#include "io/IOErrors.h"
#include "styler/StylizeDocument.h"

namespace ink::cli {

namespace {

// Stages of one file for the progress display: Open, the five of Apply, the save.
constexpr double kStagesPerFile = 7;

void ApplyOptions(const TStylizeOptions& o, TStylizeDocument& doc) {
  for (const TSliderDecl& s : kSliderDecls)
    if (auto v = o.sliders[static_cast<size_t>(s.id)]) doc.Slider(s.id).SetPosition(*v);
  doc.WhiteBalance.Checked = o.whiteBalance;
  if (o.backgroundColour) doc.SetBackgroundColour(*o.backgroundColour);
  for (TDocLayer layer : o.hidden) doc.SetLayerVisible(layer, false);
}

void RunTransforms(const TStylizeOptions& o, TStylizeDocument& doc) {
  for (TTransform t : o.transforms) {
    switch (t) {
    case TTransform::RotateCW: doc.RotateDocument(-90); break;
    case TTransform::RotateCCW: doc.RotateDocument(90); break;
    case TTransform::Rotate180: doc.RotateDocument(180); break;
    case TTransform::FlipH: doc.FlipDocument(fdHorizontal); break;
    case TTransform::FlipV: doc.FlipDocument(fdVertical); break;
    }
  }
}

// Writes layer0.png .. layer4.png (with their alpha channels) and composite.png.
bool DumpLayers(TStylizeDocument& doc, const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  TImageIO io;
  for (int i = 0; i < doc.ImageView1.LayersCount() && i <= kLayerOutline; ++i) {
    io.SetAttachedBitmap(doc.ImageView1.Layers(i).Bitmap());
    const std::string path = (std::filesystem::path(dir) / ("layer" + std::to_string(i) + ".png")).string();
    io.SaveToFile(path);
    if (io.Aborting()) {
      error = path + ": " + io.LastError();
      return false;
    }
  }
  io.SetAttachedBitmap(doc.ImageView2.IKBitmap());
  const std::string path = (std::filesystem::path(dir) / "composite.png").string();
  io.SaveToFile(path);
  if (io.Aborting()) error = path + ": " + io.LastError();
  return !io.Aborting();
}

// Stylizes one file; on failure returns false with a reason.
bool StylizeFile(const TStylizeOptions& o, const std::string& input, TProgressBar& bar, int slot,
                 std::string& error) {
  TStylizeDocument doc;
  int stage = 0;
  std::string stageText = "Opening " + std::filesystem::path(input).filename().string();
  doc.OnStage = [&](std::string_view text) {
    ++stage;
    stageText = text;
    bar.Update(slot, stageText, stage / kStagesPerFile);
  };
  doc.OnProgress = [&](int percent) { bar.Update(slot, stageText, (stage + percent / 100.0) / kStagesPerFile); };
  bar.Update(slot, stageText, 0);
  try {
    if (!doc.Open(input)) {
      error = doc.LastError();
      return false;
    }
    ApplyOptions(o, doc);
    doc.Apply();
    if (!o.mask.empty() && !doc.LoadMask(o.mask)) {
      error = "mask " + o.mask + ": " + doc.LastError();
      return false;
    }
    RunTransforms(o, doc);
    if (o.randomHueSeed) {
      doc.SetRandomSeed(*o.randomHueSeed);
      doc.RandomizeHue();
    }
    stage = 6;
    stageText = "Saving";
    bar.Update(slot, stageText, stage / kStagesPerFile);
    const std::string output = OutputPathFor(o, input);
    if (!doc.Save(output)) {
      error = output + ": " + doc.LastError();
      return false;
    }
    if (!o.dumpLayersDir.empty() && !DumpLayers(doc, DumpFolderFor(o, input), error)) return false;
  } catch (const EIKFileError& e) {
    error = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    error = "not enough memory";
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

} // namespace

int RunStylize(std::span<char*> args) {
  auto parsed = ParseStylizeOptions(std::span<char* const>(args.data(), args.size()));
  if (!parsed) {
    std::fprintf(stderr, "inkvale stylize: %s\nRun 'inkvale stylize --help' for the options.\n", parsed.error().c_str());
    return kExitUsage;
  }
  const TStylizeOptions& o = *parsed;
  if (o.help) {
    std::fputs(StylizeUsage().c_str(), stdout);
    return kExitOk;
  }
  if (!o.outputDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.outputDir, ec);
  }

  const int jobs = std::max(1, std::min<int>(o.jobs, static_cast<int>(o.inputs.size())));
  TProgressBar bar(static_cast<int>(o.inputs.size()), jobs, !o.quiet && ::isatty(STDERR_FILENO));
  std::mutex reportMutex;
  std::vector<size_t> failed;
  std::atomic<size_t> nextFile{0};
  auto worker = [&](int slot) {
    for (size_t i = nextFile++; i < o.inputs.size(); i = nextFile++) {
      const std::string& input = o.inputs[i];
      std::string error;
      const bool ok = StylizeFile(o, input, bar, slot, error);
      bar.FileDone(slot);
      std::lock_guard lock(reportMutex);
      bar.Clear();
      if (!ok) {
        std::fprintf(stderr, "inkvale stylize: %s: %s\n", input.c_str(), error.c_str());
        failed.push_back(i);
      } else if (!o.quiet && !::isatty(STDERR_FILENO)) {
        std::fprintf(stderr, "inkvale stylize: wrote %s\n", OutputPathFor(o, input).c_str());
      }
    }
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < jobs; ++j) threads.emplace_back(worker, j);
  worker(0);
  for (auto& t : threads) t.join();
  bar.Clear();

  if (failed.empty()) return kExitOk;
  // Listed in the order given, whichever worker finished first.
  std::sort(failed.begin(), failed.end());
  std::fprintf(stderr, "inkvale stylize: %zu of %zu files failed:\n", failed.size(), o.inputs.size());
  for (size_t i : failed) std::fprintf(stderr, "  %s\n", o.inputs[i].c_str());
  return kExitFailure;
}

} // namespace ink::cli
