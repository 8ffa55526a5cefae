// SHA-256 for tests: the recovery's own implementation, under the names the
// tests use.
#pragma once

#include "engines/sha256.h"

namespace test_support {

using Sha256 = ::CSha256;
using ::Sha256Hex;

}  // namespace test_support
