#pragma once
// The save dialog's format options: edits the parameters the save will use for the format
// of the chosen filter (JPEG quality, PNG compression, ...).

#include <QDialog>

namespace ink {

class TIOParams;

// Shows the options of one format (a type code of the format registry) modally; the
// parameters change only when the user presses OK. Returns false for a format without options.
bool EditFormatOptions(QWidget* parent, int fileType, TIOParams& params);

} // namespace ink
