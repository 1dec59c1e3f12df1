#include "styler/StylizeDocument.h"
#include "app/MainWindow.h"
