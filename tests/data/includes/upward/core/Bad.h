#pragma once
#include "core/Bitmap.h"
#include "ops/Blur.h"
