#include "io/png/Png.h"
#include "layers/ImageView.h"
