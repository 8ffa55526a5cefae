// The exFAT deep engine as a part of the composite deep pass.
#pragma once

#include <memory>

#include "engines/deep_part.h"

std::unique_ptr<IDeepPart> MakeExfatDeepPart();
