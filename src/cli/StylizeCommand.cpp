// inkvale stylize: the Apply workflow in batch, writing exactly what Save writes.

#include "cli/StylizeCommand.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/Command.h"
#include "cli/FileChecks.h"
#include "cli/Interrupts.h"
#include "cli/JobMemory.h"
#include "cli/LoadImage.h"
#include "cli/Pipes.h"
#include "cli/ProgressBar.h"
#include "cli/Report.h"
#include "cli/StylizeOptions.h"
#include "io/IOErrors.h"
#include "styler/StylizeDocument.h"

namespace ink::cli {

namespace {

constexpr std::string_view kCommand = "stylize";

// Stages of one file for the progress display: Open, the five of Apply, the save.
constexpr double kStagesPerFile = 7;

void ApplyOptions(const TStylizeOptions& o, TStylizeDocument& doc) {
  for (const TSliderDecl& s : kSliderDecls)
    if (auto v = o.sliders[static_cast<size_t>(s.id)]) doc.Slider(s.id).SetPosition(*v);
  if (o.shadingAuto) doc.SetShadingAuto(true);
  doc.WhiteBalance.Checked = o.whiteBalance;
  if (o.backgroundColour) doc.SetBackgroundColour(*o.backgroundColour);
  for (TDocLayer layer : o.hidden) doc.SetLayerVisible(layer, false);
  if (o.quality) doc.IO(doc.ImageView2).Params().JPEG_Quality = *o.quality;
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

// Writes one picture of the layer dump; on failure the message names the file.
bool SaveDumpFile(TImageIO& io, TIKBitmap* bitmap, const std::string& path, std::string& error) {
  io.SetAttachedBitmap(bitmap);
  try {
    io.SaveToFile(path);
  } catch (const EIKFileError& e) {
    error = CannotWrite(path, e.SystemText());
    return false;
  }
  if (io.Aborting()) error = CannotWrite(path, io.LastError());
  return !io.Aborting();
}

// Writes layer0.png .. layer4.png (with their alpha channels) and composite.png into the
// folder the preflight made.
bool DumpLayers(TStylizeDocument& doc, const std::string& dir, std::string& error) {
  TImageIO io;
  for (int i = 0; i < doc.ImageView1.LayersCount() && i <= kLayerOutline; ++i) {
    const std::string path = (std::filesystem::path(dir) / ("layer" + std::to_string(i) + ".png")).string();
    if (!SaveDumpFile(io, doc.ImageView1.Layers(i).Bitmap(), path, error)) return false;
  }
  return SaveDumpFile(io, doc.ImageView2.IKBitmap(), (std::filesystem::path(dir) / "composite.png").string(), error);
}

// Flattens the document and writes it to standard output in the format `format` names; the
// reason when that failed.
std::optional<std::string> SaveToStandardOutput(TStylizeDocument& doc, const std::string& format) {
  doc.Flatten();
  TImageIO& io = doc.IO(doc.ImageView2);
  io.Params().ResetInfo();
  const TIKFileFormatInfo* info = FindFormatByExtension(BuiltinFileFormats(), format);
  TMemoryStream out;
  io.SaveToStream(out, info ? info->FileType : 0);
  if (io.Aborting()) return io.LastError();
  if (auto written = WriteStandardOutput(out.Bytes()); !written) return written.error();
  return std::nullopt;
}

// What became of one input: the lines to print (warnings, the failure) and whether it failed.
struct TFileOutcome {
  bool ok = true;
  std::vector<std::string> notes;
  void Fail(std::string message) {
    ok = false;
    notes.push_back(std::move(message));
  }
};

// How messages name an input or output: standard input and output by those words.
std::string Named(const std::string& file, const char* standardName) {
  return file == kStandardStream ? standardName : file;
}

// Keeps standard input in a temporary file that Open can read by name; removes it again when
// the document has been opened.
class TStandardInputFile {
public:
  ~TStandardInputFile() {
    if (m_path.empty()) return;
    ::unlink(m_path.c_str());
    ForgetOnInterrupt(m_path);
  }
  Result<std::string> Make() {
    auto bytes = ReadStandardInput();
    if (!bytes) return Error{bytes.error()};
    auto type = FileTypeOfPipedPicture(*bytes);
    if (!type) return Error{type.error()};
    auto path = KeepInTemporaryFile(*bytes, *type);
    if (path) m_path = *path;
    return path;
  }

private:
  std::string m_path;
};

// Opens input into doc; false with the failure recorded when it cannot be used.
bool OpenInput(const TStylizeOptions& o, TStylizeDocument& doc, const std::string& input, TFileOutcome& outcome) {
  const std::string name = Named(input, kStandardInputName);
  TStandardInputFile piped;
  std::string file = input;
  if (input == kStandardStream) {
    auto kept = piped.Make();
    if (!kept) {
      outcome.Fail(CannotRead(name, kept.error()));
      return false;
    }
    file = *kept;
  } else if (auto problem = ReadProblem(input)) {
    outcome.Fail(CannotRead(name, *problem));
    return false;
  }
  for (TImageView* v : {&doc.ImageViewRevert, &doc.ImageView1})
    doc.IO(*v).Params().JPEG_EnableAdjustOrientation = o.autoOrient;
  try {
    if (!doc.Open(file)) {
      outcome.Fail(CannotRead(name, LoadFailureReason(file, doc.LastError())));
      return false;
    }
  } catch (const EIKFileError& e) {
    outcome.Fail(CannotRead(name, e.SystemText()));
    return false;
  }
  if (auto damage = DamageWarning(doc.IO(doc.ImageView1).Params())) {
    if (o.strict) {
      outcome.Fail(CannotRead(name, *damage));
      return false;
    }
    outcome.notes.push_back("warning: " + (input == kStandardStream ? name : "\"" + name + "\"") + ": " + *damage);
  }
  return true;
}

// Stylizes one file and writes its output (and layer dump).
TFileOutcome StylizeFile(const TStylizeOptions& o, const std::string& input, TProgressBar& bar, int slot) {
  TFileOutcome outcome;
  TStylizeDocument doc;
  doc.History().SetBudget(0); // nothing is undone here: no snapshots, no memory for them
  int stage = 0;
  std::string stageText = "Opening " + std::filesystem::path(input).filename().string();
  doc.OnStage = [&](std::string_view text) {
    ++stage;
    stageText = text;
    bar.Update(slot, stageText, stage / kStagesPerFile);
  };
  doc.OnProgress = [&](int percent) { bar.Update(slot, stageText, (stage + percent / 100.0) / kStagesPerFile); };
  // Reading (the file is read twice: the pristine copy, then the document) and writing report
  // through the input/output objects.
  doc.IO(doc.ImageViewRevert).OnProgress = [&](void*, int percent) {
    bar.Update(slot, stageText, percent / 200.0 / kStagesPerFile);
  };
  doc.IO(doc.ImageView1).OnProgress = [&](void*, int percent) {
    bar.Update(slot, stageText, (0.5 + percent / 200.0) / kStagesPerFile);
  };
  doc.IO(doc.ImageView2).OnProgress = [&](void*, int percent) {
    bar.Update(slot, stageText, (stage + percent / 100.0) / kStagesPerFile);
  };
  bar.Update(slot, stageText, 0);
  const std::string output = OutputPathFor(o, input);
  try {
    if (!OpenInput(o, doc, input, outcome)) return outcome;
    ApplyOptions(o, doc);
    doc.Apply();
    if (!o.mask.empty() && !doc.LoadMask(o.mask)) {
      outcome.Fail("option --mask: " + CannotRead(o.mask, LoadFailureReason(o.mask, doc.LastError())));
      return outcome;
    }
    RunTransforms(o, doc);
    if (o.randomHueSeed) {
      doc.SetRandomSeed(*o.randomHueSeed);
      doc.RandomizeHue();
    }
    stage = 6;
    stageText = "Saving";
    bar.Update(slot, stageText, stage / kStagesPerFile);
    try {
      if (output == kStandardStream) {
        if (auto error = SaveToStandardOutput(doc, o.format)) outcome.Fail(CannotWrite(kStandardOutputName, *error));
        if (!outcome.ok) return outcome;
      } else if (!doc.Save(output)) {
        outcome.Fail(CannotWrite(output, doc.LastError()));
        return outcome;
      }
    } catch (const EIKFileError& e) {
      outcome.Fail(CannotWrite(output, e.SystemText()));
      return outcome;
    }
    try {
      if (!o.layersFile.empty() && !doc.SaveLayers(o.layersFile)) {
        outcome.Fail(CannotWrite(o.layersFile, doc.LastError()));
        return outcome;
      }
    } catch (const EIKFileError& e) {
      outcome.Fail(CannotWrite(o.layersFile, e.SystemText()));
      return outcome;
    }
    std::string error;
    if (!o.dumpLayersDir.empty() && !DumpLayers(doc, DumpFolderFor(o, input), error)) outcome.Fail(error);
  } catch (const std::bad_alloc&) {
    outcome.Fail("cannot stylize \"" + input + "\": not enough memory");
  } catch (const std::exception& e) {
    outcome.Fail("cannot stylize \"" + input + "\": " + e.what());
  }
  return outcome;
}

// Refuses a run that would replace one of its inputs (or the mask) with an output, before any
// work; the message names both files.
bool CheckInputsKept(const TStylizeOptions& o) {
  TFileSet kept;
  for (const std::string& input : o.inputs)
    if (input != kStandardStream) kept.Add(input);
  if (!o.mask.empty()) kept.Add(o.mask);
  for (const std::string& input : o.inputs)
    for (const std::string& file : FilesWrittenFor(o, input))
      if (const std::string* victim = file == kStandardStream ? nullptr : kept.Find(file)) {
        ReportUsage(kCommand, "the output \"" + file + "\" is the input \"" + *victim + "\"; refusing to replace it");
        return false;
      }
  return true;
}

// Makes every folder the run writes into, and reads the mask once, so that a run that cannot
// succeed is refused before its first picture.
bool PrepareRun(const TStylizeOptions& o) {
  std::set<std::string> folders;
  for (const std::string& input : o.inputs) {
    if (o.output != kStandardStream) folders.insert(ParentFolder(OutputPathFor(o, input)));
    if (!o.dumpLayersDir.empty()) folders.insert(DumpFolderFor(o, input));
    if (!o.layersFile.empty()) folders.insert(ParentFolder(o.layersFile));
  }
  for (const std::string& folder : folders)
    if (auto problem = PrepareFolder(folder)) {
      Report(kCommand, CannotWrite(folder.empty() ? "." : folder, *problem));
      return false;
    }
  if (!o.mask.empty()) {
    TIKBitmap mask;
    TImageIO io;
    if (!LoadForCommand(std::string(kCommand) + ": option --mask", io, mask, o.mask)) return false;
  }
  return true;
}

// The number of files to work on at once: -j, lowered (and said so) when the memory at hand
// does not hold that many of the largest picture.
int JobsWithinMemory(const TStylizeOptions& o) {
  const int asked = std::max(1, std::min<int>(o.jobs, static_cast<int>(o.inputs.size())));
  if (asked == 1) return 1;
  int64_t largest = 0;
  for (const std::string& input : o.inputs)
    if (auto size = PictureSize(input)) largest = std::max(largest, size->first * size->second);
  const uint64_t peak = StylizePeakBytes(largest), available = AvailableMemoryBytes();
  const int fit = static_cast<int>(std::clamp<uint64_t>(available / peak, 1, static_cast<uint64_t>(asked)));
  if (fit < asked && !o.quiet)
    Report(kCommand, "working on " + std::to_string(fit) + " file" + (fit == 1 ? "" : "s") + " at once instead of " +
                         std::to_string(asked) + ": each needs up to " + std::to_string(peak >> 20) + " MiB and " +
                         std::to_string(available >> 20) + " MiB are available");
  return fit;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

int RunStylize(std::span<char*> args) {
  auto parsed = ParseStylizeOptions(std::span<char* const>(args.data(), args.size()));
  if (!parsed) {
    ReportUsage(kCommand, parsed.error());
    return kExitUsage;
  }
  TStylizeOptions& o = *parsed;
  if (o.help) {
    std::fputs(StylizeUsage().c_str(), stdout);
    return kExitOk;
  }
  if (!CheckInputsKept(o)) return kExitUsage;
  if (o.noClobber) {
    std::erase_if(o.inputs, [&](const std::string& input) {
      const std::string output = OutputPathFor(o, input);
      if (output == kStandardStream || !Exists(output)) return false;
      if (!o.quiet) Report(kCommand, "skipped \"" + input + "\": \"" + output + "\" already exists");
      return true;
    });
    if (o.inputs.empty()) return kExitOk;
  }
  if (!PrepareRun(o)) return kExitFailure;

  const int jobs = JobsWithinMemory(o);
  TProgressBar bar(static_cast<int>(o.inputs.size()), jobs, !o.quiet && ::isatty(STDERR_FILENO));
  std::mutex reportMutex;
  std::vector<size_t> failed;
  std::atomic<size_t> nextFile{0};
  auto worker = [&](int slot) {
    for (size_t i = nextFile++; i < o.inputs.size(); i = nextFile++) {
      const std::string& input = o.inputs[i];
      const TFileOutcome outcome = StylizeFile(o, input, bar, slot);
      bar.FileDone(slot);
      std::lock_guard lock(reportMutex);
      bar.Clear();
      for (const std::string& note : outcome.notes) Report(kCommand, note);
      if (!outcome.ok)
        failed.push_back(i);
      else if (!o.quiet && !::isatty(STDERR_FILENO) && o.output != kStandardStream)
        Report(kCommand, "wrote " + OutputPathFor(o, input));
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
