#include "io/Codecs.h"
#include "io/ImageIO.h"
