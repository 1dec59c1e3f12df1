#include "io/ImageIO.h"
#include <QString>
